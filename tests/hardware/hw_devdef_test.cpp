// The device definitions: the compiled-in device's records field by field, the record layout,
// the consistency of every definition the simulator may build a device from, and AlgoCreate.
#include <cstddef>

#include "FlashAlg64.h"
#include "hw_fixture.h"
#include "sim/device_defs.h"

namespace {

// Pins down the device definitions that the algorithm object and the simulated device are built
// from. The layout test fixes offsets and sizes, the compiled-device tests compare the records
// with literal values, and a consistency test recomputes size, ID and sector bounds for each
// definition it lists. The AlgoCreate tests then take an object from the memory pool and check
// that it points at those same records. DEVPARMS is writable and shared by the whole process, so a
// test that changes it has to put the old value back.
TEST(DevDefLayout, DevParmsFieldsSitAtTheirOffsets) {
    struct Field {
        const char* name;
        size_t offset, expected;
    };
    const Field fields[] = {
        {"ulHostWord00", offsetof(DEVPARMS, ulHostWord00), 0x00},
        {"ulAdapterId", offsetof(DEVPARMS, ulAdapterId), 0x04},
        {"usHostHalf08", offsetof(DEVPARMS, usHostHalf08), 0x08},
        {"usManufId", offsetof(DEVPARMS, usManufId), 0x0A},
        {"usDeviceId", offsetof(DEVPARMS, usDeviceId), 0x0C},
        {"ucDataWidth", offsetof(DEVPARMS, ucDataWidth), 0x0E},
        {"ulDevSize", offsetof(DEVPARMS, ulDevSize), 0x10},
        {"ulNumSectors", offsetof(DEVPARMS, ulNumSectors), 0x14},
        {"usNumPins", offsetof(DEVPARMS, usNumPins), 0x18},
        {"usSupply1", offsetof(DEVPARMS, usSupply1), 0x1A},
        {"usSupply2", offsetof(DEVPARMS, usSupply2), 0x1C},
        {"usSupply3", offsetof(DEVPARMS, usSupply3), 0x1E},
        {"ulHostWord20", offsetof(DEVPARMS, ulHostWord20), 0x20},
        {"ulEraseTimeout", offsetof(DEVPARMS, ulEraseTimeout), 0x24},
        {"ulProgTimeout", offsetof(DEVPARMS, ulProgTimeout), 0x28},
        {"ulHostWord2C", offsetof(DEVPARMS, ulHostWord2C), 0x2C},
        {"ulBBMarkOffset", offsetof(DEVPARMS, ulBBMarkOffset), 0x30},
        {"ulAccessFlags", offsetof(DEVPARMS, ulAccessFlags), 0x34},
        {"ulResetFlags", offsetof(DEVPARMS, ulResetFlags), 0x38},
        {"ulOptionFlags", offsetof(DEVPARMS, ulOptionFlags), 0x3C},
        {"ulHostWords40", offsetof(DEVPARMS, ulHostWords40), 0x40},
    };
    for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
    // The last field starts at 0x40, so 84 bytes leave 20 for ulHostWords40, which is five 32-bit
    // words.
    EXPECT_EQ(sizeof(DEVPARMS), 84u);
    EXPECT_EQ(sizeof(DEVPINS), 8u);
    EXPECT_EQ(sizeof(DEVSECTORS), 8u);
    EXPECT_EQ(sizeof(DEVSECTORGROUPS), 16u);
    EXPECT_EQ(offsetof(NandDieInfo, ulDieLastBlk), 12u);
    EXPECT_EQ(sizeof(NandDieInfo), 32u);
    EXPECT_EQ(offsetof(NAND_OTP_Info, ucOtpEntryCmdCnt), 4u);
    EXPECT_EQ(offsetof(NAND_OTP_Info, ucOtpFlags), 19u);
    EXPECT_EQ(offsetof(NAND_OTP_Info, ucOtpProgCmd), 21u);
    // Offset 32 is the ninth 32-bit word (8 * 4), so the shared part ends at byte 36, the size
    // expected of StdNandParams below.
    EXPECT_EQ(offsetof(StdNandParamsPins, ulResetTimeout), 32u) << "StdNandParams is its first nine words";
    EXPECT_EQ(sizeof(StdNandParams), 36u);
}

TEST(DevDefCompiled, DevParmsValues) {
    const DEVPARMS& p = CompiledDevParms();
    struct Value {
        const char* name;
        uint32_t got, expected;
    };
    // ulDevSize follows from the NAND parameters in the next test: 64 pages * (2048 + 64) bytes =
    // 0x21000 per block, times 1024 blocks = 0x08400000. Spare bytes count towards it, so a change
    // of geometry touches both records.
    const Value values[] = {
        {"ulHostWord00", p.ulHostWord00, 1},       {"usHostHalf08", p.usHostHalf08, 0x6400},
        {"usManufId", p.usManufId, 0x2C},          {"usDeviceId", p.usDeviceId, 0xA1},
        {"ucDataWidth", p.ucDataWidth, 8},         {"ucReserved0F", p.ucReserved0F, 0},
        {"ulDevSize", p.ulDevSize, 0x08400000u},   {"ulNumSectors", p.ulNumSectors, 1024},
        {"usNumPins", p.usNumPins, 130},           {"usSupply1", p.usSupply1, 190},
        {"usSupply2", p.usSupply2, 800},           {"usSupply3", p.usSupply3, 170},
        {"ulHostWord20", p.ulHostWord20, 0},       {"ulEraseTimeout", p.ulEraseTimeout, 30000},
        {"ulProgTimeout", p.ulProgTimeout, 750},   {"ulHostWord2C", p.ulHostWord2C, 3},
        {"ulBBMarkOffset", p.ulBBMarkOffset, 0x8000}, {"ulAccessFlags", p.ulAccessFlags, 1},
        {"ulResetFlags", p.ulResetFlags, 0},       {"ulOptionFlags", p.ulOptionFlags, 0},
    };
    for (const Value& v : values) EXPECT_EQ(v.got, v.expected) << v.name;
    for (uint32_t w : p.ulHostWords40) EXPECT_EQ(w, 0u);
    // The adapter ID only has to be set; its exact value is not held here.
    EXPECT_NE(p.ulAdapterId, 0u);
}

TEST(DevDefCompiled, NandParamsValues) {
    const StdNandParamsPins& n = CompiledNandParams();
    struct Value {
        const char* name;
        uint32_t got, expected;
    };
    // The pin numbers 0xBB, 0xBC, 0xBD, 8 and 10 must also turn up in the pin table, where the
    // next test expects them as type 1 entries.
    const Value values[] = {
        {"ulDevBlocks", n.ulDevBlocks, 1024}, {"ulImgBlocks", n.ulImgBlocks, 1024},
        {"ulPagesPerBlk", n.ulPagesPerBlk, 64}, {"ulBlkBadMax", n.ulBlkBadMax, 20},
        {"ulPageSize", n.ulPageSize, 2048}, {"ulSpareSize", n.ulSpareSize, 64},
        {"ulAleStyle", n.ulAleStyle, 2}, {"ulReadTimeout", n.ulReadTimeout, 30},
        {"ulResetTimeout", n.ulResetTimeout, 500}, {"ulPinWE", n.ulPinWE, 10},
        {"ulPinOE", n.ulPinOE, 0xBB}, {"ulPinALE", n.ulPinALE, 0xBC},
        {"ulPinCLE", n.ulPinCLE, 0xBD}, {"ulPinCE", n.ulPinCE, 8},
        {"ulPinSE", n.ulPinSE, 0}, {"ulBlockOffset", n.ulBlockOffset, 0},
        {"ucWaitStates", n.ucWaitStates, 0},
    };
    for (const Value& v : values) EXPECT_EQ(v.got, v.expected) << v.name;
    EXPECT_EQ(n.pszBBTypeParm, nullptr) << "null: the parameter \"Bad block handling type\"";
}

TEST(DevDefCompiled, PinTable) {
    const DEVICE_DEFINITION& d = CompiledDeviceDef();
    // Fatal, because the loops below index the table up to 129 without another check.
    ASSERT_EQ(d.ulNumDevPins, 130u);
    struct Pin {
        uint32_t index, pin, type;
    };
    // Keyed by table index, since a pin number can occur twice: entries 4 and 114 share pin 0x01,
    // entries 14 and 125 share pin 0x03.
    const Pin connected[] = {
        {2, 0xBB, 1},    {3, 0xBD, 1},    {4, 0x01, 0xA},  {114, 0x01, 0xA}, {5, 0x08, 1},
        {6, 0x0A, 1},    {12, 0x0C, 1},   {13, 0xBC, 1},   {14, 0x03, 0xB},  {125, 0x03, 0xB},
        {110, 0x20, 4},  {111, 0x21, 4},  {112, 0x22, 4},  {104, 0x23, 4},   {126, 0x24, 4},
        {105, 0x25, 4},  {115, 0x26, 4},  {107, 0x27, 4},
    };
    std::vector<bool> seen(130, false);
    for (const Pin& p : connected) {
        EXPECT_EQ(d.pDevPins[p.index].ulPin, p.pin) << p.index;
        EXPECT_EQ(d.pDevPins[p.index].ulPinType, p.type) << p.index;
        seen[p.index] = true;
    }
    unsigned unconnected = 0;
    for (uint32_t i = 0; i < 130; ++i) {
        if (seen[i]) continue;
        EXPECT_EQ(d.pDevPins[i].ulPin, 0x1Fu) << i;
        EXPECT_EQ(d.pDevPins[i].ulPinType, 0u) << i;
        ++unconnected;
    }
    // 130 entries less the 18 listed above leave 112. If one index were listed twice in place of
    // another, only 17 slots would be marked and the count would be 113.
    EXPECT_EQ(unconnected, 112u);
}

// With 0x21000 bytes per block, block 0 ends at 0x20FFF, and block 1023 runs from 1023 * 0x21000 =
// 0x083DF000 to the last byte below ulDevSize. End addresses are inclusive.
TEST(DevDefCompiled, SectorsAreByteAddressesOfTheFirstAndLastBlock) {
    const DEVICE_DEFINITION& d = CompiledDeviceDef();
    ASSERT_EQ(d.ulNumDevSectors, 2u);
    EXPECT_EQ(d.pDevSectors[0].ulStartAddr, 0x00000000u);
    EXPECT_EQ(d.pDevSectors[0].ulEndAddr, 0x00020FFFu);
    EXPECT_EQ(d.pDevSectors[1].ulStartAddr, 0x083DF000u);
    EXPECT_EQ(d.pDevSectors[1].ulEndAddr, 0x083FFFFFu);
    EXPECT_EQ(d.pDieInfo, nullptr);
    EXPECT_EQ(d.pOtpInfo, nullptr);
    ASSERT_GE(d.Id.ucNumBytes, 2);
    EXPECT_EQ(d.Id.aucBytes[0], 0x2C);
    EXPECT_EQ(d.Id.aucBytes[1], 0xA1);
}

// Every definition the simulator can build a device from is consistent in itself.
TEST(DevDefAll, GeometryIdAndSectorsAgree) {
    // A further definition is checked only once its address is added to this list.
    const DEVICE_DEFINITION* defs[] = {&sim::CompiledDefinition(), &sim::TestDefinitionX16(), &sim::TestDefinitionBig()};
    for (const DEVICE_DEFINITION* d : defs) {
        SCOPED_TRACE(d->pszName);
        const DEVPARMS& p = *d->pDevParms;
        const StdNandParamsPins& n = *d->pNandParams;
        const uint32_t wordBytes = DevWordBytes(p);
        // Page and spare sizes count bus words, so the product is scaled to bytes: 64 * (2048 +
        // 64) * 1 = 135168 for the compiled device, 64 * (512 + 16) * 2 = 67584 for the 16-bit
        // one.
        const uint32_t blockBytes = n.ulPagesPerBlk * (n.ulPageSize + n.ulSpareSize) * wordBytes;
        EXPECT_TRUE(p.ucDataWidth == 8 || p.ucDataWidth == 16);
        // Widened to 64 bits before multiplying, so a product of 4 GiB or more fails the
        // comparison instead of wrapping to a 32-bit value that might match.
        EXPECT_EQ(uint64_t(p.ulDevSize), uint64_t(n.ulDevBlocks) * blockBytes);
        EXPECT_EQ(p.ulNumSectors, n.ulDevBlocks);
        EXPECT_EQ(p.usNumPins, d->ulNumDevPins);
        EXPECT_LE(n.ulImgBlocks, n.ulDevBlocks);
        EXPECT_LE(n.ulAleStyle, 7u);
        ASSERT_GE(d->Id.ucNumBytes, 2);
        ASSERT_LE(d->Id.ucNumBytes, sizeof d->Id.aucBytes);
        EXPECT_EQ(d->Id.aucBytes[0], p.usManufId);
        EXPECT_EQ(d->Id.aucBytes[1], p.usDeviceId);
        for (uint32_t s = 0; s < d->ulNumDevSectors; ++s) {
            const DEVSECTORS& sec = d->pDevSectors[s];
            EXPECT_EQ(sec.ulStartAddr % blockBytes, 0u) << s;
            // The inclusive end needs the + 1: 0x20FFF - 0 + 1 = 0x21000. With the alignment check
            // above, a record covers exactly one whole block.
            EXPECT_EQ(sec.ulEndAddr - sec.ulStartAddr + 1, blockBytes) << s;
            EXPECT_LT(sec.ulEndAddr, p.ulDevSize) << s;
        }
        const NAND_TIMINGS& t = d->Timings;
        for (uint32_t v : {t.ulReadBusyNs, t.ulProgBusyNs, t.ulEraseBusyNs, t.ulResetBusyNs, t.ulWriteCycleNs,
                           t.ulReadCycleNs, t.ulWeToBusyNs})
            EXPECT_GT(v, 0u);
        // Strict comparisons: equal busy times fail as well. The reset time has no place in this
        // order and only has to be nonzero.
        EXPECT_LT(t.ulReadBusyNs, t.ulProgBusyNs);
        EXPECT_LT(t.ulProgBusyNs, t.ulEraseBusyNs);
    }
}

TEST(DevDefX16, SixteenBitGeometryAndWordAddresses) {
    const DEVICE_DEFINITION& d = sim::TestDefinitionX16();
    EXPECT_EQ(d.pDevParms->ucDataWidth, 16);
    EXPECT_EQ(d.pNandParams->ulPageSize, 512u);
    EXPECT_EQ(d.pNandParams->ulSpareSize, 16u);
    EXPECT_EQ(d.pDevParms->ulBBMarkOffset & 0x8000, 0u) << "mark offset by the bus-width default";
    // Sector records are bytes; bus-word code halves them on a 16-bit device.
    const DEVSECTORS& last = d.pDevSectors[1];
    // Block 2047 starts at 2047 * 64 * 528 = 69172224 words, which the record holds as 138344448
    // bytes. The next line converts back and must arrive at the record's value.
    EXPECT_EQ(SectorAddrToWords(*d.pDevParms, last.ulStartAddr), 2047u * 64 * 528);
    EXPECT_EQ(SectorAddrFromWords(*d.pDevParms, 2047u * 64 * 528), last.ulStartAddr);
    EXPECT_EQ(SectorAddrToWords(CompiledDevParms(), 0x083DF000u), 0x083DF000u) << "8-bit: words are bytes";
}

class AlgoCreateTest : public hwtest::HwTest {};

TEST_F(AlgoCreateTest, CreatesThePoolPlacedObjectOverTheCompiledRecords) {
    KVAlgorithm* algo = AlgoCreate();
    ASSERT_NE(algo, nullptr);
    // SetUp has made sure the count was 0, so this one block is the object's own.
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    EXPECT_EQ(algo->GetDevParms(), CompiledDeviceDef().pDevParms);
    EXPECT_EQ(algo->GetDevPins(), CompiledDeviceDef().pDevPins);
    auto* flash = static_cast<FlashAlg*>(algo);
    EXPECT_EQ(flash->GetDevSectors(), CompiledDeviceDef().pDevSectors);
    // The count agrees with ulNumSectors in DEVPARMS, not with ulNumDevSectors. It must not serve
    // as the bound for walking the GetDevSectors table, where only indices 0 and 1 exist.
    EXPECT_EQ(flash->GetNumSectors(), 1024u) << "although only two sector records exist";
    // Gives the pool block back; a block still out would fail the SetUp of the next fixture test.
    KVAlgorithm::AlgorithmDestruct(algo);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

// Die switching rewrites the expected device ID in DEVPARMS; the definition's ID bytes, which
// the simulated device is built from, stay as compiled.
TEST_F(AlgoCreateTest, DevParmsAreWritableAndTheIdBytesStay) {
    DEVPARMS* parms = CompiledDeviceDef().pDevParms;
    const uint16_t before = parms->usDeviceId;
    parms->usDeviceId = 0xB1;
    EXPECT_EQ(CompiledDevParms().usDeviceId, 0xB1);
    EXPECT_EQ(CompiledDeviceDef().Id.aucBytes[1], 0xA1);
    // The record outlives this test: left at 0xB1 it would fail the tests that expect 0xA1 if they
    // ran later in the same process. The checks above are not fatal, so this line is reached even
    // when they fail.
    parms->usDeviceId = before;
}

TEST_F(AlgoCreateTest, FullPoolWithoutHostGivesNull) {
    // Takes the whole pool as one block, which leaves nothing for the allocation inside
    // AlgoCreate.
    void* all = LM_Phapi::AlignedBufGet(LM_Phapi::kPoolBytes);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(AlgoCreate(), nullptr);
    // Without a host the error is printed and control returns, which is how AlgoCreate gets to
    // hand back null. The line number is part of the expected text.
    EXPECT_NE(platform::DebugText().find("Error at LM_Phapi line 145: unable to alloc "), std::string::npos);
    LM_Phapi::AlignedBufFree(all);
}

} // namespace
