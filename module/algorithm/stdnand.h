// The standard NAND algorithm: the one concrete algorithm object of the module. It owns the FPGA
// driver and the bad-block scheme (both in the hardware layer's object pool, created by
// Initialize and released by the destructor in reverse order of creation), and carries out every
// host operation on up to four sockets at once: commands and data are broadcast, each socket gets
// its own row address because each device has its own bad blocks.
//
// Sources: stdnand.cpp (object, construction, Initialize), stdnand_addr.cpp (block translation,
// dies, sockets, command and address cycles, busy polling, resets), and one file per operation
// group (power, bad-block scan, program, verify, erase, marking, OTP). An operation whose file
// is not there yet reports "not implemented" (0x21) from stdnand_pending.cpp.
//
// "unsigned long" quantities of the controller are 32 bits wide: uint32_t here.
#pragma once
#include <cstdint>

#include "FlashAlg64.h"
#include "algorithm/DeviceDef.h"
#include "bbm/BadBlockMgr.h"
#include "hardware/NANDAPI.h"

class StdNand : public FlashAlg64 {
public:
    static constexpr const char* kFile = "stdnand";

    static constexpr unsigned kSockets = 4;
    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;   // a translated block in no die
    static constexpr uint32_t kNoDie = 0xFFFFFFFFu;
    static constexpr unsigned kBBmarkTableLen = 33;     // 32 codes and the end code
    // The read command under the name the address routines take it by.
    static constexpr uint8_t READ_MAIN_ARRAY = kCmdReadMain;

    // ---- construction (stdnand.cpp) ----
    // 1: obsolete, the flag is the 8-bit-marking flag.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams* nand, bool use8BitMark);
    // 2: the one AlgoCreate uses; die-available start, die-image start, die-available end,
    // die-image end, whole-device maximum size.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* nand,
            uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
            uint32_t wholeMax, bool use8BitMark);
    // 3: with an OTP description.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* nand,
            NAND_OTP_Info* otp, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
            uint32_t dieImgEnd, uint32_t wholeMax, bool use8BitMark);
    // 4: with an OTP description and a die table.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* nand,
            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t dieAvailStart, uint32_t dieImgStart,
            uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax, bool use8BitMark);
    // 5: 64-bit definitions with sector groups, the given algorithm type.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* nand,
            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
            uint64_t dieAvailStart, uint64_t dieImgStart, uint64_t dieAvailEnd, uint64_t dieImgEnd,
            uint64_t wholeMax, bool use8BitMark);

    // Each places the object in a pool block of its own size; null when the pool is full.
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              const StdNandParams* nand, bool use8BitMark);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              const StdNandParamsPins* nand, uint32_t dieAvailStart, uint32_t dieImgStart,
                              uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                              bool use8BitMark);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              const StdNandParamsPins* nand, NAND_OTP_Info* otp, uint32_t dieAvailStart,
                              uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                              uint32_t wholeMax, bool use8BitMark);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              const StdNandParamsPins* nand, NAND_OTP_Info* otp, NandDieInfo* dies,
                              uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                              uint32_t dieImgEnd, uint32_t wholeMax, bool use8BitMark);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                              const StdNandParamsPins* nand, NAND_OTP_Info* otp, NandDieInfo* dies,
                              DEVPARMS_64* parms64, ALGO_TYPE_E type, uint64_t dieAvailStart,
                              uint64_t dieImgStart, uint64_t dieAvailEnd, uint64_t dieImgEnd,
                              uint64_t wholeMax, bool use8BitMark);

    ~StdNand() override;

    // ---- overrides: KVAlgorithm view ----
    // Registers the host; an error held from construction is raised at the next Initialize.
    void ProgApiPtrSet(ProgAPI* api) override;
    void Initialize() override;                       // stdnand.cpp
    uint32_t AlgoTypeGet() override;                  // bits 0-15 of the type word
    void PowerUp() override;                          // stdnand_power.cpp
    void PowerDown() override;                        // stdnand_power.cpp
    int IDCheck() override;                           // stdnand_power.cpp
    int BlankCheck() override;                        // stdnand_erase.cpp
    int Erase() override;                             // stdnand_erase.cpp
    int Protect() override;                           // stdnand.cpp

    // ---- overrides: AlgImagePaging view ----
    using FlashAlg64::Program;
    using FlashAlg64::Verify;
    using FlashAlg64::Read;
    using FlashAlg64::EraseBlock;
    int Program(ImagePageInfo& info) override;        // stdnand_program.cpp
    int Verify(ImagePageInfo& info) override;         // stdnand_verify.cpp
    int VerifySecProt() override;                     // stdnand.cpp
    int Read(ImagePageInfo& info) override;           // stdnand_verify.cpp
    int ReadSecProt() override;                       // stdnand.cpp

    // ---- added virtual operations, in slot order ----
    virtual void SetUpPrePowerUp();                                               // power
    virtual void SetUpPostPowerUp();                                              // power
    virtual int Program_Std(ImagePageInfo& info);                                 // program
    virtual int Verify_Std(ImagePageInfo& info);                                  // verify
    virtual int BlankCheck_Std();                                                 // erase
    virtual int Program_SM(ImagePageInfo& info);                                  // program
    virtual int Verify_SM(ImagePageInfo& info);                                   // verify
    virtual int BlankCheck_SM();                                                  // erase
    virtual int ProgStatusCheck();                                                // program
    virtual int GetProgResult(uint32_t block, uint32_t* dieBlk, uint32_t page);   // program
    virtual int EraseBlock(uint32_t block, uint32_t* dieBlk, uint32_t* phys);     // erase
    virtual int ProgramBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* dieBlk);
    virtual int ProgramBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* dieBlk);
    virtual int VerifyBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* dieBlk);
    virtual int VerifyBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* dieBlk);
    virtual int PreProgVeriBlocks();                                              // mark
    virtual int PreProgVeriBlocksFlagRestore();                                   // mark
    virtual int BlankCheckOTP();                                                  // otp
    virtual int ProgramOTP(ImagePageInfo& info);                                  // otp
    virtual int VerifyOTP(ImagePageInfo& info);                                   // otp
    virtual int ReadOTP(ImagePageInfo& info);                                     // otp
    // Logical block to per-socket physical block, die block and die index (stdnand_addr.cpp).
    // phys and dieIdx may be null; phys null: identity (physical operations). Returns 1.
    virtual int BlockNumTranslate(uint32_t block, uint32_t* phys, uint32_t* dieBlk, uint32_t* dieIdx);
    // Nonzero: go on. Never stops while the algorithm has sockets switched off.
    virtual int MisCompare(DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t expected);
    virtual bool CheckDieExist(uint32_t die, uint32_t* dieIdx);
    virtual bool SwitchToDie(uint32_t die, uint32_t* dieIdx);
    virtual int GetBBMarkPages(int block);                                        // bbscan
    virtual int GetRealBBMarkPage(int block, int index);                          // bbscan

    // ---- addressing and low-level sequences (stdnand_addr.cpp) ----
    // Switches off the active sockets outside mask and on again those of mask that this object
    // switched off; true when a socket of mask is active.
    bool SetDutsState(uint32_t mask);
    void DisableAllDutsExcept(int keep, bool* switchedOff);
    void EnableDutsExcept(int keep, bool* switchedOff);
    // Command, then the address cycles of each socket's row (and column unless rowOnly).
    // 0 done, 1 failed (stopped by the host).
    int BlkAddSet(uint8_t cmd, bool wait, uint32_t block, uint32_t* dieBlk, uint32_t page,
                  uint32_t pollLimit, bool rowOnly = false);
    int BlkAddSet(uint8_t cmd, bool wait, uint32_t block, uint32_t page, uint32_t pollLimit,
                  bool rowOnly = false);
    // (block << 12) | page.
    uint64_t DeviceAddrCompute(uint32_t block, uint32_t page);
    // 0 ready (or reported and the host goes on), 1 stop requested, 2 timed out unreported.
    int BusyWait(int pollLimit, DEV_OP_E op, int address, bool report);
    int ResetDevice();
    int ResetDie();
    // Address bytes of one socket for a row, by m_AleStyle: count of bytes, start index.
    static unsigned AddrBytesBuild(uint32_t style, uint32_t row, uint8_t* bytes, unsigned* rowStart);
    static unsigned GetSocketEnumFromWord(unsigned n) { return n <= 4 ? n : 0; }
    uint32_t DieCountGet() const;
    // One command cycle (CLE) on all enabled sockets.
    void CmdWrite(uint8_t cmd);
    // Chip enable of the current die.
    void CEHigh();
    void CELow();
    // Engine ports of the frame. The compare mask is remembered so that a sequence that needs
    // its own mask can give the previous one back.
    void CompareDataSet(uint16_t value);
    void CompareMaskSet(uint16_t value);
    uint16_t CompareMaskGet() const { return m_CompMaskCur; }
    uint16_t GangRead();
    void GangWrite(uint16_t value);
    uint16_t CompareDataGet();
    // What socket s returned at the last gang read.
    uint16_t ReadBackGet(unsigned socket);

    // ---- initialisation helpers (stdnand.cpp) ----
    void CtorInit();
    void InitAPIParams(NAND_API_PARMS* out);
    static void _FLUSH_CACHE(uint32_t address, uint32_t length);

    // ---- declared for the operation files ----
    // stdnand_power.cpp
    bool IDCheckLoop(int count);
    void GetDutsValue(uint16_t* out);
    // stdnand_bbscan.cpp
    int BadBlockMemUpdate(uint8_t* info);
    uint16_t SpecialBBmarkCompare(const uint16_t* table);
    // The image-mark check of one page of the program path (mark pages only).
    void ImageMarkPageCheck(uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode, uint32_t block,
                            uint32_t page);
    void CheckImageBadBlkmark(uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode,
                              uint32_t block, uint32_t page, const uint16_t* table);
    void AddNewBadBlocksToTable(uint8_t* info);
    bool IsBlockBad(uint32_t socket, uint32_t block);
    // stdnand_program.cpp
    uint8_t CheckDutlife(BadBlockMgr::DATA_MODE_E mode, const uint8_t** data);
    int PageProgramDut(int socket, uint32_t block, uint32_t* dieBlk, uint32_t page, uint8_t* data,
                       uint32_t words);
    void PageProgramGang(uint8_t* data, uint32_t words);
    void PageProgramSet(uint8_t** data, uint32_t words);
    void GenerateDevAddr(uint32_t* dieBlk, uint32_t page, uint32_t* out);
    int CheckBlockFreePages(ImagePageInfo& info, uint32_t block);
    bool SkipPageAsFree(uint32_t block, uint32_t page);
    int CheckPageFree(uint8_t* data, uint32_t block, uint32_t page, uint16_t words);
    void SetChipECC(uint8_t state);
    // stdnand_verify.cpp
    int PageVerifyGang(uint32_t block, uint32_t page, uint8_t* data, uint32_t words);
    int PageVerifySet(uint32_t block, uint32_t page, uint8_t** data, uint32_t words);
    uint16_t ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t mask);
    // stdnand_erase.cpp
    int EraseFullDevice();
    int EraseUsingBBM();
    // Read, erase and socket helpers of the erase, marking and OTP files.
    bool LargePageIs() const;
    uint32_t DevBlocksTotalGet() const;
    // The primary table's byte of a physical block; 0 for a block outside the table.
    uint8_t PrimaryBadGet(uint32_t block) const;
    // A block count from the scheme, checked against the device (0x28 when it cannot be).
    uint32_t SchemeCountCheck(uint32_t count, const char* what);
    // The block after the last one a window programs or verifies, within count.
    uint32_t WindowEnd(const ImagePageInfo& info, uint32_t count) const;
    // Switches off the sockets outside mask that the host has on, noting them; and back on.
    void SocketsKeepOnly(uint32_t mask, bool* switchedOff);
    void SocketsGiveBack(const bool* switchedOff);
    // Block erase set-up and confirm of one block, polled with the erase status compare;
    // the mask of sockets whose status never read ready-and-pass.
    uint16_t EraseStart(uint32_t block, uint32_t* dieBlk, bool* addrFailed);
    uint16_t EraseStatusPoll(uint32_t polls);
    // Disturb window of the blank check: which sockets take part in a block (0: none).
    uint8_t BlankDisturbSelect(ImagePageInfo* window, uint32_t block);
    int BlankPageStd(uint32_t block, uint32_t page, uint32_t* dieBlk);
    int BlankBlockSM(uint32_t block, uint32_t* dieBlk, uint32_t pages);
    int BlankExpectedLoadSM();
    // stdnand_otp.cpp
    enum OTP_OP_E { OTP_READ = 0, OTP_VERIFY = 1, OTP_PROGRAM = 2, OTP_BLANK = 3 };
    int OtpRun(OTP_OP_E op, ImagePageInfo* info);
    bool OtpSelected(OTP_OP_E op, const ImagePageInfo* info, uint32_t sector);
    // Size in bus words and bus-word address of a sector of the definition; false when the
    // definition does not have it.
    bool SectorGet(uint32_t sector, uint32_t* words, uint64_t* address);
    int OtpEntryRun(OTP_OP_E op, uint32_t index, ImagePageInfo* info);
    void OtpAddrSet(uint8_t cmd, const uint32_t* dieBlk, uint32_t page, uint32_t column);
    int OtpDataPhase(OTP_OP_E op, uint8_t* data, uint32_t words, uint32_t address);
    int OtpProgramStatus(uint32_t address);
    uint16_t OtpWordGet(const uint8_t* data, uint32_t index) const;
    uint16_t SingleRead();
    // stdnand_mark.cpp
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    void SetBadBlockMarks();
    void MarkPagesWrite(int socket, uint32_t block, uint32_t pages);
    void FillEraseBadSockets(uint32_t block, uint32_t* dieBlk, uint8_t badMask);
    // Fetches the image block of a pre-programmed block into buffer; the image byte offset.
    void PreProgImageFetch(uint32_t block, uint8_t* buffer, uint32_t bytes);
    int PreProgBlockRun(ImagePageInfo& window, uint32_t block, uint32_t* phys);

    // A host buffer that goes back to the host however the operation ends (an error report
    // does not return to the caller).
    class HostBuffer {
    public:
        HostBuffer(FlashProgAPI* api, uint32_t bytes)
            : m_api(api), m_p(bytes != 0 ? static_cast<uint8_t*>(api->MemAlloc(bytes)) : nullptr) {}
        ~HostBuffer() {
            if (m_p != nullptr) m_api->MemFree(m_p);
        }
        HostBuffer(const HostBuffer&) = delete;
        HostBuffer& operator=(const HostBuffer&) = delete;
        uint8_t* get() const { return m_p; }

    private:
        FlashProgAPI* m_api;
        uint8_t* m_p;
    };

    // ---- program and verify pipeline (stdnand_program.cpp, stdnand_verify.cpp) ----
    // The page whose program status is still in the devices: collected before the next page
    // is loaded, before sockets are switched, and at the end of the run, and reported with its
    // own address.
    struct ProgPending {
        bool on;
        bool sm;           // programmed by the state machine
        uint32_t block;    // logical block
        uint32_t page;
    };
    ProgPending m_ProgPending{};
    // The highest block whose free pages were analysed; starts again at every power-up's first
    // Program, since the free-page bits are cleared at Initialize.
    uint32_t m_FreePageBlkHighest = 0;
    int ProgPendingCollect(uint32_t* dieBlk);
    // Register-path status of the devices after a program: mismatch mask of the sockets that
    // failed (ready, write-protect and fail bits), 0 when all passed within the poll limit.
    uint8_t ProgStatusPoll(bool preDelay, uint16_t readyOnlyMask);
    // The page read of the verify and read paths: 0 done, nonzero failed.
    int PageReadSetup(uint32_t block, uint32_t* dieBlk, uint32_t page, bool maskIrq);
    bool StdModeSelected() const;
    void PageWriteWords(uint8_t** data, BadBlockMgr::DATA_MODE_E mode, uint32_t words);
    bool PageSelected(uint32_t block, uint32_t page) const;
    // A translated block that lies outside the device on an active socket: raised, never
    // addressed.
    void DieBlocksCheck(uint32_t block, const uint32_t* dieBlk);
    // A per-socket page just programmed in state-machine mode, read back and compared (its
    // "Verify After Programming"): 0 passed or the host goes on, 2 read failed, 6 stop.
    int SetPageVerifyAfterProg(uint32_t block, uint32_t* dieBlk, uint32_t page, uint8_t** data, uint32_t words);

    // Accessors for tests and tools.
    BadBlockMgr* BBMgrGet() const { return m_bb_mgr_p; }
    NANDHardwareAPI* NandAPIGet() const { return m_NandAPI_p; }

    // ---- members, in order ----
    BadBlockMgr* m_bb_mgr_p;
    NANDHardwareAPI* m_NandAPI_p;
    uint32_t m_AleStyle;
    uint32_t m_DevBlocks;
    uint32_t m_ImgBlocks;
    uint32_t m_BlkBadMax;
    uint64_t m_DieAvailStart;
    uint64_t m_DieImgStart;
    uint64_t m_WholeMaxSize;
    uint64_t m_DieAvailEnd;
    uint64_t m_DieImgEnd;
    uint64_t m_BlockOffset;
    NAND_OTP_Info* m_OtpInfo_p;
    uint32_t m_PagesPerBlk;
    uint32_t m_PageSize;
    uint32_t m_SpareSize;
    uint32_t m_PageWords;
    uint32_t m_PageBytes;
    uint32_t m_read_timeout;
    uint32_t m_reset_timeout;
    uint32_t m_WaitStates;
    uint32_t m_ErrBitsAllowed;
    PIN_NAME_E m_pinCE;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;
    PIN_NAME_E m_pinSE;
    const char* m_BBTypeParm;
    uint16_t m_CompMask;
    uint16_t m_ReadyBit;
    uint8_t m_DataWidth;
    uint8_t m_BadBlkmarkOffset;
    uint16_t m_BBMarkCompMask;
    uint8_t m_VerifyLevelDiv;
    bool m_bUse8BitBadBlockMarking;
    bool m_bDutSpecificCE;
    bool m_bCheckBBMarkInDataFile;
    bool m_bInitialized;
    bool m_bVerifyAfterProg;
    bool m_bResetBeforeProg;
    bool m_bResetBeforeRead;
    bool m_bForceOTPBlankCheck;
    bool m_bSMRestartCompare;
    bool m_bReadDone;
    bool m_bImageChecked;
    uint8_t* m_PrimaryBadBlockInfo_p;
    uint8_t* m_SecondaryBadBlockInfo_p;
    BusAddr m_DutReadReg_p[kSockets];
    uint32_t m_MarkBadResult;
    int* m_MarkBadCounts_p;
    uint32_t** m_MarkBadBlocks_p;
    uint8_t* m_MarkPageBuf_p;
    int m_MarkBadFlag;
    uint8_t* m_InitialBadBlockInfo_p;
    uint32_t m_DisabledDutMask;
    NandDieInfo* m_DieInfo_p;
    uint8_t m_PowerUpFlags;
    uint32_t m_BBHandlingType;
    bool m_bFill00InitialBB;
    uint8_t* m_pPageFreeStatus;
    uint16_t* m_pBlockLastFreeSpaceBgnPage;
    bool m_bSkipFreePages;
    bool m_bSkipLastFreeSpace;
    uint32_t m_uSdelayBusyPoll;
    BBMARK_STYLE_E m_BBMarkStyle;
    uint32_t m_BBDetection;
    uint8_t* m_PreProgFlags_p;
    uint8_t m_ChipECCState;
    bool m_bCloseSafetyIDCheck;

    // ---- beyond the table ----
    // The mark-pattern table for 16-bit small-page devices; Initialize rewrites it from
    // "BB: mark position" and "BB: mark mask". Per object, so that one instance's parameters
    // never leak into the next.
    uint16_t default_BBmark_16bitsmallpage[kBBmarkTableLen];
    // The die table built by Initialize when the definition gives none (ordinary heap).
    NandDieInfo* m_DieInfoOwned_p;
    // Compare mask last written through CompareMaskSet.
    uint16_t m_CompMaskCur;
    // Mark pages per block, computed once (0: not yet).
    int m_BBMarkPagesCount;

private:
    // An error found while constructing, before a host could take it: raised at Initialize.
    struct HeldError {
        uint32_t code;
        uint16_t line;
        const char* text;
    };
    HeldError m_HeldError;

    void CtorBase(const StdNandParamsPins* nand, NAND_OTP_Info* otp, NandDieInfo* dies, uint64_t dieAvailStart,
                  uint64_t dieImgStart, uint64_t dieAvailEnd, uint64_t dieImgEnd, uint64_t wholeMax,
                  bool use8BitMark, uint16_t pinSELine);
    void ErrorHold(uint32_t code, uint16_t line, const char* text);
    void ErrorRaise(uint32_t code, uint16_t line, const char* text);
    void ErrorRaisef(uint32_t code, uint16_t line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void EvtLogf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Initialize's steps.
    void InitTables();
    void InitDriver();
    void InitMarkPosition();
    void InitEngine();
    void InitScheme();
    void ImageExtentCheck(const char* imageSizeText);
    void InitOptions();
    void InitVerifyParams();
    void InitFreePageTables();
    void InitMarkStyle();
    void InitDieTable();
    void InitReport();
    void InitPreProgFlags();
    void AddrCyclesSend(const uint8_t (*bytes)[8], unsigned start, unsigned end);
};
