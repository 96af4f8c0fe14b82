// A minimal socket driver for device tests: the cycles a controller sends for the basic
// sequences, with the clock advanced while waiting for ready.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "sim/nand_device.h"

namespace simtest {

struct Driver {
    sim::NandDevice& dev;

    const sim::NandGeometry& G() const { return dev.Geometry(); }
    void Addr(uint32_t col, uint32_t row, bool withCol = true) {
        if (withCol)
            for (uint32_t i = 0; i < G().col_cycles; ++i) dev.Address(uint8_t(col >> (8 * i)));
        for (uint32_t i = 0; i < G().row_cycles; ++i) dev.Address(uint8_t(row >> (8 * i)));
    }
    // Waits for ready in 1 us steps; false after limit_us.
    bool WaitReady(uint64_t limit_us = 100000) {
        for (uint64_t i = 0; i < limit_us; ++i) {
            if (dev.Ready()) return true;
            platform::SimTimeAdvance(1000);
        }
        return dev.Ready();
    }
    uint8_t StatusRead() {
        dev.Command(0x70);
        return uint8_t(dev.DataRead());
    }
    std::vector<uint16_t> ReadId(unsigned n) {
        dev.Command(0x90);
        dev.Address(0x00);
        std::vector<uint16_t> id;
        for (unsigned i = 0; i < n; ++i) id.push_back(dev.DataRead());
        return id;
    }
    // Reads words from col of row (large page: 0x00 addr 0x30; small page: pointer command).
    std::vector<uint16_t> Read(uint32_t row, uint32_t col, uint32_t words, uint8_t cmd = 0x00) {
        dev.Command(cmd);
        Addr(col, row);
        if (G().large_page) dev.Command(0x30);
        WaitReady();
        std::vector<uint16_t> out(words);
        for (auto& w : out) w = dev.DataRead();
        return out;
    }
    std::vector<uint8_t> ReadPageBytes(uint32_t row) {
        auto words = Read(row, 0, G().PageWords());
        return Bytes(words);
    }
    std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words) const {
        std::vector<uint8_t> out;
        for (uint16_t w : words) {
            out.push_back(uint8_t(w));
            if (G().bus_bytes == 2) out.push_back(uint8_t(w >> 8));
        }
        return out;
    }
    // Programs words at col of row; returns the status after ready.
    uint8_t Program(uint32_t row, uint32_t col, const std::vector<uint16_t>& words) {
        dev.Command(0x80);
        Addr(col, row);
        for (uint16_t w : words) dev.DataWrite(w);
        dev.Command(0x10);
        WaitReady();
        return StatusRead();
    }
    uint8_t ProgramBytes(uint32_t row, const std::vector<uint8_t>& bytes) {
        std::vector<uint16_t> words;
        for (size_t i = 0; i < bytes.size(); i += G().bus_bytes)
            words.push_back(G().bus_bytes == 2 ? uint16_t(bytes[i] | (bytes[i + 1] << 8)) : bytes[i]);
        return Program(row, 0, words);
    }
    uint8_t Erase(uint32_t block) {
        dev.Command(0x60);
        Addr(0, block * G().pages_per_block, false);
        dev.Command(0xD0);
        WaitReady();
        return StatusRead();
    }
    void Reset() {
        dev.Command(0xFF);
        WaitReady();
    }
};

} // namespace simtest
