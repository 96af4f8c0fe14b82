// The engine's gang port and its single-socket port stream page data straight through a
// simulated device's page register once a data phase has begun. Whatever breaks into the phase
// (a chip enable, a command, the faults, the end of the page) must give what the device's own
// checked cycles give: each case drives four devices through the engine and a twin of each
// through its plain NandPort cycles, and compares every word read back, the device contents
// and the protocol slips.
#include <gtest/gtest.h>

#include <functional>

#include "platform/clock.h"
#include "sim/fpga_engine.h"
#include "sim/nand_device.h"

using platform::BusRead16;
using platform::BusWrite16;
using platform::BusWrite32;

namespace {

constexpr unsigned kSockets = 4;
// DUT-specific mode: the engine's own latches, bus-control bits 0-3 deselect a socket.
constexpr uint32_t kCle = 0x10;
constexpr uint32_t kAle = 0x20;

std::vector<uint8_t> PageOf(const sim::NandGeometry& g, unsigned socket) {
    std::vector<uint8_t> p(g.PageBytes());
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + socket * 61 + 3);
    return p;
}

class FpgaStream : public ::testing::TestWithParam<sim::NandGeometry> {
public:   // the interruption table drives the fixture
    void SetUp() override { Fresh(); }
    // New devices and twins, every socket selected.
    void Fresh() {
        const sim::NandGeometry g = GetParam();
        m_ctl = m_deselected = 0;
        for (unsigned s = 0; s < kSockets; ++s) {
            dev[s] = std::make_unique<sim::NandDevice>(g);
            twin[s] = std::make_unique<sim::NandDevice>(g);
            engine.SocketAttach(s, dev[s].get());
        }
        engine.BusWidthSet(8 * g.bus_bytes);
        engine.BusAttach();
        BusWrite16(sim::FpgaRegAddr(sim::FpgaEngine::kRegMode), sim::FpgaEngine::kModeDutSpecific);
        BusCtl(0);
    }
    void TearDown() override { platform::BusAttach(nullptr); }

    const sim::NandGeometry& G() const { return dev[0]->Geometry(); }
    void BusCtl(uint32_t latches) {
        m_ctl = latches;
        BusWrite32(sim::FpgaRegAddr(sim::FpgaEngine::kRegBusCtl), m_ctl | m_deselected);
    }
    // Socket s deselected or selected again, at the engine and at its twin.
    void Select(unsigned s, bool on) {
        m_deselected = on ? m_deselected & ~(1u << s) : m_deselected | (1u << s);
        BusCtl(m_ctl);
        twin[s]->ChipEnable(on);
    }
    bool Selected(unsigned s) const { return !(m_deselected & (1u << s)); }

    void Command(uint8_t cmd) {
        BusCtl(kCle);
        BusWrite16(sim::kGangSktPort, cmd);
        BusCtl(0);
        for (unsigned s = 0; s < kSockets; ++s)
            if (Selected(s)) twin[s]->Command(cmd);
    }
    void Address(uint32_t col, uint32_t row) {
        std::vector<uint8_t> bytes;
        for (uint32_t k = 0; k < G().col_cycles; ++k) bytes.push_back(uint8_t(col >> (8 * k)));
        for (uint32_t k = 0; k < G().row_cycles; ++k) bytes.push_back(uint8_t(row >> (8 * k)));
        BusCtl(kAle);
        for (uint8_t b : bytes) BusWrite16(sim::kGangSktPort, b);
        BusCtl(0);
        for (unsigned s = 0; s < kSockets; ++s)
            if (Selected(s))
                for (uint8_t b : bytes) twin[s]->Address(b);
    }
    void WaitReady() { platform::SimTimeAdvance(5'000'000); }

    // One gang data read: every selected socket's read-back register against its twin's word.
    void ReadWordAndCompare(uint32_t k) {
        std::array<uint16_t, kSockets> want{};
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!Selected(s)) continue;
            const uint16_t w = twin[s]->DataRead();
            want[s] = G().bus_bytes == 1 ? uint16_t(0xFF00 | (w & 0xFF)) : w;
        }
        BusWrite16(sim::kCompareDataReg, want[0]);
        const uint16_t mismatch = BusRead16(sim::kGangSktPort);
        for (unsigned s = 0; s < kSockets; ++s) {
            if (!Selected(s)) continue;
            SCOPED_TRACE(::testing::Message() << "word " << k << " socket " << s);
            EXPECT_EQ(BusRead16(sim::FpgaRegAddr(sim::FpgaEngine::kRegReadBack0 + s)), want[s]);
            EXPECT_EQ(bool(mismatch & (1u << s)), want[s] != want[0]);
        }
    }
    // One read on the single-socket port of socket `single` against its twin's word; the
    // other sockets take no cycle.
    void ReadSingleAndCompare(uint32_t k, unsigned single) {
        uint16_t want = 0xFFFF;
        if (Selected(single) && twin[single]->Present()) {
            const uint16_t w = twin[single]->DataRead();
            want = G().bus_bytes == 1 ? uint16_t(0xFF00 | (w & 0xFF)) : w;
        }
        SCOPED_TRACE(::testing::Message() << "word " << k << " socket " << single);
        EXPECT_EQ(BusRead16(sim::kSingleSktPort), want);
    }
    void SingleSocketSet(unsigned single) {
        BusWrite16(sim::FpgaRegAddr(sim::FpgaEngine::kRegDutMask), uint16_t(0xF000 | (single << 8)));
    }
    void WriteWord(uint16_t w) {
        BusWrite16(sim::kGangSktPort, w);
        const uint16_t bus = G().bus_bytes == 1 ? uint16_t(w & 0xFF) : w;
        for (unsigned s = 0; s < kSockets; ++s)
            if (Selected(s)) twin[s]->DataWrite(bus);
    }
    void ExpectSameAsTwins(uint32_t row) {
        for (unsigned s = 0; s < kSockets; ++s) {
            SCOPED_TRACE(::testing::Message() << "socket " << s);
            EXPECT_EQ(dev[s]->PageGet(row), twin[s]->PageGet(row));
            EXPECT_EQ(dev[s]->Violations().size(), twin[s]->Violations().size());
        }
    }

    sim::FpgaEngine engine{sim::kFpgaStandard};
    std::unique_ptr<sim::NandDevice> dev[kSockets], twin[kSockets];
    uint32_t m_ctl = 0;
    uint32_t m_deselected = 0;
};

// What breaks into the data phase at word `at` of the page.
struct Interruption {
    const char* name;
    std::function<void(FpgaStream&)> run;
};

const std::vector<Interruption>& Interruptions() {
    static const std::vector<Interruption> k = {
        {"nothing", [](FpgaStream&) {}},
        {"socket 1 deselected for three words", [](FpgaStream& t) { t.Select(1, false); }},
        {"status read, then 0x00 resumes", [](FpgaStream& t) {
             t.Command(0x70);
             t.ReadWordAndCompare(~0u);
             t.Command(0x00);
         }},
        {"socket 2 emptied", [](FpgaStream& t) {
             sim::NandFaults f;
             f.empty = true;
             t.dev[2]->FaultsSet(f);
             t.twin[2]->FaultsSet(f);
         }},
        {"cycle time charged from here", [](FpgaStream& t) {
             for (unsigned s = 0; s < kSockets; ++s) {
                 t.dev[s]->CycleTimeCharge(true);
                 t.twin[s]->CycleTimeCharge(true);
             }
         }},
    };
    return k;
}

// Runs a data phase of the page plus three words for every interruption at every place: `begin`
// opens the phase on fresh devices, `word` is one data cycle; the interruption runs before word
// `at`, and a socket it deselected is selected again three words later.
void EachInterruptedPhase(FpgaStream& t, const std::function<void()>& begin,
                          const std::function<void(uint32_t k)>& word) {
    const uint32_t words = t.G().PageWords();
    for (const Interruption& in : Interruptions()) {
        SCOPED_TRACE(in.name);
        for (uint32_t at : {0u, 1u, words / 2, words - 1}) {
            SCOPED_TRACE(::testing::Message() << "at word " << at);
            t.Fresh();
            begin();
            for (uint32_t k = 0; k < words + 3; ++k) {
                if (k == at) in.run(t);
                if (k == at + 3 && !t.Selected(1)) t.Select(1, true);
                word(k);
            }
        }
    }
}

TEST_P(FpgaStream, ReadsBrokenIntoGiveWhatCheckedCyclesGive) {
    const uint32_t row = 5;
    auto begin = [&] {
        for (unsigned s = 0; s < kSockets; ++s) {
            dev[s]->PagePreload(row, PageOf(G(), s).data());
            twin[s]->PagePreload(row, PageOf(G(), s).data());
        }
        Command(0x00);
        Address(0, row);
        Command(0x30);
        WaitReady();
    };
    // Past the end of the page the devices drive all ones.
    EachInterruptedPhase(*this, begin, [&](uint32_t k) {
        ReadWordAndCompare(k);
        if (k + 1 == G().PageWords() + 3) ExpectSameAsTwins(row);
    });
}

// The read-back path reads one socket's page through the single-socket port; socket 1 is the
// one the interruptions deselect, socket 2 the one they empty.
TEST_P(FpgaStream, SingleSocketReadsBrokenIntoGiveWhatCheckedCyclesGive) {
    const uint32_t row = 6;
    for (unsigned single : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "single-socket reads of socket " << single);
        auto begin = [&] {
            SingleSocketSet(single);
            for (unsigned s = 0; s < kSockets; ++s) {
                dev[s]->PagePreload(row, PageOf(G(), s).data());
                twin[s]->PagePreload(row, PageOf(G(), s).data());
            }
            Command(0x00);
            Address(0, row);
            Command(0x30);
            WaitReady();
        };
        EachInterruptedPhase(*this, begin, [&](uint32_t k) {
            ReadSingleAndCompare(k, single);
            if (k + 1 == G().PageWords() + 3) ExpectSameAsTwins(row);
        });
    }
}

TEST_P(FpgaStream, ProgramDataBrokenIntoLandsAsCheckedCyclesLand) {
    const uint32_t row = 9;
    const std::vector<uint8_t> page = PageOf(G(), 0);
    auto begin = [&] {
        Command(0x80);
        Address(0, row);
    };
    // Beyond the page the devices refuse the words and say so once.
    EachInterruptedPhase(*this, begin, [&](uint32_t k) {
        WriteWord(G().bus_bytes == 1 ? page[k % page.size()] : uint16_t(page[(2 * k) % page.size()] | (k << 8)));
        if (k + 1 < G().PageWords() + 3) return;
        Command(0x10);
        WaitReady();
        ExpectSameAsTwins(row);
    });
}

INSTANTIATE_TEST_SUITE_P(Shapes, FpgaStream,
                         ::testing::Values(sim::NandGeometryTiny(), sim::NandGeometryX16()),
                         [](const auto& info) { return info.param.name; });

} // namespace
