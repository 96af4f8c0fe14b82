// The relocation rules written from the rules and not from the module: the replacement
// fixpoint iteration (downward from the reserve end, upward from the reserve start), the "NR"
// table page bytes and the Lexmark table fields in the three byte orders. The scheme tests and
// the campaign's relocation model (scheme_model_reloc.cpp) share them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace reloc_model {

// The downward fixpoint of one entry: n = k + 1, r = T - n, m = listed blocks in [r, T), stop
// when T - n - m == r. Empty when the iteration would reach block 0 or below.
inline std::optional<uint32_t> DownOne(const std::vector<uint32_t>& bad, uint32_t T, uint32_t n) {
    int64_t r = int64_t(T) - n;
    for (int guard = 0; guard < 100000; ++guard) {
        if (r < 1) return std::nullopt;
        const int64_t m = std::count_if(bad.begin(), bad.end(), [&](uint32_t b) { return b >= r && b < T; });
        if (int64_t(T) - n - m == r) return uint32_t(r);
        r = int64_t(T) - n - m;
    }
    return std::nullopt;
}
// Upward: r = S + n - 1, m = listed blocks in [S, r], stop when S + n - 1 + m == r.
inline std::optional<uint32_t> UpOne(const std::vector<uint32_t>& bad, uint32_t S, uint32_t n, uint32_t dev) {
    int64_t r = int64_t(S) + n - 1;
    for (int guard = 0; guard < 100000; ++guard) {
        const int64_t m = std::count_if(bad.begin(), bad.end(), [&](uint32_t b) { return b >= S && b <= r; });
        if (int64_t(S) + n - 1 + m == r) return r < dev ? std::optional<uint32_t>(uint32_t(r)) : std::nullopt;
        r = int64_t(S) + n - 1 + m;
    }
    return std::nullopt;
}

// Replacement of every listed block (bad sorted ascending); empty when any has none.
inline std::optional<std::vector<uint32_t>> Replacements(std::vector<uint32_t> bad, uint32_t T, uint32_t S,
                                                         bool down, uint32_t dev) {
    std::sort(bad.begin(), bad.end());
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < bad.size(); ++k) {
        const auto r = down ? DownOne(bad, T, k + 1) : UpOne(bad, S, k + 1, dev);
        if (!r) return std::nullopt;
        out.push_back(*r);
    }
    return out;
}

// Physical block of a logical block on a socket with those replacements.
inline uint32_t Phys(const std::vector<uint32_t>& bad, const std::vector<uint32_t>& repl, uint32_t logical) {
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < sorted.size(); ++k)
        if (sorted[k] == logical) return repl[k];
    return logical;
}

// The first 4 + 4R bytes of an "NR" table page.
inline std::vector<uint8_t> NrHead(std::vector<uint32_t> bad, const std::vector<uint32_t>& repl, uint32_t R,
                                   uint32_t T, bool wide) {
    std::sort(bad.begin(), bad.end());
    std::vector<uint8_t> out(4 + 4 * R, 0xFF);
    auto put = [&](size_t at, uint32_t v) {
        out[at + (wide ? 1 : 0)] = uint8_t(v);
        out[at + (wide ? 0 : 1)] = uint8_t(v >> 8);
    };
    out[0] = 'N';
    out[1] = 'R';
    if (wide) std::swap(out[0], out[1]);
    put(2, uint32_t(bad.size()));
    for (size_t k = 0; k < bad.size(); ++k) {
        put(4 + 4 * k, bad[k]);
        put(6 + 4 * k, bad[k] >= T - R ? 0xFFFF : repl[k]);
    }
    return out;
}

// A 32-bit Lexmark field in mode 2 (little-endian), 1 (halves high first, each low byte first)
// or any other (big-endian).
inline std::vector<uint8_t> Lex32(uint32_t v, uint32_t mode) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8), b2 = uint8_t(v >> 16), b3 = uint8_t(v >> 24);
    if (mode == 2) return {b0, b1, b2, b3};
    if (mode == 1) return {b2, b3, b0, b1};
    return {b3, b2, b1, b0};
}

} // namespace reloc_model
