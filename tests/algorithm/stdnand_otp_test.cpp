// OTP areas of the standard NAND algorithm on four simulated devices with an OTP area: blank
// check, program, verify and read of a fresh and of a programmed area, selection by the window
// and the host, failures with their addresses, the window's bounds and the way out of OTP mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/rng.h"
#include "stdnand_bench.h"

namespace stdnand_test {
namespace {

// A block is 64 pages of 2048 + 64 = 2112 words, or 135168 in all. The OTP data therefore starts
// at 405504 and the second sector at 406016.
constexpr uint32_t kBlockWords = 64 * 2112;
// Sectors 0-2 are image blocks; 3 and 4 are the OTP data behind them.
constexpr uint32_t kOtp0 = 3 * kBlockWords, kOtp0Words = 512;
constexpr uint32_t kOtp1 = kOtp0 + kOtp0Words, kOtp1Words = 256;
// Image sector 3 maps to block 0 page 1 and sector 4 to block 0 page 2. The failure addresses
// expected below follow from this: block << 12 | page gives 1 and 2.
const NAND_OTP_SECTOR kOtpSectors[] = {{3, 0, 1, 0}, {4, 0, 2, 16}};

// Adds an OTP description to the bench and, since BenchDef holds only two sectors, a sector table
// of its own. Both are members because the algorithm is given pointers to them and is destroyed
// only in TearDown.
class Otp : public StdNandBench {
protected:
    void SetUp() override {
        StdNandBench::SetUp();
        otp.ulNumOtpSectors = 2;
        otp.ucOtpEntryCmdCnt = 1;
        otp.ucOtpEntryCmds[0] = 0x29;
        otp.ucOtpFlags = 0x3;
        otp.ucOtpExitCmd = 0x30;
        otp.ucOtpProgCmd = 0x10;
        otp.pOtpSectors = kOtpSectors;
        sectors[0] = {0, kBlockWords - 1};
        sectors[1] = {kBlockWords, 2 * kBlockWords - 1};
        sectors[2] = {2 * kBlockWords, 3 * kBlockWords - 1};
        sectors[3] = {kOtp0, kOtp0 + kOtp0Words - 1};
        sectors[4] = {kOtp1, kOtp1 + kOtp1Words - 1};
        def.parms.ulNumSectors = 5;
        def.nand.ulDevBlocks = 32;
        // Three image blocks against five sectors: sectors 3 and 4 lie behind the image proper and
        // are reached only through the OTP operations.
        def.nand.ulImgBlocks = 3;
        def.nand.ulBlkBadMax = 4;
    }
    // Does by hand what DevicesInsert and Create do, because both the geometry and the algorithm
    // need the OTP description. Ready then finds devices and algorithm in place and only runs
    // Initialize; PowerUp follows so that operations can start.
    std::optional<sim::HostError> Up(std::vector<sim::NandFaults> faults = {}) {
        geometry = sim::NandGeometryFrom(def.parms, def.nand, nullptr, nullptr, &otp);
        engine.BusWidthSet(def.parms.ucDataWidth);
        engine.AdapterLatchPinsSet(def.nand.ulPinCLE, def.nand.ulPinALE);
        // Sockets the caller did not mention get a faultless entry, so faults[s] is valid for all
        // four.
        faults.resize(4);
        for (unsigned s = 0; s < 4; ++s) {
            devices[s] = std::make_unique<sim::NandDevice>(geometry, faults[s]);
            ports[s] = std::make_unique<RecordingPort>(devices[s].get());
            engine.SocketAttach(s, ports[s].get());
        }
        engine.BusAttach();
        alg = StdNand::CreateObj(&def.parms, def.pins, sectors, &def.nand, &otp, 0, 0, 0, 0, 0, false);
        // Reported as an error value because gtest's ASSERT macros cannot be used in a function
        // that returns something.
        if (alg == nullptr) return sim::HostError(0, 0, "test", "no pool");
        alg->ProgApiPtrSet(&host);
        if (auto e = Ready()) return e;
        return Run([this] { alg->PowerUp(); });
    }
    // The image: three blocks and the two OTP sectors, random but replayable.
    std::vector<uint8_t> Image(uint32_t seed) const {
        std::vector<uint8_t> image(kOtp1 + kOtp1Words, 0xFF);
        sim::SeededRng rng(seed);
        // The three image blocks in front stay 0xFF and only the OTP data is random. The same seed
        // gives the same bytes again.
        for (uint32_t i = kOtp0; i < image.size(); ++i) image[i] = uint8_t(rng());
        return image;
    }
    // The second pointer is the last byte, not one past it, so the image must not be empty. The
    // window points into the caller's vector, which has to outlive the operation.
    ImagePageInfo Window(std::vector<uint8_t>& image, uint32_t first = 0, uint32_t count = 5) {
        return ImagePageInfo{image.data(), image.data() + image.size() - 1, 0, first, count};
    }
    // Returns the operation's own result, or -1 when a host error ended it; lastError then holds
    // the details. BlankCheckOTP takes no window, so for that operation the image arguments have
    // no effect.
    int Op(int which, std::vector<uint8_t>& image, uint32_t first = 0, uint32_t count = 5) {
        ImagePageInfo info = Window(image, first, count);
        int r = -1;
        lastError = Run([&] {
            switch (which) {
            case 0: r = alg->ReadOTP(info); break;
            case 1: r = alg->VerifyOTP(info); break;
            case 2: r = alg->ProgramOTP(info); break;
            default: r = alg->BlankCheckOTP(); break;
            }
        });
        return lastError ? -1 : r;
    }
    std::vector<sim::FailureReport> FailuresOf(AlgorithmTypes::DEV_OP_E op) const {
        std::vector<sim::FailureReport> out;
        for (const auto& f : host.Failures())
            if (f.op == op) out.push_back(f);
        return out;
    }
    // Checked after failed operations too: a device left in OTP mode would apply later main-array
    // commands to the OTP area.
    void NoneInOtpMode() {
        for (unsigned s = 0; s < 4; ++s) EXPECT_FALSE(devices[s]->InOtpMode()) << "socket " << s;
    }

    NAND_OTP_Info otp{};
    DEVSECTORS sectors[5] = {};
    std::optional<sim::HostError> lastError;
};

// These values must match the switch in Op, where kBlankOtp is reached through the default branch.
enum { kRead = 0, kVerify = 1, kProgram = 2, kBlankOtp = 3 };

TEST_F(Otp, FreshAreaIsBlankAndReadsErased) {
    ASSERT_EQ(ErrorText(Up()), "none");
    std::vector<uint8_t> image = Image(1);
    host.DebugClear();
    EXPECT_EQ(Op(kBlankOtp, image), 0);
    EXPECT_TRUE(host.Failures().empty());
    const std::string dbg = host.DebugText();
    EXPECT_NE(dbg.find("StdNand::BlankCheckOTP()\n"), std::string::npos);
    EXPECT_NE(dbg.find("StdNand::BlankCheck()  BlankCheck OTP pages finished\n"), std::string::npos);
    NoneInOtpMode();

    // Remembers how many delays were logged so that only those of the read are counted. Two
    // sectors are read, yet the 50000 wait may appear once.
    const size_t delays = host.Delays().size();
    EXPECT_EQ(Op(kRead, image), 0);
    // The image held random bytes before the read, so finding 0xFF throughout shows that the data
    // came from the devices.
    for (uint32_t i = kOtp0; i < image.size(); ++i) ASSERT_EQ(image[i], 0xFF) << i;
    unsigned long1 = 0;
    for (size_t i = delays; i < host.Delays().size(); ++i)
        long1 += host.Delays()[i].which == 1 && host.Delays()[i].count == 50000;
    EXPECT_EQ(long1, 1u) << "the long wait only for the first entry";
    EXPECT_NE(host.DebugText().find("StdNand::ReadOTP() sector #1\n"), std::string::npos);
    NoneInOtpMode();
}

TEST_F(Otp, ProgramThenVerifyReadAndBlankCheck) {
    ASSERT_EQ(ErrorText(Up()), "none");
    std::vector<uint8_t> image = Image(7);
    EXPECT_EQ(Op(kProgram, image), 0);
    EXPECT_TRUE(host.Failures().empty());
    NoneInOtpMode();
    for (unsigned s = 0; s < 4; ++s) {
        // Page 1 of block 0 exists in both areas. If OTP mode had not been entered, the data would
        // have landed in this main-array page.
        EXPECT_TRUE(devices[s]->PageErased(devices[s]->Row(0, 1))) << "the main array is untouched";
        // The message calls front(), which is valid only on a non-empty list; gtest evaluates it
        // only when the check fails.
        EXPECT_TRUE(devices[s]->Violations().empty()) << devices[s]->Violations().front();
    }
    EXPECT_EQ(Op(kVerify, image), 0);
    EXPECT_TRUE(host.Failures().empty());

    std::vector<uint8_t> back(image.size(), 0x00);
    EXPECT_EQ(Op(kRead, back), 0);
    // Compared from kOtp0 on, because ReadOTP fills only the OTP part of the image.
    EXPECT_TRUE(std::equal(image.begin() + kOtp0, image.end(), back.begin() + kOtp0));

    // A programmed area is no longer blank: reported at block 0 page 1, the first entry's page.
    host.StopAtFailure(1);
    EXPECT_EQ(Op(kBlankOtp, image), 3);
    auto fails = FailuresOf(AlgorithmTypes::BLANK_CHECK);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0xF);
    EXPECT_EQ(fails[0].address, (0u << 12) | 1u);
    EXPECT_EQ(fails[0].expected, 0xFFFF);
    NoneInOtpMode();

    // A wrong byte of the second sector fails verify at its page; a stop is 11.
    host.FailuresClear();
    // The image is altered, not the device, so the reported expected value is the changed byte.
    image[kOtp1 + 10] ^= 0x01;
    EXPECT_EQ(Op(kVerify, image), 11);
    fails = FailuresOf(AlgorithmTypes::VERIFY);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].address, 2u) << "block 0 page 2: the address stays block and page";
    EXPECT_EQ(fails[0].expected, image[kOtp1 + 10]);
    NoneInOtpMode();
}

TEST_F(Otp, FailedProgramIsNotSuccess) {
    sim::NandFaults wp;
    wp.write_protect = true;
    ASSERT_EQ(ErrorText(Up({{}, wp})), "none");
    host.FailuresClear();
    std::vector<uint8_t> image = Image(3);
    host.StopAtFailure(1);
    // Result 6 is a stop during programming. Only socket 1 is write-protected, hence mask 1 << 1 =
    // 0x2, and it already fails on the first sector's page.
    EXPECT_EQ(Op(kProgram, image), 6);
    const auto fails = FailuresOf(AlgorithmTypes::PROGRAM);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0x2);
    EXPECT_EQ(fails[0].address, 1u);
    NoneInOtpMode();
}

TEST_F(Otp, SelectionByWindowAndHost) {
    ASSERT_EQ(ErrorText(Up()), "none");
    std::vector<uint8_t> image = Image(5);
    // A window of blocks 0-3 holds sector 3 only: sector 4 is left alone.
    EXPECT_EQ(Op(kProgram, image, 0, 4), 0);
    std::vector<uint8_t> back(image.size(), 0x00);
    EXPECT_EQ(Op(kRead, back), 0);
    EXPECT_TRUE(std::equal(image.begin() + kOtp0, image.begin() + kOtp1, back.begin() + kOtp0));
    for (uint32_t i = kOtp1; i < back.size(); ++i) ASSERT_EQ(back[i], 0xFF) << i;

    // Sector 3 deselected: its blank check is left out unless forced.
    host.BlockFlagPreset(1, 3, false);
    // Passes although sector 3 is programmed, because that sector is skipped and sector 4 is still
    // erased.
    EXPECT_EQ(Op(kBlankOtp, image), 0);
    EXPECT_TRUE(host.Failures().empty());
    alg->m_bForceOTPBlankCheck = true;
    // Forcing brings sector 3 back into the check. No stop at failure is set here, so the result
    // stays 0 and the mismatch shows only in the failure reports.
    EXPECT_EQ(Op(kBlankOtp, image), 0);
    EXPECT_FALSE(FailuresOf(AlgorithmTypes::BLANK_CHECK).empty());
}

TEST_F(Otp, DataNeverOutsideTheWindow) {
    ASSERT_EQ(ErrorText(Up()), "none");
    std::vector<uint8_t> image = Image(9);
    // Cuts the image to 100 of the second sector's 256 bytes. The read must end in an error
    // instead of writing past the buffer, and Op turns that error into -1.
    image.resize(kOtp1 + 100);   // the second sector's data runs past the window's end
    EXPECT_EQ(Op(kRead, image), -1);
    EXPECT_EQ(ErrorText(lastError).substr(0, 12), "0x228 stdnan");
    EXPECT_NE(lastError->text.find("OTP sector 4 lies outside the image window"), std::string::npos);
}

TEST_F(Otp, BlankCheckRunsTheOtpPartAfterTheMainPart) {
    ASSERT_EQ(ErrorText(Up()), "none");
    std::vector<uint8_t> image = Image(11);
    EXPECT_EQ(Op(kProgram, image), 0);
    int r = -1;
    host.StopAtFailure(1);
    ASSERT_EQ(ErrorText(Run([&] { r = alg->BlankCheck(); })), "none");
    // The main array is still erased and passes, so the stop with result 3 comes from the OTP
    // part; the last failure is at the first entry's page, address 1.
    EXPECT_EQ(r, 3);
    ASSERT_FALSE(host.Failures().empty());
    EXPECT_EQ(host.Failures().back().address, 1u);
}

} // namespace
} // namespace stdnand_test
