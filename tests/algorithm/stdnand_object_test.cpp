// The standard NAND algorithm object: its pool block, the defaults its constructors derive from
// the definition, errors found before a host exists, and the order in which it and what it
// owns leave the pool.
#include <cstring>

#include "stdnand_bench.h"

namespace stdnand_test {
namespace {

using Obj = StdNandBench;

TEST_F(Obj, PoolBlockIsSizedByTheObject) {
    DevicesInsert();
    Create();
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    // A fixed 0x180-byte block would be overrun by the object on this build.
    EXPECT_GT(sizeof(StdNand), 0x180u);
    // The pool rounds a block up to a multiple of 8: a size of 0x181 would use 0x188 bytes, and a
    // size already on a multiple stays as it is.
    EXPECT_EQ(LM_Phapi::AlignedBufBytesUsed(), (sizeof(StdNand) + 7) & ~size_t(7));
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    EXPECT_EQ(alg->APITypeGet(), uint32_t(PROG_API_FLASH));
    EXPECT_NE(platform::DebugText().find("StdNand CtorInit\n"), std::string::npos);
}

// One row gives the inputs of the definition and the values the constructor must derive from them.
struct MarkCase {
    const char* name;
    uint8_t width;
    // Bit 15 says that an offset is given and the low bits hold it. That is how 0x8000, a given
    // offset of 0, differs from 0, which leaves the choice to the default.
    uint32_t markOffsetWord;
    bool use8Bit;
    uint8_t offset;
    // 0xFF00 on an 8-bit bus, where the upper half of a word carries no data of the device, and 0
    // on a 16-bit bus.
    uint16_t compMask;
};

TEST_F(Obj, MarkPositionByBusWidth) {
    const MarkCase cases[] = {
        {"x8 default", 8, 0, false, 5, 0xFF00},
        {"x8 given 0", 8, 0x8000, false, 0, 0xFF00},
        {"x16 given 5", 16, 0x8005, false, 5, 0},
        {"x16 8-bit marking", 16, 0, true, 2, 0},
        {"x16 word marking", 16, 0, false, 0, 0},
    };
    // The object reads the definition while it is constructed, so each row changes the definition
    // first, creates a new object and destroys it before the next row.
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        def.parms.ucDataWidth = c.width;
        def.parms.ulBBMarkOffset = c.markOffsetWord;
        Create(c.use8Bit);
        EXPECT_EQ(alg->m_BadBlkmarkOffset, c.offset);
        EXPECT_EQ(alg->m_CompMask, c.compMask);
        EXPECT_EQ(alg->m_BBMarkCompMask, c.compMask);
        // Page and spare size count bus words, so the byte count doubles with the width: 2112
        // words are 2112 bytes on x8 and 4224 bytes on x16.
        EXPECT_EQ(alg->m_PageBytes, (def.nand.ulPageSize + def.nand.ulSpareSize) * (c.width / 8));
        Destroy();
    }
}

TEST_F(Obj, ConstructorDefaults) {
    // Bits 0 and 2 are set; with this value both reset options checked below must come out true.
    def.parms.ulResetFlags = 0x5;
    Create();
    // The scheme and the driver are not built by the constructor. Both pointers stay null until
    // Initialize, which is why the pool holds one block after Create() and three after Ready().
    EXPECT_EQ(alg->m_bb_mgr_p, nullptr);
    EXPECT_EQ(alg->m_NandAPI_p, nullptr);
    EXPECT_EQ(alg->m_AleStyle, 2u);
    EXPECT_EQ(alg->m_DevBlocks, 1024u);
    EXPECT_EQ(alg->m_PageWords, 2112u);
    EXPECT_EQ(alg->m_VerifyLevelDiv, 1);
    EXPECT_EQ(alg->m_BBHandlingType, 1u);
    EXPECT_EQ(alg->m_ChipECCState, 0xF0);
    EXPECT_TRUE(alg->m_bResetBeforeProg);
    EXPECT_TRUE(alg->m_bResetBeforeRead);
    EXPECT_FALSE(alg->m_bSMRestartCompare);
    EXPECT_FALSE(alg->m_bInitialized);
    EXPECT_EQ(alg->m_DieInfo_p, nullptr);
    EXPECT_EQ(alg->m_OtpInfo_p, nullptr);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(alg->m_MarkBadCounts_p[s], 0);
        EXPECT_EQ(alg->m_MarkBadBlocks_p[s], nullptr);
    }
}

// Constructor errors come before the handshake: held, and raised by the first Initialize.
TEST_F(Obj, SpareEnablePinOnK612IsRaisedAtInitialize) {
    def.parms.ulAdapterId = 612;
    def.nand.ulPinSE = 0;
    LM_Phapi::LMRegisterAPI(&host);   // even with a host known to the layer, nothing throws yet
    DevicesInsert();
    Create();
    // The message appears in the debug text during construction already, although the error itself
    // is not raised until later.
    EXPECT_NE(platform::DebugText().find("m_pinSE must be A9 on adapter K612"), std::string::npos);
    handlingTypeSet = false;
    auto e = Ready();
    // The text combines error code, source file with its line, and message, so a moved line in
    // that source changes the expected string.
    EXPECT_EQ(ErrorText(e), "0x228 stdnand:843 m_pinSE must be A9 on adapter K612");
    // One block is the object alone; a driver and a scheme would have made it three.
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u) << "nothing was built";
    EXPECT_EQ(ErrorText(Run([this] { alg->Initialize(); })), ErrorText(e)) << "and never will be";
}

TEST_F(Obj, SpareEnableA9OnK612IsAccepted) {
    def.parms.ulAdapterId = 612;
    // Same adapter as in the test above; the pin alone decides between refusal and a normal start.
    def.nand.ulPinSE = 0xA9;
    EXPECT_EQ(ErrorText(Ready()), "none");
}

TEST_F(Obj, ObsoleteConstructorOnACommonAdapter) {
    StdNandParams old = {1024, 1024, 64, 20, 2048, 64, 2, 30, 500};
    // The object is made directly and not through Create(), so the test must hand it the host
    // itself before Initialize can raise the held error.
    alg = StdNand::CreateObj(&def.parms, def.pins, def.sectors, &old, false);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->m_pinCE, 8u);
    alg->ProgApiPtrSet(&host);
    EXPECT_EQ(ErrorText(Run([this] { alg->Initialize(); })),
              "0x228 stdnand:768 Obsolete ctor used; please use Parameterset with Pins");
}

TEST_F(Obj, ObsoleteConstructorOnADutSpecificAdapterTakesItsPins) {
    // On this adapter the old constructor is usable: the parameter record has no pins, so the
    // latch, spare and strobe pins must come from the adapter choice, and chip enable is marked as
    // specific to the device under test.
    def.parms.ulAdapterId = 0x0A05;
    StdNandParams old = {1024, 1024, 64, 20, 2048, 64, 2, 30, 500};
    alg = StdNand::CreateObj(&def.parms, def.pins, def.sectors, &old, false);
    ASSERT_NE(alg, nullptr);
    EXPECT_TRUE(alg->m_bDutSpecificCE);
    EXPECT_EQ(alg->m_pinALE, 0xA5u);
    EXPECT_EQ(alg->m_pinCLE, 0xA4u);
    EXPECT_EQ(alg->m_pinSE, 0xA9u);
    EXPECT_EQ(alg->m_pinWE, 0xA6u);
    EXPECT_EQ(alg->m_pinOE, 0xA7u);
    EXPECT_EQ(alg->m_WholeMaxSize, 0u);
}

TEST_F(Obj, FiveConstructorsTheirTypesAndRecords) {
    NAND_OTP_Info otp{};
    NandDieInfo dies[1] = {{0xA1, 8, 0, 1023, {}}};
    DEVSECTORGROUPS groups[2] = {{0, 0, 0x21000, 1024}, {0, 0, 0, 0}};
    DEVPARMS_64 p64{};
    // Five different numbers show that no two arguments are swapped. The order is start available,
    // start image, end available, end image, then the whole size, so the available and image
    // values alternate.
    StdNand* a3 = StdNand::CreateObj(&def.parms, def.pins, def.sectors, &def.nand, &otp, 1, 2, 3, 4, 5, false);
    EXPECT_EQ(a3->m_OtpInfo_p, &otp);
    EXPECT_EQ(a3->m_DieInfo_p, nullptr);
    EXPECT_EQ(a3->m_DieAvailStart, 1u);
    EXPECT_EQ(a3->m_DieImgStart, 2u);
    EXPECT_EQ(a3->m_DieAvailEnd, 3u);
    EXPECT_EQ(a3->m_DieImgEnd, 4u);
    EXPECT_EQ(a3->m_WholeMaxSize, 5u);
    StdNand* a4 = StdNand::CreateObj(&def.parms, def.pins, def.sectors, &def.nand, &otp, dies, 0, 0, 0, 0, 0, false);
    // The object keeps the caller's die table by address, so the table must live as long as the
    // object does.
    EXPECT_EQ(a4->m_DieInfo_p, dies);
    // The start value is 2 to the power of 32, one more than 32 bits can hold; a field or
    // parameter of 32 bits would turn it into 0.
    StdNand* a5 = StdNand::CreateObj(&def.parms, def.pins, groups, &def.nand, nullptr, dies, &p64,
                                     AlgorithmTypes::ALGO_TYPE_8, 0x100000000ull, 0, 0, 0, 0, false);
    EXPECT_EQ(a5->AlgoTypeGet(), 8u);
    EXPECT_EQ(a5->GetDevSectorGroups(), groups);
    EXPECT_EQ(a5->GetDevParms64(), &p64);
    // Sector groups take the place of the plain sector table, so the getter for the latter returns
    // null.
    EXPECT_EQ(a5->GetDevSectors(), nullptr);
    EXPECT_EQ(a5->m_DieAvailStart, 0x100000000ull);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3u);
    // The objects leave the pool in the reverse order of their creation.
    KVAlgorithm::AlgorithmDestruct(a5);
    KVAlgorithm::AlgorithmDestruct(a4);
    KVAlgorithm::AlgorithmDestruct(a3);
}

// The pool holds the object, the driver, the scheme; they leave in the reverse order, and the
// host gets back every buffer it handed out.
TEST_F(Obj, DestructionInReverseOrderOfCreation) {
    host.ParamSet("Skip Free Pages", 1);
    ASSERT_EQ(ErrorText(Ready()), "none");
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3u);
    EXPECT_GT(host.MemInUse(), 0u);
    // Messages from creation and initialization are dropped, so the positions found below belong
    // to the destruction.
    platform::DebugClear();
    Destroy();
    const std::string text = platform::DebugText();
    const size_t self = text.find("StdNand dtor\n");
    // The leading colon keeps this search from matching the object's own line, which has a space
    // before "dtor".
    const size_t scheme = text.find(": dtor\n");
    const size_t pool = text.find("KVAlg Destruct: manual delete from LM_Phapi buffer\n");
    ASSERT_NE(self, std::string::npos);
    ASSERT_NE(scheme, std::string::npos);
    ASSERT_NE(pool, std::string::npos);
    // The pool announces the delete first, then the object's destructor reports, and after it the
    // scheme that the object owned.
    EXPECT_LT(pool, self);
    EXPECT_LT(self, scheme);
    EXPECT_EQ(text.find("Error at"), std::string::npos) << text;
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
    EXPECT_EQ(host.MemInUse(), 0u);
}

TEST_F(Obj, ProtectAndSecProtPass) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    platform::DebugClear();
    // Starts at -1, so the 0 checked below can come from Protect() alone.
    int r = -1;
    EXPECT_EQ(ErrorText(Run([&] { r = alg->Protect(); })), "none");
    EXPECT_EQ(r, 0);
    EXPECT_NE(platform::DebugText().find("StdNand::Protect()\n"), std::string::npos);
    EXPECT_EQ(alg->VerifySecProt(), 0);
    EXPECT_EQ(alg->ReadSecProt(), 0);
}

// The frame's whole-device operations that StdNand does not take over stay not implemented.
TEST_F(Obj, OperationsStillToComeReportNotImplemented) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // The cast selects the parameterless Program() of the base class. The file name in the error
    // shows that the base implementation answered.
    auto e = Run([this] { static_cast<FlashAlg*>(alg)->Program(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x21u);
    EXPECT_EQ(e->file, "FlashAlg");
}

} // namespace
} // namespace stdnand_test

namespace stdnand_test {
namespace {

// The device definition of this build creates the standard NAND algorithm from its records.
TEST_F(StdNandBench, AlgoCreateGivesTheStandardNandAlgorithm) {
    KVAlgorithm* kv = AlgoCreate();
    ASSERT_NE(kv, nullptr);
    EXPECT_EQ(kv->AlgoTypeGet(), 5u);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    // The cast goes down in two steps and is not checked at run time; the type number tested above
    // is what justifies it.
    auto* nand = static_cast<StdNand*>(static_cast<FlashAlg*>(kv));
    EXPECT_EQ(nand->m_DevBlocks, 1024u);
    EXPECT_EQ(nand->m_PagesPerBlk, 64u);
    EXPECT_EQ(nand->m_AleStyle, 2u);
    EXPECT_EQ(nand->m_pinOE, 0xBBu);
    // Equal addresses, not equal contents: the object works on the compiled record itself and
    // holds no copy.
    EXPECT_EQ(nand->GetDevParms(), &CompiledDevParms());
    // Destruction through the base pointer must free the whole block, as the empty pool confirms.
    KVAlgorithm::AlgorithmDestruct(kv);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

} // namespace
} // namespace stdnand_test
