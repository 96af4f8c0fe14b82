// Shared by the two halves of the FPGA driver (NANDAPI.cpp, NANDAPI_SM.cpp): this module's file
// name for its error reports, the lazily set-up board layer, and event-log formatting. Errors go
// through the board layer's report (LmRaise with no host of its own): under a host the call does
// not come back; without one the error is printed and the caller goes on, so callers return right
// after it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "algorithm/ProgAPI.h"
#include "lm_codes.h"

class LM_Phapi;

namespace nandapi {

constexpr const char* kFile = "NANDAPI";

LM_Phapi& Phapi();

template <typename... Args>
void EvtLogPrintf(FlashProgAPI* api, const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    api->EvtLogPost(text);
}

} // namespace nandapi
