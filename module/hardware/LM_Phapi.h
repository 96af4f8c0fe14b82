// The module's link to the controller board: the host object, the board type, the FPGA's
// control registers, the chip select's wait states, and the object pool from which the
// algorithm object, the FPGA driver and the bad-block scheme are placed.
#pragma once
#include <cstdint>

#include "algorithm/AlgorithmTypes.h"
#include "algorithm/ProgAPI.h"

constexpr uint32_t kErrPoolExhausted = 0x1F;

class LM_Phapi {
public:
    // The object pool: last in, first out, over a static buffer.
    static constexpr unsigned kPoolBytes = 14336;
    static constexpr unsigned kPoolBlocksMax = 14;

    static void LMRegisterAPI(FlashProgAPI* api);
    static FlashProgAPI* RegisteredAPI() { return m_flashapi_p; }

    static void* AlignedBufGet(unsigned size);
    static void AlignedBufFree(void* p);
    // Blocks handed out and not yet released.
    static unsigned AlignedBufCount();

    // Reports an error to the host; without a host object, prints it on the debug channel and
    // returns to the caller.
    static void ExceptionThrow(unsigned code, unsigned short line, const char* file, const char* text);

    // Lazy set-up of the board link; every user runs it first while m_initialized is 0.
    void Initialize();
    // Bits 12-15 of the DUT-mask register as a 4-bit mask: bit i set = socket index i active.
    uint32_t ActiveDUTMaskGet();

    static uint8_t m_initialized;

private:
    static FlashProgAPI* m_flashapi_p;
};

extern LM_Phapi theLM_Phapi;

// Forwards an error to the host's error report; callers treat it as not returning.
extern "C" void ExcErrorMsg(unsigned code, unsigned short line, const char* file, const char* text);
