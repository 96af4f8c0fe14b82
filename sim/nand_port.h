// The lines between the FPGA engine and the device in one socket: command and address latch
// cycles, data cycles, chip enable and the ready/busy line. The engine drives a socket only
// through this; the simulated NAND device answers it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

class NandPort {
public:
    virtual ~NandPort() = default;
    virtual bool Present() const = 0;             // a device sits in the socket
    virtual void ChipEnable(bool on) = 0;
    virtual void Command(uint8_t cmd) = 0;        // a cycle with CLE high
    virtual void Address(uint8_t addr) = 0;       // a cycle with ALE high
    virtual void DataWrite(uint16_t word) = 0;    // one bus word (8-bit bus: the low byte)
    virtual uint16_t DataRead() = 0;              // one bus word
    virtual bool Ready() = 0;                     // the R/B line: false while busy

    // n data cycles in a row (a page moved by the state machine): the same as n single cycles;
    // a device may do it in one step.
    virtual void DataWriteBlock(const uint16_t* words, size_t n) {
        for (size_t i = 0; i < n; ++i) DataWrite(words[i]);
    }
    virtual void DataReadBlock(uint16_t* words, size_t n) {
        for (size_t i = 0; i < n; ++i) words[i] = DataRead();
    }
};

} // namespace sim
