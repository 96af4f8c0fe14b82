/*
 * Parses digit by digit into a local value and writes *out only on success, so a failed call
 * leaves the caller's value as it was.
 */
#include "sim/numbers.h"

namespace sim {

bool NumberParse(std::string_view text, uint64_t max, uint64_t* out) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    const uint64_t base = hex ? 16 : 10;
    uint64_t v = 0;
    for (char c : digits) {
        const int d = (c >= '0' && c <= '9') ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // The limit is tested before the multiplication: with max 4294967295 and v at 429496729, a
        // next digit 5 passes and 6 is refused.
        if (d < 0 || v > (max - uint64_t(d)) / base) return false;
        v = v * base + uint64_t(d);
    }
    *out = v;
    return true;
}

bool NumberParse(std::string_view text, uint32_t* out) {
    uint64_t v = 0;
    if (!NumberParse(text, 0xFFFFFFFFu, &v)) return false;
    *out = uint32_t(v);
    return true;
}

} // namespace sim
