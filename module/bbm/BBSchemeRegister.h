// The registration every scheme module carries, written once. A scheme module states its ID,
// display name, file name, class and construct function:
//
//     BadBlockMgr* BBMgr_Foo::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Foo>(p); }
//     BB_SCHEME_MODULE(0x42, "Foo style", "BBMgr_Foo", BBMgr_Foo, BBMgr_Foo::Construct)
//
// The module's query function answers the four registry questions; its static initialiser hands
// it to BadBlockMgr::AddBBScheme before the main process runs.
#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "bbm/BadBlockMgr.h"

// Places a scheme of class T in the object pool and constructs it from the 13 values of the
// record, mark offset 0. Should the constructor raise an error, the pool block is given back.
template <class T>
BadBlockMgr* BBSchemeConstruct(BB_SCHEME_PARAMS* p) {
    static_assert(std::is_base_of_v<BadBlockMgr, T>);
    return new (BadBlockMgr::ALIGNED_BUF_POOL)
        T(p->ulDevBlocks, p->ulImgBlocks, p->ulPagesPerBlk, p->ulBlkBadMax, p->ulPageSize,
          p->ulSpareSize, p->pFlashApi, p->ucDataWidth, p->ulDieAvailStart, p->ulDieImgStart,
          p->ulDieAvailEnd, p->ulDieImgEnd, p->ulWholeMaxSize, 0);
}

// The answers of a query function; false for an unknown question, *out then untouched.
inline bool BBSchemeQueryAnswer(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out, const char* name,
                                uint32_t id, const char* file, BadBlockMgr::BBSchemeCtr ctr) {
    if (out == nullptr) return false;
    switch (q) {
    case BadBlockMgr::BB_QUERY_SCHEME_NAME: *out = const_cast<char*>(name); return true;
    case BadBlockMgr::BB_QUERY_UNIQUE_ID: *out = reinterpret_cast<void*>(uintptr_t(id)); return true;
    case BadBlockMgr::BB_QUERY_FILE_NAME: *out = const_cast<char*>(file); return true;
    case BadBlockMgr::BB_QUERY_SCHEME_CTR: *out = reinterpret_cast<void*>(ctr); return true;
    }
    return false;
}

// The ID read back from the pointer-sized slot of query 1.
inline uint32_t BBSchemeIdFromSlot(void* slot) { return uint32_t(reinterpret_cast<uintptr_t>(slot)); }
inline BadBlockMgr::BBSchemeCtr BBSchemeCtrFromSlot(void* slot) {
    return reinterpret_cast<BadBlockMgr::BBSchemeCtr>(slot);
}

#define BB_SCHEME_MODULE(ID, NAME, FILE, CLASS, CTR)                                          \
    namespace {                                                                               \
    static_assert(std::is_base_of_v<BadBlockMgr, CLASS>, "a scheme derives from BadBlockMgr"); \
    constexpr const char* _BBSchemeName = NAME;                                               \
    constexpr const char* _BBFileName = FILE;                                                 \
    constexpr uint32_t _BBUniqueID = ID;                                                      \
    constexpr BadBlockMgr::BBSchemeCtr _fpBBSchemeCtr = CTR;                                  \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {                       \
        return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName,           \
                                   _fpBBSchemeCtr);                                           \
    }                                                                                         \
    [[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);            \
    }
