// The boot-area and first-block list rules; see scheme_model_boot.h.
#include "sim/scheme_model_boot.h"

#include <algorithm>
#include <cstring>

#include "ecc/hamming_posxor.h"

namespace sim {

namespace {

bool Listed(const std::vector<uint32_t>& bad, uint32_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

void Le(std::vector<uint8_t>& p, size_t at, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

std::optional<std::pair<uint32_t, uint32_t>> ModelPanArea(uint32_t pageWords, uint32_t pagesPerBlock) {
    if (pageWords == 512 && pagesPerBlock == 32) return std::make_pair(1024u, 32u);
    if (pageWords == 2048 && pagesPerBlock == 64) return std::make_pair(512u, 32u);
    if (pageWords == 4096 && pagesPerBlock == 64) return std::make_pair(256u, 16u);
    return std::nullopt;
}

std::optional<std::vector<uint32_t>> ModelPanMap(uint32_t N, uint32_t R, const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> map(N - R);
    uint32_t next = N;   // the good blocks below N, from the top
    for (uint32_t j = 0; j < N - R; ++j) {
        map[j] = j;
        if (!Listed(bad, j)) continue;
        do {
            if (next == 0) return std::nullopt;
            --next;
        } while (Listed(bad, next));
        if (next < N - R) return std::nullopt;
        map[j] = next;
    }
    return map;
}

std::vector<std::pair<uint32_t, uint32_t>> ModelFsPairs(uint32_t start, const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint64_t next = start;
    for (uint32_t b : sorted) {
        while (Listed(sorted, uint32_t(next))) ++next;
        out.push_back({b, uint32_t(next)});
        ++next;
    }
    return out;
}

std::vector<uint8_t> ModelFsMapPage(const std::vector<uint8_t>& imagePage,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& pairs, bool highFirst) {
    std::vector<uint8_t> p(imagePage.size(), 0xFF);
    std::copy_n(imagePage.begin(), 8, p.begin());
    auto put16 = [&](size_t at, uint32_t v) {
        p[at + (highFirst ? 1 : 0)] = uint8_t(v);
        p[at + (highFirst ? 0 : 1)] = uint8_t(v >> 8);
    };
    for (size_t i = 0; i < pairs.size(); ++i) {
        put16(8 + 4 * i, pairs[i].first & 0xFFFF);
        put16(10 + 4 * i, pairs[i].second & 0xFFFF);
    }
    return p;
}

std::vector<uint8_t> ModelModeListPage(bool mode5, const std::vector<uint32_t>& bad, uint32_t bytes) {
    std::vector<uint8_t> p(bytes, 0xFF);
    const char* text = mode5 ? "NAND002GMODE5" : "NAND128MMODE4";
    std::memcpy(p.data(), text, 13);
    p[13] = 0x00;
    const size_t n = bad.size(), at = mode5 ? 20 : 19;
    Le(p, 16, n + 1, mode5 ? 2 : 1);
    p[mode5 ? 18 : 17] = 0x00;
    p[mode5 ? 19 : 18] = 0x00;
    for (size_t i = 0; i < n; ++i) Le(p, at + 2 * i, bad[i] & 0xFFFF, 2);
    return p;
}

uint32_t ModelCrcHcc(const uint8_t* data, size_t n) {
    uint32_t r = 1;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) {
            const uint32_t bit = (data[i] >> k) & 1u;
            r = ((r ^ bit) & 1u) ? (r >> 1) ^ 0x84088000u : r >> 1;
        }
    return r;
}

uint32_t ModelCrcPalm(const uint8_t* data, size_t n) {
    uint32_t r = ~(uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]);
    for (size_t i = 4; i < n; ++i)
        for (int k = 7; k >= 0; --k) {
            const bool top = (r & 0x80000000u) != 0;
            r = (r << 1) | ((data[i] >> k) & 1u);
            if (top) r ^= 0x04C11DB7u;
        }
    return ~r;
}

std::vector<uint8_t> ModelHccInfoPage(const std::vector<uint32_t>& bad, uint32_t bytes) {
    std::vector<uint8_t> p(bytes, 0xFF);
    const uint8_t head[4] = {0x42, 0x23, 0x1A, 0xBB}, sign[4] = {0x53, 0x74, 0x98, 0x78};
    std::copy_n(head, 4, p.begin());
    Le(p, 8, bad.size(), 2);
    for (size_t i = 0; i < bad.size(); ++i) Le(p, 10 + 2 * i, bad[i] & 0xFFFF, 2);
    Le(p, 4, ModelCrcHcc(p.data() + 8, 2040), 4);
    ecc::CalculateECC_SpareArea(p.data() + 2052, p.data(), 2048);
    std::copy_n(sign, 4, p.begin() + 2056);
    return p;
}

std::vector<uint8_t> ModelPalmTablePage(const std::vector<uint32_t>& bad, uint32_t mainBytes, uint32_t spareBytes) {
    std::vector<uint8_t> p(size_t(mainBytes) + spareBytes, 0xFF);
    const uint8_t head[4] = {0xCE, 0xFA, 0xAD, 0xBA}, tail[4] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::copy_n(head, 4, p.begin());
    Le(p, 4, bad.size(), 4);
    for (size_t i = 0; i < bad.size(); ++i) Le(p, 8 + 4 * i, bad[i] & 0xFFFF, 4);
    std::copy_n(tail, 4, p.begin() + long(8 + 4 * bad.size()));
    Le(p, mainBytes + (mainBytes == 2048 ? 1 : 0), ModelCrcPalm(p.data(), mainBytes), 4);
    return p;
}

} // namespace sim
