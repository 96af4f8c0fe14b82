// A structural check of a job's TOML text before the TOML library sees it. The library as
// packaged trips its own assertions (an abort in a checked build, undefined behaviour where the
// assertions compile to assumptions) on some malformed inputs: a table header without a name
// ("[=]"), a list closed by a brace, a date followed by a space or a T and something that is not
// a time, a bare key outside A-Z a-z 0-9 _ -. The check walks the text once, the way the grammar
// does (keys, values, strings, comments, the nesting of lists and inline tables), and refuses
// what no valid TOML holds, naming line and column; whatever passes is left to the library.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

struct TomlGuardError {
    size_t line = 0;        // 1-based
    size_t column = 0;      // 1-based, in bytes
    std::string problem;
};

// True when the text is safe to hand to the TOML library; else false and *error.
bool TomlGuardCheck(std::string_view text, TomlGuardError* error);

} // namespace cli
