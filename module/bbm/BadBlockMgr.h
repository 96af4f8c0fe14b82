// The bad-block manager: base class and interface of every bad-block scheme. StdNand owns one
// scheme object, chosen by the operator's "Bad block handling type", and drives it only through
// the virtual operations below (their order is the interface). The base keeps one bad-block list
// per socket (ascending, each block once, room for m_blk_bad_max + 1 entries), checks it against
// the budget, block 0 and the required-good area, posts the per-socket summary and hands out
// image pages unchanged. Schemes live in the hardware layer's object pool.
//
// Sockets are indexed 0 to 3 (bit s of a mask is socket s); operator texts show socket s as 4 - s.
// "ulong" quantities of the controller are 32 bits wide: uint32_t here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "FlashAlg64.h"
#include "algorithm/ProgAPI.h"
#include "lm_codes.h"

// The record every scheme is constructed from, built by StdNand from the device geometry.
struct BB_SCHEME_PARAMS {
    uint32_t ulDevBlocks;       // physical blocks per device
    uint32_t ulImgBlocks;       // logical blocks the image may cover
    uint32_t ulPagesPerBlk;
    uint32_t ulBlkBadMax;       // maximum bad blocks per device
    uint32_t ulPageSize;        // main-area bus words per page
    uint32_t ulSpareSize;       // spare-area bus words per page
    FlashProgAPI* pFlashApi;
    uint8_t ucDataWidth;        // bus width in bits, 8 or 16
    uint32_t ulDieAvailStart;   // bytes; 0 = no die split
    uint32_t ulDieImgStart;
    uint32_t ulDieAvailEnd;
    uint32_t ulDieImgEnd;
    uint32_t ulWholeMaxSize;    // bytes; 0 = no limit given
};

// How StdNand detects the devices' bad blocks for a scheme.
enum BBMARK_STYLE_E {
    BBMARK_DEFAULT = 0,     // plain mark byte per block
    BBMARK_PAGECHECK = 1,   // scheme-chosen pages compared against scheme data and mask
    BBMARK_TABLE = 2,       // the scheme reads its own on-flash table
};

class BadBlockMgr {
public:
    struct BadBlkTable {
        uint32_t ulBlock;   // physical block number of a bad block
        uint32_t ulRepl;    // 0 as the base writes it; replacement schemes keep the replacement here
    };

    enum DATA_MODE_E {
        DATA_MODE_GANG = 0,   // ptrs[0] is one image page for all sockets
        DATA_MODE_SET = 1,    // ptrs[s] per socket; null: socket s gets no data for the page
    };
    enum BB_SUPPORT_QUERY_E {
        BB_QUERY_SCHEME_NAME = 0,
        BB_QUERY_UNIQUE_ID = 1,
        BB_QUERY_FILE_NAME = 2,
        BB_QUERY_SCHEME_CTR = 3,
    };
    enum ALIGNED_BUF_E {
        ALIGNED_BUF_POOL = 1,
    };

    // A scheme module's query function and construct function.
    typedef bool (*BBQueryFunc)(BB_SUPPORT_QUERY_E query, void** out);
    typedef BadBlockMgr* (*BBSchemeCtr)(BB_SCHEME_PARAMS* params);

    static constexpr int kBBQEntriesMax = 256;
    static constexpr unsigned kSockets = 4;
    static constexpr unsigned kEvtLineMax = 85;   // characters of one event-log line

    BadBlockMgr(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);

    // ---- virtual operations, in interface order ----
    virtual void Initialize();                                                           // 1
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys) = 0;                // 2
    virtual uint32_t NumBlocksProgGet() = 0;                                             // 3
    virtual uint32_t NumBlocksReadGet() = 0;                                             // 4
    virtual uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page);              // 5
    virtual uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page);              // 6
    virtual void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                             uint8_t** ptrs, ImagePageInfo& info);                       // 7
    virtual void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst,
                                 ImagePageInfo& info);                                   // 8
    virtual int ReportBadBlock(uint16_t socketMask, uint32_t block);                     // 9
    virtual int ReportBackBadBlock(uint8_t* info);                                       // 10
    virtual void NewDevicesNotify();                                                     // 11
    virtual int BadBlocksReadNotify();                                                   // 12
    virtual void NewImageDataNotify();                                                   // 13
    virtual uint32_t GetBadBlockMarkOffset() { return m_bbmark_offset; }                 // 14
    virtual void PostBadBlockInfo();                                                     // 15
    virtual int GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* pageBuf,
                                   int* pages);                                          // 16
    virtual void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** blocks);              // 17
    virtual int FillBadBlocksWithZeros();                                                // 18
    virtual int EraseBadBlockBeforeFillWithZeros();                                      // 19
    virtual int HasSpecialBBmark() { return 0; }                                         // 20
    virtual uint16_t* GetSpecialBBmark() { return nullptr; }                             // 21
    virtual uint32_t GetNumBlocksPreProg() { return 0; }                                 // 22
    virtual int GetPreProgBlock(uint32_t, uint32_t*) { return -1; }                      // 23
    virtual void BlockNumTranslate_Skip(uint32_t logical, uint32_t* phys,
                                        uint32_t startBlock);                            // 24
    virtual void BBMgr_SwapEndian(uint8_t* src, uint32_t count, uint8_t* dst,
                                  uint8_t widthBits);                                    // 25
    virtual int BBMDisturbBlankCheck() { return 0; }                                     // 26
    virtual void BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t n,
                                    uint8_t widthBits);                                  // 27
    virtual BBMARK_STYLE_E BB_QueryStyle() { return BBMARK_DEFAULT; }                    // 28
    virtual int BB_InitialHandleBBMark() { return 1; }                                   // 29
    virtual int BB_MarkQueryPage(int, int, int&, uint16_t*, uint16_t*) { return 0; }     // 30
    virtual uint16_t BB_MarkAnalyzePageResult(int, int, uint16_t*) { return 0xFF00; }    // 31
    virtual int BB_MarkGetNumPages(int) { return 0; }                                    // 32
    virtual int BB_TableQueryPage(int, int&, int&) { return 0; }                         // 33
    virtual int BB_TableAnalyzeResult(int, uint16_t**) { return 0; }                     // 34
    virtual int BB_TableGetNumPages() { return 0; }                                      // 35
    virtual int BB_GetBadBlockInfo(uint8_t*) { return 0; }                               // 36
    virtual int GetPIValue(uint32_t* value, uint32_t arg);                               // 37
    virtual int QueryExpOnChipECCState(int) { return 0; }                                // 38
    virtual ~BadBlockMgr();                                                              // 39

    // ---- registry and construction ----
    static int AddBBScheme(BBQueryFunc query);
    static int GetAllBBSchemes();
    // The listing of GetAllBBSchemes, sent in pieces of whole lines to out.
    static int BBSchemesList(void (*out)(const char*));
    // paramName null: "Bad block handling type".
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* paramName);

    // Schemes are placed in the object pool; the tag is not looked at. The matching placement
    // delete gives the block back when a scheme constructor raises an error.
    static void* operator new(std::size_t size, ALIGNED_BUF_E tag);
    static void operator delete(void* p, ALIGNED_BUF_E tag);
    // Destroys the object and gives its pool block back; the only way a scheme is destroyed.
    void DeleteObj();

    // Registered query functions, in the order of the table of registered schemes.
    static BBQueryFunc BBQ_Ptrs[kBBQEntriesMax];
    static int iNumBBQEntries;

    // ---- helpers for the schemes ----
    // Posts a long text as event-log lines of at most 85 characters, each cut after a comma.
    void MgrLogMsg(char* text, int bufLen);
    // Checks the user-data image size (host information string 18) against maxBytes and the
    // die limits; returns the image size.
    uint32_t UserDataSizeCheck(uint32_t maxBytes);
    // The blocks the host's image covers (its size, information string 18, in pages with their
    // spare bytes; a partial block counts whole), at most m_img_blocks; m_img_blocks when the
    // host gives no size (no number, or 0). Schemes whose structures lie near the top check that
    // the image reaches them: StdNand programs only the blocks the image covers.
    uint32_t ImageBlocksGiven() const;
    // Whether the window holds the whole page: a scheme that programs its own tables past the
    // image gives no data for a page it does not hold.
    bool PageInWindow(uint32_t block, uint32_t page, const ImagePageInfo& info) const;
    // 5 - n: messages pass socket index + 1 and show socket 0 as 4.
    static uint32_t SocketNumChange(uint32_t n) { return 5 - n; }
    // A mandatory parameter: absent raises 0x229 "Missing parameter: %s" at the caller's line.
    int SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);

    // LmRaise through the scheme's host: does not come back when a host is attached.
    void ErrorRaise(uint32_t code, uint16_t line, const char* file, const char* text) const;
    void ErrorRaisef(uint32_t code, uint16_t line, const char* file, const char* format, ...) const
        __attribute__((format(printf, 5, 6)));
    // One event-log line, formatted.
    void EvtLogf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // A formatted text that may pass the line limit, posted as MgrLogMsg posts it.
    void EvtLogLinesf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Host parameter names.
    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;

    uint32_t m_dev_blocks;
    uint32_t m_img_blocks;
    // Logical blocks up to here are programmed and verified whatever the image's size: a scheme
    // that keeps its own tables above the image sets it; the window that ends the image
    // (ImageBlocksGiven) runs on to it, the scheme giving no data for pages outside the window.
    // 0: the image's windows alone.
    uint32_t m_tables_end = 0;
    uint32_t m_die_avail_start;
    uint32_t m_die_img_start;
    uint32_t m_whole_max_size;
    uint32_t m_die_avail_end;
    uint32_t m_die_img_end;
    uint32_t m_pages_per_blk;
    uint32_t m_page_size;           // main-area words per page
    uint32_t m_page_size2;
    uint32_t m_spare_size;          // spare-area words per page
    uint32_t m_total_size;          // words
    uint32_t m_mainarea_sz_bytes;
    uint32_t m_spare_sz_bytes;
    uint32_t m_page_sz_bytes2;      // main + spare bytes
    uint32_t m_page_sz_bytes;       // main + spare bytes
    uint32_t m_dev_word_size;       // bytes per bus word, 1 or 2
    uint32_t m_dev_width;           // bus width in bits
    uint32_t m_spare_area_used;
    uint32_t m_blk_bad_max;
    uint32_t m_needed_good_blk_start;
    uint32_t m_needed_good_blk_size;
    uint8_t m_initialized;
    FlashProgAPI* m_flashapi_p;
    BadBlkTable* m_bb_list_p[kSockets];
    uint32_t m_bb_listed[kSockets];
    uint32_t m_bb_found[kSockets];
    uint32_t m_bbmark_offset;
    uint32_t m_post_count;
    // Sockets this manager switched off at the host because their bad blocks did not fit the
    // list; switched on again when new devices are reported.
    uint8_t m_bb_overflow_mask;
    // Entries each list was allocated with; a scheme that changes m_blk_bad_max after the base
    // Initialize does not make the lists longer.
    uint32_t m_bb_list_entries;
    // Set where page data put a failure report to the host and was answered "stop": the page
    // data is cut short there, and the core ends its program or verify at that page, as on its
    // own stop answers. The core clears it as each program and verify begins.
    bool m_page_stop_asked = false;

protected:
    // Non-placement delete exists only for the virtual destructor; objects are never deleted.
    static void operator delete(void* p);

    // The base page source, whatever the scheme overrides.
    void PageDataGetBase(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                         ImagePageInfo& info);
    // Listed bad blocks b of socket s with lo <= b <= hi.
    uint32_t BadBlocksInRange(unsigned s, uint32_t lo, uint32_t hi) const;
    // Skip mapping of one socket from startBlock.
    uint32_t SkipMapSocket(unsigned s, uint32_t logical, uint32_t startBlock) const;
    // True when block b is in socket s's list.
    bool BadBlockListed(unsigned s, uint32_t block) const;
    // A page StdNand read back (one 16-bit value per bus word, main then spare) as its
    // m_page_sz_bytes bytes, each word's high byte first on a 16-bit bus: the values, not their
    // host memory order (BBTable_Flexmemcpy copies memory as the target lays it out).
    void ReadBackBytes(const uint16_t* words, uint8_t* dst) const;

private:
    void ListsRelease();
    int SocketBudgetCheck(unsigned s);
};

// An image size as the host gives it (InfoStringGet 18 and 19): strict unsigned decimal, digits
// only, fitting 32 bits; false for anything else.
bool BBImageSizeParse(const char* text, uint32_t& value);
