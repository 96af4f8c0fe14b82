// Shared by the two halves of the FPGA driver (NANDAPI.cpp, NANDAPI_SM.cpp): the error report
// with this module's file name, the lazily set-up board layer, and event-log formatting.
#pragma once
#include <cstdint>
#include <cstdio>

#include "algorithm/ProgAPI.h"

class LM_Phapi;

namespace nandapi {

constexpr const char* kFile = "NANDAPI";

// Raises an error through the board layer's report (the host's error report; it does not come
// back under a host). Without a host it is printed and the caller goes on, so callers return
// right after it.
void Raise(uint32_t code, unsigned line, const char* text);
LM_Phapi& Phapi();

template <typename... Args>
void EvtLogPrintf(FlashProgAPI* api, const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    api->EvtLogPost(text);
}

} // namespace nandapi
