// Numbers as jobs, fault knobs and the command line write them: decimal, or hexadecimal after
// 0x or 0X. A leading zero is still decimal ("010" is ten, never octal); no sign, no blanks, no
// other prefix. One rule for every number text the simulator and nandalg read.
#pragma once
#include <cstdint>
#include <string_view>

namespace sim {

// False for text that is not a number by the rule above, or whose value passes max.
bool NumberParse(std::string_view text, uint64_t max, uint64_t* out);
bool NumberParse(std::string_view text, uint32_t* out);

} // namespace sim
