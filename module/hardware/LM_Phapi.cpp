#include "hardware/LM_Phapi.h"

#include <cstdio>

#include "platform/debug.h"

namespace {
constexpr const char* kFile = "LM_Phapi";

// The pool: block k spans [pVxElements[k], pVxElements[k + 1]).
alignas(8) unsigned char VxHeapBuff[LM_Phapi::kPoolBytes];
unsigned char* pVxElements[LM_Phapi::kPoolBlocksMax + 1];
unsigned pVXCurPtrNum = 0;

unsigned char* RoundUp4(unsigned char* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return p + ((4 - (v & 3)) & 3);
}
} // namespace

uint8_t LM_Phapi::m_initialized = 0;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;

LM_Phapi theLM_Phapi;

// First cut: the register set-up and the board type come with the hardware layer proper.
void LM_Phapi::Initialize() { m_initialized = 1; }

uint32_t LM_Phapi::ActiveDUTMaskGet() { return 0xF; }

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) { m_flashapi_p = api; }

void* LM_Phapi::AlignedBufGet(unsigned size) {
    if (pVXCurPtrNum == 0) pVxElements[0] = RoundUp4(VxHeapBuff);
    if (pVXCurPtrNum >= kPoolBlocksMax) {
        ExceptionThrow(kErrPoolExhausted, 128, kFile, "too many elements allocated");
        return nullptr;
    }
    if (size == 0) size = 1;
    unsigned char* start = pVxElements[pVXCurPtrNum];
    size_t room = size_t(VxHeapBuff + kPoolBytes - start);
    size_t need = (size_t(size) + 3) & ~size_t(3);
    if (need > room) {
        char text[64];
        std::snprintf(text, sizeof text, "unable to alloc %d bytes", int(size));
        ExceptionThrow(kErrPoolExhausted, 145, kFile, text);
        return nullptr;
    }
    ++pVXCurPtrNum;
    pVxElements[pVXCurPtrNum] = start + need;
    return start;
}

void LM_Phapi::AlignedBufFree(void*) {
    if (pVXCurPtrNum > 0) --pVXCurPtrNum;
}

unsigned LM_Phapi::AlignedBufCount() { return pVXCurPtrNum; }

void LM_Phapi::ExceptionThrow(unsigned code, unsigned short line, const char* file, const char* text) {
    if (m_flashapi_p != nullptr) {
        m_flashapi_p->ExceptionThrow(code, line, file, text);
        return;
    }
    if (text != nullptr)
        platform::DebugPrintf("Error at %s line %d: %s\n", file, line, text);
    else
        platform::DebugPrintf("Error at %s line %d\n", file, line);
}

extern "C" void ExcErrorMsg(unsigned code, unsigned short line, const char* file, const char* text) {
    LM_Phapi::ExceptionThrow(code, line, file, text);
}
