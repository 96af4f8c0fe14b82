#include "platform/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
std::string g_text;
// The kept text is bounded: a long run prints a great deal and only its tail is of interest.
constexpr size_t kKeepMax = 4u << 20;

bool EchoOn() {
    static const bool on = std::getenv("NANDALG_DEBUG") != nullptr;
    return on;
}
} // namespace

void DebugPuts(const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_text.size() > kKeepMax) g_text.erase(0, g_text.size() / 2);
    g_text += text;
    if (EchoOn()) std::fputs(text, stderr);
}

void DebugPrintf(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    DebugPuts(buf);
}

std::string DebugText() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_text;
}

void DebugClear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.clear();
}

} // namespace platform
