// The controller's debug channel: formatted text for development, never for the operator.
// Here the text is kept in memory (tests read it back) and echoed to standard error when the
// environment variable NANDALG_DEBUG is set.
#pragma once
#include <string>

namespace platform {

void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPuts(const char* text);

// Everything printed since the last DebugClear.
std::string DebugText();
void DebugClear();

} // namespace platform
