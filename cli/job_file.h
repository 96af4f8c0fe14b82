// A programming job as the operator writes it: a TOML file naming the device, what sits in each
// socket, the operator's parameters by their exact names, the image and the operations in order.
//
//   name = "skip over four sockets"          # optional, shown in the report
//   device = "compiled"                      # a device of sim::SimDevices; the module runs as built for it
//   engine = "accelerated rev 6"             # FPGA build (optional)
//   operations = ["Erase", "Program", "Verify", "Read"]
//   window_blocks = 4                        # image blocks per window (0: one window)
//   stop_at_failure = 0                      # the host stops at the n-th failure report (0: never)
//   keep_failed_sockets = false              # true: a failed socket stays on for later operations
//   read_socket = 0                          # the socket a Read is taken from (default: the first
//                                            # socket still on when the Read begins)
//   [parameters]                             # numeric parameters, exact names
//   "Bad block handling type" = 1
//   [text_parameters]                        # text parameters, exact names
//   [image]                                  # one of: file = "x.bin", blocks = N, bytes = N
//   blocks = 8
//   seed = 1                                 # pattern seed of a generated image
//   [[sockets]]                              # when none is listed, four clean devices
//   socket = 0                               # socket index 0..3 (the event log shows it as 4 - index)
//   present = true
//   bad_blocks = [3, 17]                     # or bad_block_count = 5 with bad_block_seed = 7
//   dump = "start.bin"                       # raw dump the device starts from
//   [sockets.faults]                         # fault knobs by name (sim::NandFaultKnobs)
//   erase_fail = [9]
//
// Every field is checked before anything runs; an error names the field and the problem.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/fpga_engine.h"
#include "sim/job.h"
#include "sim/nand_device.h"
#include "sim/nand_geometry.h"

namespace cli {

struct SocketPlan {
    // false: no device, and the host leaves the socket off (a socket the job does not list,
    // when it lists any). A device missing from a socket the host uses is the fault "empty".
    bool present = true;
    std::vector<uint32_t> bad_blocks;       // factory bad blocks listed in the job
    uint32_t bad_block_count = 0;           // or this many drawn from bad_block_seed
    uint32_t bad_block_seed = 1;
    sim::NandFaults faults;                 // from the fault knobs, taken once as the job gives them
    std::string dump;                       // path, resolved against the job's folder
};

struct ImageSource {
    std::string file;                       // path, resolved against the job's folder
    uint64_t bytes = 0;                     // generated image size (blocks sets it in whole blocks)
    uint32_t seed = 1;
    std::vector<uint32_t> blank_pages;      // generated image pages left all 0xFF, main and spare
    bool Given() const { return !file.empty() || bytes != 0; }
};

struct JobFile {
    std::string name;
    std::string device = "compiled";
    sim::NandGeometry geometry = sim::NandGeometryCompiled();
    sim::FpgaBuild engine = sim::kFpgaAccelRev6;
    std::array<SocketPlan, 4> sockets;
    std::map<std::string, uint32_t> params;
    std::map<std::string, std::string> text_params;
    ImageSource image;
    sim::JobPlan plan;
    unsigned stop_at_failure = 0;
    int read_socket = -1;                   // -1: the first socket still on when the Read begins
};

// An error in a job: the field (a path such as "sockets[1].bad_blocks[2]") and the problem.
struct JobError {
    std::string field;
    std::string problem;
    std::string Text() const { return field.empty() ? problem : field + ": " + problem; }
};

// Parses a job's text. base_dir resolves the relative paths it names. False and *error on the
// first problem found.
bool JobFileParse(const std::string& text, const std::string& base_dir, JobFile* job, JobError* error);
// Reads and parses a job file.
bool JobFileLoad(const std::string& path, JobFile* job, JobError* error);

// Blocks drawn for a socket's bad_block_count: distinct, ascending, never block 0, replayable
// from the seed.
std::vector<uint32_t> BadBlocksDraw(uint32_t count, uint32_t seed, uint32_t device_blocks);

// Image bytes of a generated image: a replayable pattern from the seed. Given the page layout,
// each page's spare area is left erased (0xFF), as an image without its own spare data is: random
// spare bytes would carry bad-block marks, which the module rightly refuses to write. The pages
// of blank_pages (page indices within the image) are left all 0xFF, as an image's unused pages are.
std::vector<uint8_t> ImageGenerate(uint64_t bytes, uint32_t seed, uint32_t main_bytes = 0,
                                   uint32_t spare_bytes = 0, const std::vector<uint32_t>& blank_pages = {});

} // namespace cli
