// The MTK image fuzz corpus (tests/fuzz/corpus_mtk) replayed through the harness of
// tests/fuzz/mtk_image_fuzz.cpp under the sanitizers, and a short seeded mutation run over it:
// bit flips, byte sets, 16- and 32-bit edge values and splices of two kept inputs, a fixed number
// of iterations from a fixed seed, so every run of the tests fuzzes the same inputs. A failing
// mutation prints its input in hex, to be kept in the corpus once the module is mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/mtk_image_fuzz.h"
#include "sim/rng.h"

namespace {

namespace fs = std::filesystem;

const char* const kCorpus = "tests/fuzz/corpus_mtk";

struct Kept {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Kept> Corpus() {
    std::vector<Kept> out;
    for (const auto& e : fs::directory_iterator(kCorpus)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out.push_back({e.path().filename().string(),
                       std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::sort(out.begin(), out.end(), [](const Kept& a, const Kept& b) { return a.name < b.name; });
    return out;
}

std::string Hex(const std::vector<uint8_t>& v) {
    std::string s;
    char b[3];
    for (uint8_t x : v) {
        std::snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

bool Starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool Has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// What a valid input's name promises, read back from its leading bytes (the layout of
// mtk_image_fuzz.h): the scheme, the page shape, the bus and the FMD version.
std::string NameMismatch(const std::string& name, const std::vector<uint8_t>& in) {
    if (in.size() < 9) return "shorter than the fixed fields";
    const unsigned scheme = in[0] % 3, geo = in[1], bus = (geo >> 4) & 3;
    const bool x16 = bus == 1 || bus == 2;
    const struct {
        const char* word;
        bool named, holds;
    } rules[] = {
        {"file_trans (0x63)", Has(name, "file_trans"), scheme == 0},
        {"fdm45 (0x9D)", Has(name, "fdm45"), scheme == 1},
        {"wct (0xB2)", Has(name, "wct"), scheme == 2},
        {"small pages", Has(name, "small"), (geo & 1) != 0},
        {"eight pages a block", Has(name, "8pages"), (geo & 2) != 0},
        {"a 16-bit bus", Has(name, "x16"), x16},
        {"2048-word pages", Has(name, "2048words"), bus == 2 && (geo & 1) == 0},
        {"FMD5", Has(name, "fmd5"), scheme == 2 && (in[6] & 1) != 0},
        {"Feature set 1", Has(name, "feature1"), scheme == 1 && in[4] == 1},
    };
    for (const auto& r : rules)
        if (r.named && !r.holds) return std::string("named for ") + r.word + " but is not";
    if (!Has(name, "file_trans") && !Has(name, "fdm45") && !Has(name, "wct")) return "names no scheme";
    if (!Has(name, "x16") && x16) return "a 16-bit bus its name does not say";
    return {};
}

// Every kept input runs clean; the valid images (valid_*) are what their names say, go through
// Initialize and the power-up and have every image page served; the former crashers (crash_*)
// are refused or served cleanly. No kept input is empty by accident.
TEST(MtkImageCorpus, EveryKeptInputRunsClean) {
    const std::vector<Kept> corpus = Corpus();
    ASSERT_GE(corpus.size(), 10u) << "run from the source tree";
    unsigned valid = 0, schemes[3] = {};
    for (const Kept& k : corpus) {
        SCOPED_TRACE(k.name);
        mtk_fuzz::Tally t;
        EXPECT_EQ(mtk_fuzz::RunOne(k.bytes.data(), k.bytes.size(), t), "");
        if (k.bytes.empty()) {
            EXPECT_TRUE(Starts(k.name, "crash_empty")) << "an empty input is kept only as such";
        }
        if (!Starts(k.name, "valid_")) {
            EXPECT_TRUE(Starts(k.name, "crash_")) << "kept inputs are valid_* or crash_*";
            continue;
        }
        ++valid;
        EXPECT_EQ(NameMismatch(k.name, k.bytes), "");
        ++schemes[k.bytes.empty() ? 0 : k.bytes[0] % 3];
        EXPECT_EQ(t.refusedAtInitialize, 0u);
        EXPECT_EQ(t.refusedAtPowerUp, 0u);
        EXPECT_GE(t.pagesServed, 1u);
    }
    EXPECT_GE(valid, 10u);
    for (unsigned n : schemes) EXPECT_GE(n, 3u) << "every scheme has valid images";
}

// One mutation of `in`: a flip of one bit, a byte set to an edge or a random value, an edge
// value over 2 or 4 bytes, or a splice (in's head, other's tail).
void Mutate(sim::SeededRng& rng, std::vector<uint8_t>& in, const std::vector<uint8_t>& other) {
    static const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x07, 0x08, 0x10, 0x7F, 0x80, 0xFE, 0xFF};
    static const uint32_t kWords[] = {0, 1, 0xFF, 0x100, 0x3FF, 0x400, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                      0xFFFFFFFF, 244, 256, 0x500, 2048, 2112};
    if (in.empty()) in.push_back(0);
    const uint32_t at = rng.Below(uint32_t(in.size()));
    switch (rng.Below(6)) {
    case 0: in[at] ^= uint8_t(1u << rng.Below(8)); break;
    case 1: in[at] = kBytes[rng.Below(sizeof kBytes)]; break;
    case 2: in[at] = uint8_t(rng()); break;
    case 3:
    case 4: {
        const uint32_t w = kWords[rng.Below(sizeof kWords / sizeof kWords[0])];
        const unsigned n = rng.Below(2) == 0 ? 2 : 4;
        for (unsigned i = 0; i < n && at + i < in.size(); ++i) in[at + i] = uint8_t(w >> (8 * i));
        break;
    }
    default: {
        if (other.empty()) break;
        const uint32_t from = rng.Below(uint32_t(other.size()));
        in.resize(at);
        in.insert(in.end(), other.begin() + from, other.end());
        break;
    }
    }
}

TEST(MtkImageCorpus, SeededMutationRunsClean) {
    const std::vector<Kept> corpus = Corpus();
    ASSERT_FALSE(corpus.empty()) << "run from the source tree";
#if defined(__powerpc__)
    constexpr unsigned kIterations = 400;   // under qemu
#else
    constexpr unsigned kIterations = 3000;
#endif
    sim::SeededRng rng(0x4D544B46u);
    mtk_fuzz::Tally t;
    unsigned failures = 0;
    for (unsigned it = 0; it < kIterations && failures < 5; ++it) {
        std::vector<uint8_t> in = corpus[rng.Below(uint32_t(corpus.size()))].bytes;
        const std::vector<uint8_t>& other = corpus[rng.Below(uint32_t(corpus.size()))].bytes;
        const unsigned n = 1 + rng.Below(4);
        for (unsigned m = 0; m < n; ++m) Mutate(rng, in, other);
        const std::string why = mtk_fuzz::RunOne(in.data(), in.size(), t);
        if (why.empty()) continue;
        ++failures;
        ADD_FAILURE() << "iteration " << it << ": " << why << "\ninput: " << Hex(in);
    }
    // The mutations reach past Initialize, not only into its refusals.
    EXPECT_GT(t.pagesServed, kIterations / 10);
}

} // namespace
