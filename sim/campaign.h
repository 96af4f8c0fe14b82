// The fault campaign: many seeded jobs on the simulated programmer, each with random factory bad
// blocks and injected faults, with the scheme's example parameters or a random parameter set of
// its family (valid, on a limit, or one the rules do not allow), on blank devices or on devices
// that hold an earlier job's image. Each job is checked after the run independently of the
// module's own verdict and of its translation:
//   - a socket the job reports as passed holds, on its simulated device, every image block the
//     job's parameters give as data, where the family's placement rules put it for that socket's
//     bad blocks (the placement model of scheme_examples.h), no bad block holds image data, and on
//     a blank start nothing else was programmed; a socket the rules say cannot hold its data
//     (data past its partition or the device, two image blocks on one block, no data at all)
//     does not pass;
//   - a socket with a fault that must fail it (empty, wrong ID, stuck busy, more bad blocks than
//     allowed, a program or erase failure that happened, bit flips above the allowance on a page
//     it verified) is not reported as passed;
//   - a set the rules allow is not refused, and a job with bad blocks alone does not end in an
//     error while a socket can hold its data;
//   - after destroy the host's allocations and the object pool are empty, and no event-log line
//     is longer than the host's limit.
// Sweeps fail the k-th host allocation, the k-th object-pool block, stop at the n-th failure
// report and at the n-th stop check, for a fixed job per scheme. Every job has a seed that
// replays it alone (CampaignJobReplay).
#pragma once
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

struct CampaignOptions {
    uint64_t seed = 1;
    unsigned jobs = 24;                 // random fault jobs
    unsigned first_job = 0;             // index of the first job (to split a campaign)
    std::vector<uint32_t> schemes;      // empty: every registered scheme with an example job
    bool param_sets = true;             // random parameter sets besides the examples
    bool reprogram = true;              // jobs on devices holding an earlier job's image
    bool alloc_sweep = true;            // the k-th MemAlloc and the k-th pool block fail
    bool stop_sweep = true;             // stop at the n-th failure report and stop check
    unsigned stop_check_points = 8;     // stop checks tried per scheme (0: every one)
    bool accelerated_sweeps = false;    // the allocation sweep on the page state machine's engine
    // Empty sockets among the random faults: a switched-on socket with no device reads all ones
    // on the gang port and in the state machine's compare, so it must fail its ID check.
    bool empty_sockets = true;
    std::ostream* progress = nullptr;   // one line per finding as it happens
};

struct CampaignFinding {
    uint64_t seed;          // replays the job (CampaignJobReplay), 0 for a sweep run
    std::string job;        // what the job was
    std::string what;       // what went wrong
};

struct CampaignFigures {
    unsigned jobs = 0;
    unsigned faults_injected = 0;
    unsigned empty_sockets = 0;                  // of the faults: a used socket with no device
    unsigned sockets_failed_as_they_should = 0;
    unsigned sockets_passed = 0;
    unsigned sockets_failed_without_fault = 0;   // informational: stops, None over bad blocks
    unsigned silent_corruptions = 0;             // must be 0
    unsigned faults_not_reported = 0;            // must be 0
    unsigned leaks = 0;                          // host memory or pool blocks left: must be 0
    unsigned overlong_lines = 0;                 // must be 0
    unsigned jobs_ended_by_error = 0;            // informational
    unsigned param_sets[4] = {};                 // jobs by ParamSetKind: example, valid, boundary, invalid
    unsigned sets_refused = 0;                   // informational: refused at Initialize
    unsigned reprogram_jobs = 0;                 // started from an earlier job's devices
};

struct CampaignReport {
    CampaignFigures figures;
    std::vector<CampaignFinding> findings;
    std::vector<uint32_t> schemes_without_example;
    uint64_t seed = 0;
    bool Clean() const { return findings.empty(); }
};

// Runs the campaign. Deterministic for the same options and module.
CampaignReport CampaignRun(const CampaignOptions& options);
// Runs the one job a finding's seed names; the report holds that job alone.
// emptySockets as the campaign that drew it (CampaignOptions::empty_sockets).
CampaignReport CampaignJobReplay(uint64_t jobSeed, bool emptySockets = true);
// One job built by hand rather than drawn: the scheme, its parameters, the image size and each
// socket's factory bad blocks (no other fault), judged as the campaign judges a drawn job.
struct CampaignCase {
    uint32_t scheme = 0;
    std::vector<std::pair<std::string, uint32_t>> params;
    uint32_t image_blocks = 0;
    std::array<std::vector<uint32_t>, 4> bad_blocks;
    bool reprogram = false;     // start from an earlier job's image (another image seed)
    bool verify = true;
    bool allowed = false;       // the rules allow the set: refusing it is a finding
    uint64_t seed = 1;          // the image; also the finding's replay seed
};
CampaignReport CampaignCaseRun(const CampaignCase& c);
// The seed of job index within a campaign of seed.
uint64_t CampaignJobSeed(uint64_t seed, unsigned index);
// The figures, the findings with their replay seeds, and the campaign seed.
void CampaignReportPrint(const CampaignReport& report, std::ostream& out);
// For a command line: runs, prints, returns 0 when clean, 1 otherwise.
int CampaignMain(const CampaignOptions& options, std::ostream& out);

} // namespace sim
