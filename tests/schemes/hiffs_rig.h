// A whole job on the simulated programmer for the reserve-and-table schemes: a named device,
// four sockets with their own factory bad blocks, an image of random main bytes (and a few spare
// bytes away from the mark), and the check of every socket's device against the rules' model
// (sim/scheme_model_hiffs.h): each programmed logical block's pages where the model puts them,
// byte for byte, and nothing programmed anywhere else.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/programmer.h"
#include "sim/scheme_model_hiffs.h"

namespace hiffs_test {

using BadLists = std::array<std::vector<uint32_t>, 4>;

struct Rig {
    sim::NandGeometry g;
    std::unique_ptr<sim::Programmer> prog;
    std::vector<uint8_t> image;
    sim::hiffs::Input in;
    BadLists bad;
    uint32_t image_blocks = 0;

    Rig(const char* device, uint32_t id, uint32_t imageBlocks, const std::map<std::string, uint32_t>& params,
        uint32_t seed = 0x9E3779B9u) {
        EXPECT_TRUE(sim::NandGeometryByName(device, &g)) << device;
        prog = std::make_unique<sim::Programmer>(g);
        prog->host().ParamSet("Bad block handling type", id);
        for (const auto& [n, v] : params) prog->host().ParamSet(n, v);
        image.assign(size_t(imageBlocks) * g.pages_per_block * g.PageBytes(), 0xFF);
        uint32_t x = seed;
        auto next = [&] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return uint8_t(x >> 24);
        };
        for (size_t at = 0; at < image.size(); at += g.PageBytes()) {
            for (uint32_t k = 0; k < g.MainBytes(); ++k) image[at + k] = next();
            for (uint32_t k = 4; k < 8 && k < g.SpareBytes(); ++k) image[at + g.MainBytes() + k] = next();
        }
        prog->host().ImageSet(image);
        in.g = &g;
        in.image = &image;
        in.image_blocks = g.blocks;   // a job's scheme is built for the whole device
        image_blocks = imageBlocks;
        in.params = params;
        if (auto it = params.find("BB: max allowed"); it != params.end()) in.bad_max = it->second;
    }
    void Bad(const BadLists& b) {
        bad = b;
        for (unsigned s = 0; s < 4; ++s) {
            sim::NandFaults f;
            f.bad_blocks.insert(b[s].begin(), b[s].end());
            prog->FaultsSet(s, f);
        }
    }
    sim::JobResult Run(uint32_t windowBlocks = 0, bool verify = true) {
        sim::JobPlan job;
        job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram};
        if (verify) job.ops.push_back(sim::JobOp::kVerify);
        job.window_blocks = windowBlocks;
        return prog->JobRun(job);
    }
    // The device of socket s against the model; "" when it holds what the rules ask.
    std::string Check(unsigned s, const sim::hiffs::Socket& m) {
        sim::NandDevice& dev = prog->Device(s);
        std::set<uint32_t> rows;
        for (const auto& [logical, phys] : m.blocks) {
            if (logical >= image_blocks) continue;   // past the image: never programmed
            if (phys >= g.blocks) return "logical " + std::to_string(logical) + " past the device";
            for (uint32_t p = 0; p < g.pages_per_block; ++p) {
                const uint32_t row = dev.Row(uint32_t(phys), p);
                rows.insert(row);
                std::vector<uint8_t> want = m.page(logical, p);
                // The bus carries image byte 2k as bits 15-8 of a word; the device keeps words low
                // byte first.
                if (g.bus_bytes == 2)
                    for (size_t k = 0; k + 1 < want.size(); k += 2) std::swap(want[k], want[k + 1]);
                bool erased = true;
                for (uint8_t b : want) erased = erased && b == 0xFF;
                if (erased && dev.PageErased(row)) continue;
                const std::vector<uint8_t> got = dev.PageGet(row);
                if (got != want) {
                    size_t at = 0;
                    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
                    return "logical " + std::to_string(logical) + " page " + std::to_string(p) + " in block " +
                           std::to_string(phys) + " differs from byte " + std::to_string(at);
                }
            }
        }
        for (uint32_t row : dev.ProgrammedRows())
            if (rows.count(row) == 0)
                return "row " + std::to_string(row) + " (block " + std::to_string(row / g.pages_per_block) +
                       ") programmed outside the model";
        return "";
    }
    bool HasLine(const std::string& line) const {
        const auto& log = prog->host().EventLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

} // namespace hiffs_test
