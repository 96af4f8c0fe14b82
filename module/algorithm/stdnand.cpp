// The standard NAND algorithm object: construction from the device definition, placement in the
// object pool, destruction, and Initialize, which reads the operator's parameters, sets up the
// FPGA driver and builds the chosen bad-block scheme.
//
// Pool order: the object, then the FPGA driver (first Initialize), then the scheme; the
// destructor releases the scheme and then the driver, AlgorithmDestruct the object itself.
#include "algorithm/stdnand.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {

// Socket adapters of the maker's numbering: the one that needs spare-enable on A9, and the ones
// that give every socket its own chip-enable line.
constexpr uint32_t kAdapterK612 = 612;
// A match here sets m_bDutSpecificCE, which InitDriver hands to the FPGA driver and which lets the
// obsolete constructor fill in its pins. The size is written out, so it must change with the list:
// a shorter list would be padded with zeros, and adapter id 0 would then match.
constexpr uint32_t kDutSpecificCEAdapters[24] = {
    0x0A01, 0x0A02, 0x0A03, 0x0A04, 0x0A05, 0x0A06, 0x0A07, 0x0A08, 0x0A09, 0x0A0A, 0x0A0B, 0x0A0C,
    0x0A0D, 0x0A0E, 0x0A0F, 0x0A10, 0x0A11, 0x0A12, 0x0A13, 0x0A14, 0x0A15, 0x0A16, 0x0A17, 0x0A18,
};
constexpr uint32_t kPinSE_A9 = 0xA9;

// Pins of the adapter family with one chip enable per socket.
constexpr uint32_t kDutPinALE = 0xA5, kDutPinCLE = 0xA4, kDutPinSE = 0xA9, kDutPinWE = 0xA6,
                   kDutPinOE = 0xA7;

// Host-visible lines of the constructors' and Initialize's errors.
constexpr uint16_t kLineObsoleteCtor = 768;
// Each of these constructors passes its own entry to CtorBase, so the reported line tells which
// one ran. An entry must not be 0, because CtorBase takes 0 as the order to skip the spare-enable
// check.
constexpr uint16_t kLinePinSE[4] = {843, 918, 994, 1072};   // constructors 2 to 5
constexpr uint16_t kLinePrimaryTable = 1327;
constexpr uint16_t kLineSecondaryTable = 1336;
constexpr uint16_t kLineNandAPI = 1348;
constexpr uint16_t kLineInitFailed = 1507;
constexpr uint16_t kLineErrBits = 1530;
constexpr uint16_t kLineVerifyAfterProg = 1595;
constexpr uint16_t kLineVerifyLevel = 1612;
constexpr uint16_t kLinePageFreeStatus = 1652;
constexpr uint16_t kLineLastFreeSpace = 1656;
constexpr uint16_t kLineMarkStyle = 1687;
constexpr uint16_t kLineNoDieInfo = 1734;

constexpr uint32_t kErrBitsMax = 16;
constexpr uint32_t kSmallPageWords = 1024;   // x16 devices below this use the pattern table

// "Verify Level" values and the divisors they give.
struct VerifyLevel {
    uint32_t level;
    // The divisor is 100 divided by the level, so level 25 gives 4. InitVerifyParams accepts exact
    // matches only: 30 is reported as an error rather than rounded to a neighbour.
    uint8_t divisor;
};
constexpr VerifyLevel kVerifyLevels[] = {{10, 10}, {25, 4}, {50, 2}, {100, 1}};

// Pattern-table codes rewritten by "BB: mark mask": {mask, AND code, OR code}.
struct MaskCodes {
    uint16_t mask;
    uint16_t andCode;
    uint16_t orCode;
};
// Odd codes are the AND forms and even codes the OR forms. InitMarkPosition moves a code to the
// same form of another mask, so 0xFF00 turns 1 into 3 and 2 into 4.
constexpr MaskCodes kMaskCodes[] = {{0x0000, 1, 2}, {0xFF00, 3, 4}, {0x00FF, 5, 6}};

// Code 2 sits at word 0 and the closing 15 at index 6; entries not listed are zero. CtorBase
// copies this table into the object, where InitMarkPosition may replace or recode it.
constexpr uint16_t kBBmarkTableDefault[StdNand::kBBmarkTableLen] = {2, 0, 0, 0, 0, 0, 15};

// Indexed by the numeric value of m_BBMarkStyle, so the order must follow the enumeration.
// InitMarkStyle takes its upper bound from the size of this array.
const char* const kMarkStyleLines[] = {
    "BBM Use BBMARK_DEFAULT BB mark style\n",
    "BBM Use BBMARK_PAGECHECK BB mark style\n",
    "BBM Use BBMARK_TABLE BB mark style\n",
};

bool AdapterHasDutSpecificCE(uint32_t adapter) {
    for (uint32_t a : kDutSpecificCEAdapters)
        if (a == adapter) return true;
    return false;
}

// Deletes a freshly built scheme unless its set-up completed: an error report unwinds through
// here and leaves no half-initialised scheme behind.
class SchemeGuard {
public:
    // The guard holds a reference to the owner's pointer, not a copy. Clearing it therefore clears
    // m_bb_mgr_p itself, so the destructor does not delete the scheme a second time and the next
    // Initialize builds a new one.
    explicit SchemeGuard(BadBlockMgr*& scheme) : m_scheme(scheme) {}
    ~SchemeGuard() {
        if (m_armed && m_scheme != nullptr) {
            m_scheme->DeleteObj();
            m_scheme = nullptr;
        }
    }
    // To be called only after the last set-up step that can raise an error; from then on the
    // scheme belongs to the object.
    void Dismiss() { m_armed = false; }
    // A copy would carry its own armed flag and could delete the scheme after the first guard had
    // been dismissed.
    SchemeGuard(const SchemeGuard&) = delete;
    SchemeGuard& operator=(const SchemeGuard&) = delete;

private:
    BadBlockMgr*& m_scheme;
    bool m_armed = true;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams* nand,
                 bool use8BitMark)
    : FlashAlg64(parms, pins, sectors) {
    // The type has to be assigned before CtorBase, since CtorInit ORs the pool bit into it and a
    // later assignment would wipe that bit. The other constructors keep the same order.
    m_algo_type = ALGO_TYPE_STDNAND;
    // The braces zero the whole record, so whatever the obsolete record lacks, such as wait
    // states, block offset, the scheme name and the other pins, reaches CtorBase as 0 or null.
    StdNandParamsPins full{};
    full.ulDevBlocks = nand->ulDevBlocks;
    full.ulImgBlocks = nand->ulImgBlocks;
    full.ulPagesPerBlk = nand->ulPagesPerBlk;
    full.ulBlkBadMax = nand->ulBlkBadMax;
    full.ulPageSize = nand->ulPageSize;
    full.ulSpareSize = nand->ulSpareSize;
    full.ulAleStyle = nand->ulAleStyle;
    full.ulReadTimeout = nand->ulReadTimeout;
    full.ulResetTimeout = nand->ulResetTimeout;
    full.ulPinCE = 8;
    // The die values are not part of the obsolete record: no die split.
    CtorBase(&full, nullptr, nullptr, 0, 0, 0, 0, 0, use8BitMark, 0);
    // This must follow CtorBase, which has just copied the zero pins from the local record and,
    // through CtorInit, worked out m_bDutSpecificCE. On an adapter outside the list no pin numbers
    // are known, so the object is still built but carries a held error.
    if (m_bDutSpecificCE) {
        m_pinALE = kDutPinALE;
        m_pinCLE = kDutPinCLE;
        m_pinSE = kDutPinSE;
        m_pinWE = kDutPinWE;
        m_pinOE = kDutPinOE;
    } else {
        ErrorHold(kErrSetup, kLineObsoleteCtor, "Obsolete ctor used; please use Parameterset with Pins");
    }
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* nand,
                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                 uint32_t dieImgEnd, uint32_t wholeMax, bool use8BitMark)
    : FlashAlg64(parms, pins, sectors) {
    m_algo_type = ALGO_TYPE_STDNAND;
    CtorBase(nand, nullptr, nullptr, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
             use8BitMark, kLinePinSE[0]);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* nand,
                 NAND_OTP_Info* otp, uint32_t dieAvailStart, uint32_t dieImgStart,
                 uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax, bool use8BitMark)
    : FlashAlg64(parms, pins, sectors) {
    m_algo_type = ALGO_TYPE_STDNAND;
    CtorBase(nand, otp, nullptr, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
             use8BitMark, kLinePinSE[1]);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* nand,
                 NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t dieAvailStart,
                 uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                 bool use8BitMark)
    : FlashAlg64(parms, pins, sectors) {
    m_algo_type = ALGO_TYPE_STDNAND;
    CtorBase(nand, otp, dies, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
             use8BitMark, kLinePinSE[2]);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* nand,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                 uint64_t dieAvailStart, uint64_t dieImgStart, uint64_t dieAvailEnd,
                 uint64_t dieImgEnd, uint64_t wholeMax, bool use8BitMark)
    : FlashAlg64(parms, pins, nullptr, groups, parms64) {
    // Here the caller chooses the type, and the sectors come as groups together with the 64-bit
    // parameters. The die limits stay 64 bits wide on their way into CtorBase; the other forms
    // widen their 32-bit values there.
    m_algo_type = type;
    CtorBase(nand, otp, dies, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
             use8BitMark, kLinePinSE[3]);
}

// Steps 2 to 5 shared by every constructor; pinSELine 0: no spare-enable check (obsolete form).
void StdNand::CtorBase(const StdNandParamsPins* nand, NAND_OTP_Info* otp, NandDieInfo* dies,
                       uint64_t dieAvailStart, uint64_t dieImgStart, uint64_t dieAvailEnd,
                       uint64_t dieImgEnd, uint64_t wholeMax, bool use8BitMark, uint16_t pinSELine) {
    // Cleared first because CtorInit and the spare-enable check below may both call ErrorHold;
    // clearing it later would lose their report.
    m_HeldError = {0, 0, nullptr};
    // The null pointers in this function are what Initialize and the destructor test to learn what
    // exists, so a member that owns memory must be set to null here or in CtorInit.
    m_bb_mgr_p = nullptr;
    m_NandAPI_p = nullptr;
    m_AleStyle = nand->ulAleStyle;
    m_DevBlocks = nand->ulDevBlocks;
    m_ImgBlocks = nand->ulImgBlocks;
    m_BlkBadMax = nand->ulBlkBadMax;
    m_BlockOffset = nand->ulBlockOffset;
    m_PagesPerBlk = nand->ulPagesPerBlk;
    m_PageSize = nand->ulPageSize;
    m_SpareSize = nand->ulSpareSize;
    m_read_timeout = nand->ulReadTimeout;
    m_reset_timeout = nand->ulResetTimeout;
    m_WaitStates = nand->ucWaitStates;
    m_pinCE = nand->ulPinCE;
    m_pinWE = nand->ulPinWE;
    m_pinOE = nand->ulPinOE;
    m_pinALE = nand->ulPinALE;
    m_pinCLE = nand->ulPinCLE;
    m_pinSE = nand->ulPinSE;
    m_BBTypeParm = nand->pszBBTypeParm;
    m_OtpInfo_p = otp;
    m_DieInfo_p = dies;
    m_DieInfoOwned_p = nullptr;
    m_DieAvailStart = dieAvailStart;
    m_DieImgStart = dieImgStart;
    m_DieAvailEnd = dieAvailEnd;
    m_DieImgEnd = dieImgEnd;
    m_WholeMaxSize = wholeMax;

    // CtorInit derives the compare mask, the mark offset and the page size in bytes from the data
    // width, so the width must be set before that call, as must the page sizes and the 8-bit
    // marking flag.
    m_DataWidth = m_devparms_p->ucDataWidth;
    m_VerifyLevelDiv = 1;
    m_bUse8BitBadBlockMarking = use8BitMark;
    m_bDutSpecificCE = false;
    m_bInitialized = false;
    m_bVerifyAfterProg = false;
    m_bSMRestartCompare = false;
    m_bImageChecked = false;
    m_bCheckBBMarkInDataFile = true;
    m_bForceOTPBlankCheck = false;
    m_bSkipFreePages = false;
    m_bSkipLastFreeSpace = false;
    m_ReadyBit = kStatusReady;
    m_MarkBadResult = 2;
    m_MarkBadFlag = 0;
    m_MarkPageBuf_p = nullptr;
    m_DisabledDutMask = 0;
    m_PowerUpFlags = 0;
    m_CompMaskCur = 0;
    m_BBMarkPagesCount = 0;
    for (BusAddr& reg : m_DutReadReg_p) reg = 0;
    std::memcpy(default_BBmark_16bitsmallpage, kBBmarkTableDefault, sizeof kBBmarkTableDefault);
    // CtorInit overwrites some of the values set above, m_bDutSpecificCE among them. A default
    // that has to survive must be set there or after this call.
    CtorInit();

    // Only adapter K612 is bound to this pin. The check comes after CtorInit, so an allocation
    // error held there is the one that Initialize raises.
    if (pinSELine != 0 && m_devparms_p->ulAdapterId == kAdapterK612 && m_pinSE != kPinSE_A9)
        ErrorHold(kErrSetup, pinSELine, "m_pinSE must be A9 on adapter K612");
}

void StdNand::CtorInit() {
    platform::DebugPuts("StdNand CtorInit\n");
    m_algo_type |= kAlgoTypePoolBit;
    // "Bad block handling type" is 1 unless the operator says otherwise: a 0 here would let a
    // whole-device erase take the bad blocks along.
    m_BBHandlingType = 1;
    m_bFill00InitialBB = false;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_BBMarkStyle = BBMARK_DEFAULT;
    m_BBDetection = 0;
    m_PreProgFlags_p = nullptr;
    m_bCloseSafetyIDCheck = false;
    m_ChipECCState = 0xF0;

    const uint32_t markOffset = m_devparms_p->ulBBMarkOffset;
    // Bit 15 of the definition's mark offset says that the low byte is an explicit position. On an
    // x8 device 0x8003 gives offset 3; without bit 15 the offset is 5. On x16 the default is word
    // 0, or 2 with 8-bit marking.
    if (markOffset & 0x8000) {
        m_CompMask = m_DataWidth == 8 ? 0xFF00 : 0;
        m_BadBlkmarkOffset = uint8_t(markOffset & 0xFF);
    } else if (m_DataWidth == 8) {
        m_CompMask = 0xFF00;
        m_BadBlkmarkOffset = 5;
    } else {
        m_CompMask = 0;
        m_BadBlkmarkOffset = m_bUse8BitBadBlockMarking ? 2 : 0;
    }
    m_BBMarkCompMask = m_CompMask;
    // The reset flags pack several settings: bit 0 asks for a reset before programming, bit 2 for
    // one before reading, and bits 8 to 11 hold the busy-poll exponent that InitMarkPosition
    // decodes.
    m_bResetBeforeProg = (m_devparms_p->ulResetFlags & 0x1) != 0;
    m_bResetBeforeRead = (m_devparms_p->ulResetFlags & 0x4) != 0;
    m_bDutSpecificCE = AdapterHasDutSpecificCE(m_devparms_p->ulAdapterId);

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_ErrBitsAllowed = 0;
    // The non-throwing form turns a shortage into a held error instead of an exception inside a
    // constructor. The trailing parentheses zero the counts and the row pointers.
    m_MarkBadCounts_p = new (std::nothrow) int[kSockets]();
    m_MarkBadBlocks_p = new (std::nothrow) uint32_t*[kSockets]();
    if (m_MarkBadCounts_p == nullptr || m_MarkBadBlocks_p == nullptr)
        ErrorHold(kErrConfig, __LINE__, "No enough memory m_MarkBadCounts_p");
    // Page and spare size count device words, not bytes. With 1024 + 32 words on an x16 device,
    // m_PageWords is 1056 and m_PageBytes is 2112; on x8 the two are equal.
    m_PageWords = m_PageSize + m_SpareSize;
    m_PageBytes = m_PageWords * (m_DataWidth / 8);
    m_bReadDone = false;
    m_InitialBadBlockInfo_p = nullptr;
    m_uSdelayBusyPoll = 0;
}

// The constructors run before the handshake: nothing can take an error yet. The first error is
// kept and raised at Initialize, the first operation the host calls.
void StdNand::ErrorHold(uint32_t code, uint16_t line, const char* text) {
    platform::DebugPrintf("Error at %s line %d: %s\n", kFile, line, text);
    // Code 0 means that nothing is held, so callers must pass a nonzero code. Later errors reach
    // the debug output only. The text is kept as a pointer and must outlive the object's
    // construction; the callers pass string literals.
    if (m_HeldError.code == 0) m_HeldError = {code, line, text};
}

namespace {
// Shared by the CreateObj forms: takes a block from the pool and constructs the object in place.
// Null means that the pool had no block; a construction error does not give null but stays held in
// the object. As the memory comes from the pool, the object must not be released with a plain
// delete.
template <typename... Args>
StdNand* PoolPlace(Args&&... args) {
    void* block = LM_Phapi::AlignedBufGet(unsigned(sizeof(StdNand)));
    if (block == nullptr) return nullptr;
    return new (block) StdNand(args...);
}
} // namespace

// The overloads are told apart by their argument counts, 5, 10, 11, 12 and 14. This matters in
// AlgoCreate, where literal zeros could otherwise stand for a null pointer as well as for a die
// limit.
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            const StdNandParams* nand, bool use8BitMark) {
    return PoolPlace(parms, pins, sectors, nand, use8BitMark);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            const StdNandParamsPins* nand, uint32_t dieAvailStart, uint32_t dieImgStart,
                            uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                            bool use8BitMark) {
    return PoolPlace(parms, pins, sectors, nand, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                     wholeMax, use8BitMark);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            const StdNandParamsPins* nand, NAND_OTP_Info* otp, uint32_t dieAvailStart,
                            uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                            uint32_t wholeMax, bool use8BitMark) {
    return PoolPlace(parms, pins, sectors, nand, otp, dieAvailStart, dieImgStart, dieAvailEnd,
                     dieImgEnd, wholeMax, use8BitMark);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            const StdNandParamsPins* nand, NAND_OTP_Info* otp, NandDieInfo* dies,
                            uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                            uint32_t dieImgEnd, uint32_t wholeMax, bool use8BitMark) {
    return PoolPlace(parms, pins, sectors, nand, otp, dies, dieAvailStart, dieImgStart, dieAvailEnd,
                     dieImgEnd, wholeMax, use8BitMark);
}

// The only form that takes sector groups and a type from the caller; the type goes straight to the
// matching constructor.
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                            const StdNandParamsPins* nand, NAND_OTP_Info* otp, NandDieInfo* dies,
                            DEVPARMS_64* parms64, ALGO_TYPE_E type, uint64_t dieAvailStart,
                            uint64_t dieImgStart, uint64_t dieAvailEnd, uint64_t dieImgEnd,
                            uint64_t wholeMax, bool use8BitMark) {
    return PoolPlace(parms, pins, groups, nand, otp, dies, parms64, type, dieAvailStart, dieImgStart,
                     dieAvailEnd, dieImgEnd, wholeMax, use8BitMark);
}

// The scheme was created after the driver, so it goes first: the pool gives blocks back in
// reverse order only.
StdNand::~StdNand() {
    platform::DebugPuts("StdNand dtor\n");
    if (m_bb_mgr_p != nullptr) {
        m_bb_mgr_p->DeleteObj();
        m_bb_mgr_p = nullptr;
    }
    if (m_NandAPI_p != nullptr) {
        NANDHardwareAPI::DeleteObj(m_NandAPI_p);
        m_NandAPI_p = nullptr;
    }
    // These blocks came from the host's allocator and must go back through it. Without a ProgAPI
    // pointer Initialize returns before it allocates anything, so there is nothing to hand back in
    // that case.
    uint8_t* hostBlocks[] = {m_PrimaryBadBlockInfo_p, m_SecondaryBadBlockInfo_p, m_MarkPageBuf_p,
                             m_pPageFreeStatus, reinterpret_cast<uint8_t*>(m_pBlockLastFreeSpaceBgnPage),
                             m_PreProgFlags_p, m_InitialBadBlockInfo_p};
    for (uint8_t* p : hostBlocks)
        if (p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(p);
    m_PrimaryBadBlockInfo_p = m_SecondaryBadBlockInfo_p = m_MarkPageBuf_p = nullptr;
    m_pPageFreeStatus = m_PreProgFlags_p = m_InitialBadBlockInfo_p = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    delete[] m_MarkBadCounts_p;
    delete[] m_MarkBadBlocks_p;
    m_MarkBadCounts_p = nullptr;
    m_MarkBadBlocks_p = nullptr;
    // Only a table made by InitDieTable is deleted. m_DieInfo_p may point at the table of the
    // device definition, which is not owned here, so it is merely cleared; the same holds for the
    // OTP description.
    delete[] m_DieInfoOwned_p;
    m_DieInfoOwned_p = nullptr;
    m_DieInfo_p = nullptr;
    m_OtpInfo_p = nullptr;
}

// A held error is only logged at this point. Raising it is left to Initialize, which checks it
// before any other work.
void StdNand::ProgApiPtrSet(ProgAPI* api) {
    FlashAlg::ProgApiPtrSet(api);
    if (m_HeldError.code != 0)
        platform::DebugPrintf("StdNand: construction error 0x%X held for Initialize\n",
                              unsigned(m_HeldError.code));
}

uint32_t StdNand::AlgoTypeGet() { return m_algo_type & 0xFFFF; }

// Protect, VerifySecProt and ReadSecProt do no more than select die 0 and return 0; the value says
// nothing about the device's protection state.
int StdNand::Protect() {
    platform::DebugPuts("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

// Nothing calls it; on this build the data cache is the host's.
void StdNand::_FLUSH_CACHE(uint32_t, uint32_t) {}

// ---------------------------------------------------------------------------------------------
// Reporting

void StdNand::ErrorRaise(uint32_t code, uint16_t line, const char* text) {
    LmRaise(m_flashapi_p, code, line, kFile, text);
}

void StdNand::ErrorRaisef(uint32_t code, uint16_t line, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    LmRaisev(m_flashapi_p, code, line, kFile, format, ap);
    va_end(ap);
}

void StdNand::EvtLogf(const char* format, ...) {
    // Text beyond 255 characters is cut off, and vsnprintf still terminates it. Before the host
    // pointer is set the line is dropped.
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (m_flashapi_p != nullptr) m_flashapi_p->EvtLogPost(text);
}

// ---------------------------------------------------------------------------------------------
// Initialize

void StdNand::InitAPIParams(NAND_API_PARMS* out) {
    // Indexed by m_AleStyle: style 0 sends 3 address bytes, style 3 sends 5. The range check below
    // must match the eight entries.
    static constexpr uint32_t kAddrBytes[8] = {3, 4, 4, 5, 4, 5, 5, 5};
    std::memset(out, 0, sizeof *out);
    if (m_AleStyle > 7) {
        ErrorRaise(kErrSetup, __LINE__, "m_AleStyle invalid");
        return;
    }
    // The engine's page size includes the spare area, unlike m_PageSize: 2048 + 64 words give
    // 2112.
    out->PageSize = m_PageSize + m_SpareSize;
    out->NumAddrBytes = kAddrBytes[m_AleStyle];
    out->DataWidth = m_DataWidth;
    out->WaitStates = m_WaitStates;
    out->TwoByteReadCmd = (m_devparms_p->ulAccessFlags & 0x11) ? 1 : 0;
    // Computed by InitMarkPosition, which is why Initialize runs that step before InitEngine.
    out->BusyPollDelay = m_uSdelayBusyPoll;
}

// May run more than once on the same object. The driver, the scheme and most host buffers are
// created the first time and then reused, while the operator's settings are read again on each
// run.
void StdNand::Initialize() {
    platform::DebugPrintf("*******StdNand was built at %s %s*******************\n", __DATE__, __TIME__);
    if (m_flashapi_p == nullptr) return;   // nobody to report to: the handshake has not happened
    // Raised before anything is allocated or the driver is touched, so a wrongly built object does
    // not get as far as the hardware.
    if (m_HeldError.code != 0) ErrorRaise(m_HeldError.code, m_HeldError.line, m_HeldError.text);
    // The order of the steps carries dependencies. InitDriver supplies the driver InitEngine uses,
    // InitMarkPosition settles the bad-block limit and mark offset before InitScheme, and
    // InitMarkStyle, InitReport and InitPreProgFlags call the scheme and so must follow it.
    InitTables();
    KVAlgorithm::Initialize();
    InitDriver();
    InitMarkPosition();
    InitEngine();
    InitScheme();
    InitOptions();
    InitVerifyParams();
    InitFreePageTables();
    InitMarkStyle();
    InitDieTable();
    InitReport();
    InitPreProgFlags();
    EvtLogf("While an addressed error report, The address is formatted as:\n");
    EvtLogf("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");
    uint32_t value = 0;
    m_bCloseSafetyIDCheck = m_flashapi_p->SFValueGet("forcely close safety ID check", &value) && value != 0;
    if (m_bCloseSafetyIDCheck)
        EvtLogf("safety ID check(what is designed to make sure the chip is properly working while "
                "detect BB) had been forcely closed, NOT recommend!\n");
}

void StdNand::InitTables() {
    if (m_PrimaryBadBlockInfo_p == nullptr) {
        m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_DevBlocks));
        if (m_PrimaryBadBlockInfo_p == nullptr)
            ErrorRaise(kErrConfig, kLinePrimaryTable, "No enough memory m_PrimaryBadBlockInfo_p");
    }
    if (m_SecondaryBadBlockInfo_p == nullptr) {
        m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_DevBlocks));
        if (m_SecondaryBadBlockInfo_p == nullptr)
            ErrorRaise(kErrConfig, kLineSecondaryTable, "No enough memory m_SecondaryBadBlockInfo_p");
    }
    // One byte per device block. Both tables are cleared on every Initialize, so bad blocks
    // recorded for an earlier run are not carried over into the next.
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
}

void StdNand::InitDriver() {
    // The driver object is created once, but its own Initialize runs every time, with nonzero
    // meaning failure. The null test comes first in the condition and keeps a failed creation from
    // being called into.
    if (m_NandAPI_p == nullptr) m_NandAPI_p = NANDHardwareAPI::CreateObj();
    if (m_NandAPI_p == nullptr || m_NandAPI_p->Initialize(m_flashapi_p, m_bDutSpecificCE) != 0)
        ErrorRaise(kErrSetup, kLineNandAPI, "NandAPI initialize failed");
}

void StdNand::InitMarkPosition() {
    uint32_t value = 0;
    const bool smallX16 = m_DataWidth == 16 && m_PageSize < kSmallPageWords;
    // A limit equal to or above the block count is ignored and the present value stays: with 1024
    // blocks, 1023 is taken and 1024 is not.
    if (m_flashapi_p->SFValueGet("BB: max allowed", &value) && value < m_DevBlocks) m_BlkBadMax = value;
    // On a small-page x16 device the position also places the code in the pattern table, which
    // has room for 32 words.
    const uint32_t posLimit = smallX16 && m_SpareSize > kBBmarkTableLen - 1 ? kBBmarkTableLen - 1 : m_SpareSize;
    // A position outside the limit is ignored without an error. On a small-page x16 device a valid
    // one rebuilds the table: position 5 leaves code 2 at word 5, the closing 15 in the last entry
    // and zero elsewhere.
    if (m_flashapi_p->SFValueGet("BB: mark position", &value) && value < posLimit) {
        m_BadBlkmarkOffset = uint8_t(value);
        if (smallX16) {
            std::memset(default_BBmark_16bitsmallpage, 0, sizeof default_BBmark_16bitsmallpage);
            default_BBmark_16bitsmallpage[kBBmarkTableLen - 1] = 15;
            default_BBmark_16bitsmallpage[value] = 2;
        }
    }
    // Starts again from the device's own mask, so a mask the operator gave on an earlier run does
    // not linger. The setting below counts only for x16 devices with word-wide marks, and 0xFFFF
    // is treated as not set.
    m_BBMarkCompMask = m_CompMask;
    if (m_flashapi_p->SFValueGet("BB: mark mask", &value) && value != 0xFFFF && m_DataWidth == 16 &&
        !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = uint16_t(value);
        if (smallX16) {
            for (const MaskCodes& mc : kMaskCodes) {
                if (mc.mask != m_BBMarkCompMask) continue;
                // The codes of all three masks are matched, so the table can be recoded again on a
                // later run. With mask 0x00FF a 2 becomes 6. The values 0 and 15 belong to neither
                // group and stay as they are; a mask missing from kMaskCodes changes no code.
                for (unsigned i = 0; i < kBBmarkTableLen - 1; ++i) {
                    uint16_t& code = default_BBmark_16bitsmallpage[i];
                    if (code == 2 || code == 4 || code == 6) code = mc.orCode;
                    else if (code == 1 || code == 3 || code == 5) code = mc.andCode;
                }
            }
        }
    }
    platform::DebugPrintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n",
                          int(m_BlkBadMax), int(m_BadBlkmarkOffset), unsigned(m_BBMarkCompMask));
    const uint32_t n = (m_devparms_p->ulResetFlags >> 8) & 0xF;
    // The delay in microseconds is 50 * 2^n - 50: n = 1 gives 50, n = 3 gives 350, and the
    // largest, n = 15, gives 1638350, well inside 32 bits.
    m_uSdelayBusyPoll = n == 0 ? 0 : 50u * (1u << n) - 50u;
    platform::DebugPrintf("m_uSdelayBusyPoll = #%d(uS)\n", int(m_uSdelayBusyPoll));
}

void StdNand::InitEngine() {
    // The page geometry is loaded only when the speed-up engine is present, with the FPGA defaults
    // set ahead of it. The pins are passed on in either case.
    if (m_NandAPI_p->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_NandAPI_p->SetFPGADefaults();
        m_NandAPI_p->SM_InitNandParameters(&parms);
    }
    m_NandAPI_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
    BadBlockMgr::GetAllBBSchemes();
}

void StdNand::InitScheme() {
    // An existing scheme is kept, and m_bInitialized stays true from the run that built it. After
    // a failed set-up the pointer is null again, so the next Initialize makes a fresh attempt.
    if (m_bb_mgr_p == nullptr) {
        BB_SCHEME_PARAMS params{};
        params.ulDevBlocks = m_DevBlocks;
        params.ulImgBlocks = m_ImgBlocks;
        params.ulPagesPerBlk = m_PagesPerBlk;
        params.ulBlkBadMax = m_BlkBadMax;
        params.ulPageSize = m_PageSize;
        params.ulSpareSize = m_SpareSize;
        params.pFlashApi = m_flashapi_p;
        params.ucDataWidth = m_devparms_p->ucDataWidth;
        params.ulDieAvailStart = uint32_t(m_DieAvailStart);
        params.ulDieImgStart = uint32_t(m_DieImgStart);
        params.ulDieAvailEnd = uint32_t(m_DieAvailEnd);
        params.ulDieImgEnd = uint32_t(m_DieImgEnd);
        params.ulWholeMaxSize = uint32_t(m_WholeMaxSize);
        // Set to false before the work begins, so that both a null scheme and an error unwinding
        // out of the set-up leave the object marked as not initialised.
        m_bInitialized = false;
        m_bb_mgr_p = BadBlockMgr::Construct(&params, m_BBTypeParm);
        if (m_bb_mgr_p != nullptr) {
            SchemeGuard guard(m_bb_mgr_p);
            const uint32_t offset = m_bb_mgr_p->GetBadBlockMarkOffset();
            // A scheme that fixes its own mark offset overrides both the definition and the
            // operator's position; 0 leaves the earlier choice. This works only because
            // InitMarkPosition has already run.
            if (offset != 0) m_BadBlkmarkOffset = uint8_t(offset);
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            guard.Dismiss();
            m_bInitialized = true;
        }
    }
    if (!m_bInitialized) ErrorRaise(kErrConfig, kLineInitFailed, "Initialization failed");
    ImageExtentCheck(m_flashapi_p->InfoStringGet(19));
}

void StdNand::InitOptions() {
    uint32_t value = 0;
    m_bCheckBBMarkInDataFile = true;
    // The check is on by default, and only an explicit 0 switches it off; a missing setting leaves
    // it on.
    if (m_flashapi_p->SFValueGet("Check BB Marker In DataFile", &value) && value == 0)
        m_bCheckBBMarkInDataFile = false;
    m_ErrBitsAllowed = 0;
    if (m_flashapi_p->SFValueGet("Error bits allowed in one page", &value)) {
        EvtLogf("Error bits allowed in one page=%d", int(value));
        // 16 is still accepted. From 17 on the error is raised and the allowance stays at 0.
        if (value > kErrBitsMax)
            ErrorRaise(kErrConfig, kLineErrBits, "Error bits allowed in one page exceeds maximum of 16");
        else
            m_ErrBitsAllowed = value;
    }
    m_bForceOTPBlankCheck = m_flashapi_p->SFValueGet("Force OTP Blank Check", &value) && value != 0;
    if (m_bForceOTPBlankCheck) platform::DebugPuts("Force OTP Blank Check Enabled \n");
    m_BBHandlingType = 1;
    if (m_flashapi_p->SFValueGet("Bad block handling type", &value)) {
        m_BBHandlingType = value;
        if (value == 0)
            platform::DebugPuts("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
    }
    m_bFill00InitialBB = m_flashapi_p->SFValueGet("Fill00 to Initial BB", &value) && value != 0;
    if (m_bFill00InitialBB)
        platform::DebugPuts("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    // The sockets use consecutive register numbers from 0xD, so socket 2 gets the address of
    // register 0xF. The addresses are looked up once here and kept.
    for (unsigned s = 0; s < kSockets; ++s) m_DutReadReg_p[s] = m_flashapi_p->FPGARegAddrGet(0xD + s);
    m_ReadyBit = kStatusReady;
    if (m_devparms_p->ulAccessFlags & 0x800000) {
        // Bit 23 of the access flags says that the device has its own ready bit, and bits 20 to 22
        // give its number: 0xE00000 selects bit 6, a mask of 0x40. Without bit 23 the standard
        // ready mask applies.
        m_ReadyBit = uint16_t(1u << ((m_devparms_p->ulAccessFlags >> 20) & 0x7));
        platform::DebugPrintf("Ready Bit status is 0x%X\n", unsigned(m_ReadyBit));
    }
}

void StdNand::InitVerifyParams() {
    static constexpr const char* kVerifyAfterProg = "Verify After Programming";
    static constexpr const char* kVerifyLevel = "Verify Level";
    uint32_t value = 0;
    m_bVerifyAfterProg = false;
    if (m_flashapi_p->SFValueGet(kVerifyAfterProg, &value)) {
        EvtLogf("%s=%d", kVerifyAfterProg, int(value));
        // The setting is strictly 0 or 1. Any other value is reported and does not switch
        // verification on.
        if (value > 1) ErrorRaisef(kErrConfig, kLineVerifyAfterProg, "Unexpected setting for %s", kVerifyAfterProg);
        m_bVerifyAfterProg = value == 1;
    }
    m_VerifyLevelDiv = 1;
    if (m_flashapi_p->SFValueGet(kVerifyLevel, &value)) {
        EvtLogf("%s=%d", kVerifyLevel, int(value));
        const VerifyLevel* found = nullptr;
        for (const VerifyLevel& vl : kVerifyLevels)
            if (vl.level == value) found = &vl;
        // The divisor is already 1 at this point, so an unknown level leaves it at that value and
        // cannot produce a zero divisor.
        if (found == nullptr) {
            ErrorRaisef(kErrConfig, kLineVerifyLevel, "Unexpected setting for %s", kVerifyLevel);
            return;
        }
        m_VerifyLevelDiv = found->divisor;
    }
    if (m_MarkPageBuf_p == nullptr) {
        m_MarkPageBuf_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_PageBytes));
        if (m_MarkPageBuf_p == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, "No enough memory m_MarkPageBuf_p");
            return;
        }
    }
    // 0xFF is the erased state of NAND, so the buffer starts as a page that programs no cell until
    // a mark is placed in it.
    std::memset(m_MarkPageBuf_p, 0xFF, m_PageBytes);
}

void StdNand::InitFreePageTables() {
    uint32_t value = 0;
    m_bSkipFreePages = m_flashapi_p->SFValueGet("Skip Free Pages", &value) && value != 0;
    m_bSkipLastFreeSpace = m_flashapi_p->SFValueGet("Skip Last Free Space", &value) && value != 0;
    // Either option alone sets up both tables; with neither, no memory is requested.
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return;
    if (m_bSkipFreePages)
        platform::DebugPuts("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_bSkipLastFreeSpace)
        platform::DebugPuts("Within a block, The last Free spaces which all pages are filled with all 0xFF "
                            "will skip programming\n");
    // One bit per image page, rounded up to whole bytes.
    const uint32_t statusBytes = (m_ImgBlocks * m_PagesPerBlk + 7) / 8;
    if (m_pPageFreeStatus == nullptr) {
        m_pPageFreeStatus = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(statusBytes));
        if (m_pPageFreeStatus == nullptr)
            ErrorRaise(kErrConfig, kLinePageFreeStatus, "No enough space for m_pPageFreeStatus");
    }
    if (m_pBlockLastFreeSpaceBgnPage == nullptr) {
        m_pBlockLastFreeSpaceBgnPage = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(m_ImgBlocks * 2));
        if (m_pBlockLastFreeSpaceBgnPage == nullptr)
            ErrorRaise(kErrConfig, kLineLastFreeSpace, "No enough space for m_pBlockLastFreeSpaceBgnPage");
    }
    std::memset(m_pPageFreeStatus, 0, statusBytes);
    // The byte fill makes each 16-bit entry 0xFFFF, so a block without a recorded page differs
    // from one whose free space begins at page 0.
    std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, m_ImgBlocks * 2);
}

void StdNand::InitMarkStyle() {
    uint32_t value = 0;
    m_BBMarkStyle = BBMARK_DEFAULT;
    m_BBDetection = 0;
    if (m_flashapi_p->SFValueGet("bad block detection", &value)) m_BBDetection = value;
    // A missing setting counts as 0 and keeps the default style. Otherwise the scheme decides, and
    // the host gets the warning before the style is checked.
    if (m_BBDetection == 0) return;
    m_BBMarkStyle = m_bb_mgr_p->BB_QueryStyle();
    // 95 characters: longer than the host's event-log line, so it goes out in two pieces cut after
    // a blank, together exactly the text.
    EvtLogf("WARNNING! Use BBM specified BB mark style, ");
    EvtLogf("this should normally only be for RE-PROGRAMMING!\n");
    EvtLogf("Please NOT put on programmed chips and blank chips together!\n");
    const unsigned style = unsigned(m_BBMarkStyle);
    // The unsigned cast lets one comparison catch negative values too. The style goes back to the
    // default before the error is raised, because the report may unwind and skip whatever follows
    // it.
    if (style >= sizeof kMarkStyleLines / sizeof kMarkStyleLines[0]) {
        m_BBMarkStyle = BBMARK_DEFAULT;
        ErrorRaise(kErrConfig, kLineMarkStyle, "Error: Unknown BB MARK STYLE");
        return;
    }
    EvtLogf("%s", kMarkStyleLines[style]);
}

void StdNand::InitDieTable() {
    // A table from the device definition, or one made here on an earlier run, is used as it
    // stands. Making one up is possible only for a single die, since the block ranges of several
    // dies cannot be derived from the values at hand.
    if (m_DieInfo_p != nullptr) return;
    if (DieCountGet() > 1) {
        ErrorRaise(kErrConfig, kLineNoDieInfo, "Error: No die info while die numbers > 1");
        return;
    }
    m_DieInfoOwned_p = new (std::nothrow) NandDieInfo[2]();
    if (m_DieInfoOwned_p == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, "No enough memory m_DieInfo_p");
        return;
    }
    m_DieInfoOwned_p[0].ulDeviceId = m_devparms_p->usDeviceId;
    m_DieInfoOwned_p[0].ulPinCE = m_pinCE;
    m_DieInfoOwned_p[0].ulDieFirstBlk = 0;
    // The last block is inclusive: a device of 1024 blocks gets the range 0 to 1023. The second
    // entry of the table stays zero.
    m_DieInfoOwned_p[0].ulDieLastBlk = m_DevBlocks - 1;
    m_DieInfo_p = m_DieInfoOwned_p;
}

void StdNand::InitReport() {
    const uint32_t options = m_devparms_p->ulOptionFlags;
    platform::DebugPrintf("bad block detection is #%d\n", int(m_BBDetection));
    platform::DebugPrintf("StdNand::Initialize DieNumber = #%d\n", int(DieCountGet()));
    if (options & 0x1000) platform::DebugPuts("SUBTRACT_STARTBLK for die block translate = true\n");
    if (options & 0x4) platform::DebugPuts("Force PTX2 to use std mode\n");
    const uint32_t pageBytes = (m_PageSize + m_SpareSize) * (m_DataWidth / 8);
    // A debug notice only; initialisation goes on. On x8, 2048 + 64 gives 2112 bytes and passes,
    // while 2048 + 62 gives 2110 and is reported.
    if (pageBytes % 4 != 0) platform::DebugPrintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", int(pageBytes));
    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        platform::DebugPuts("BBMDisturbBlankCheck return true, Please note it might not work properly while "
                            "multi-die supportted!\n");
}

void StdNand::InitPreProgFlags() {
    const uint32_t n = m_bb_mgr_p->GetNumBlocksPreProg();
    if (n == 0) return;
    // Unlike the other host buffers this one is replaced on every run, as its size follows the
    // number of blocks the scheme asks for. The pointer is cleared before the new request, so an
    // error in between cannot lead to a second free.
    if (m_PreProgFlags_p != nullptr) {
        m_flashapi_p->MemFree(m_PreProgFlags_p);
        m_PreProgFlags_p = nullptr;
    }
    m_PreProgFlags_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(n + 5));
    if (m_PreProgFlags_p == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, "No enough memory m_PreProgFlags_p");
        return;
    }
    std::memset(m_PreProgFlags_p, 0, n + 5);
    platform::DebugPrintf("#%d blocks needs to be pre-programmed!\n", int(n));
}
