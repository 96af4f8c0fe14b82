// Enumerations shared by the algorithm frame, the host interface and the schemes.
#pragma once
#include <cstdint>

class AlgorithmTypes {
public:
    enum ALGO_TYPE_E {
        ALGO_TYPE_DEFAULT = 1,
        ALGO_TYPE_FLASH = 2,
        ALGO_TYPE_3 = 3,
        ALGO_TYPE_4 = 4,
        ALGO_TYPE_STDNAND = 5,
        ALGO_TYPE_6 = 6,
        ALGO_TYPE_8 = 8,
        ALGO_TYPE_9 = 9,
    };
    enum DEV_OP_E {
        ID_CHECK = 0,
        BLANK_CHECK = 1,
        ERASE = 2,
        PROGRAM = 3,
        VERIFY = 5,
        READ = 6,
        BB_CHECK = 7,
    };
    enum ALG_SUPPORT_QUERY_E {
        ALG_SUPPORT_QUERY_0 = 0,
    };
    enum OSC_FREQ_E {
        OSC_FREQ_DEFAULT = 0,
    };
};

enum PROG_API_TYPE_E {
    PROG_API_DEFAULT = 1,
    PROG_API_FLASH = 2,
};

// Bit 31 of a type word: the object lives in the hardware layer's object pool.
constexpr uint32_t kAlgoTypePoolBit = 0x80000000u;
