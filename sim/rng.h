// The simulator's one seeded generator, splitmix64: the same seed gives the same sequence in
// `nandalg run` (drawn bad blocks, generated images), the fault campaign, the device's random bit
// flips and the tests, on every host and on the 32-bit big-endian controller alike (64-bit
// integer arithmetic only, no library distribution in between). Usable wherever the standard
// library wants a uniform random bit generator.
#pragma once
#include <cstdint>

namespace sim {

class SeededRng {
public:
    using result_type = uint64_t;
    explicit SeededRng(uint64_t seed) : m_state(seed) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT64_MAX; }
    result_type operator()() { return Mix(m_state += kGolden); }
    // A value in 0..n-1 (n > 0); the slight bias of a modulo does not matter for test data.
    uint32_t Below(uint32_t n) { return uint32_t((*this)() % n); }
    // The seed of the index-th member of a family of seed: neighbouring indices give unrelated
    // sequences.
    static uint64_t Derive(uint64_t seed, uint64_t index) { return Mix(seed * kGolden + index + 1); }

private:
    static constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    static uint64_t Mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t m_state;
};

} // namespace sim
