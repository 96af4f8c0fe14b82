/*
 * Turns a command line into one call of a subcommand function and returns its exit code. Main
 * registers each row of the kSubcommands table with CLI11, and the row's setup function binds its
 * options to a shared Args record. After parsing, Main calls the run function of the subcommand it
 * saw, or RunRun when there was none. The run functions take their settings from Args, print
 * through Io and leave the heavier work to the job, demonstration and campaign code.
 */
#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "bbm/BBSchemeRegister.h"
#include "cli/demo.h"
#include "cli/job_exec.h"
#include "cli/job_file.h"
#include "cli/report.h"
#include "cli/scheme_params.h"
#include "sim/campaign.h"
#include "sim/nand_device.h"
#include "sim/nand_geometry.h"

namespace cli {
namespace {

// One record serves the subcommands together. CLI11 writes into its fields while parsing, so the
// initial values here are what a run gets when an option is left out. That includes a bare
// nandalg, which goes through RunRun with nothing set.
struct Args {
    std::string job;
    std::string out_dir;
    bool no_progress = false;
    std::string dumps = "failed";
    bool no_dumps = false;
    sim::CampaignOptions campaign;
    bool no_sweeps = false;
    std::string params_id;      // schemes --params
};

using SetupFn = void (*)(CLI::App& sub, Args& args);
using RunFn = int (*)(const Args& args, Io& io);

// A new subcommand needs a row in kSubcommands and no change to Main: setup binds its options
// before parsing, run is called after a successful parse. One without options uses NoSetup, since
// Main calls setup without a null check.
struct Subcommand {
    const char* name;
    const char* help;
    SetupFn setup;
    RunFn run;
};

// A scheme ID as the operator writes it: 0x0B, 0B or 11 read as hexadecimal only with the prefix.
bool SchemeIdParse(const std::string& text, uint32_t* id) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Three digits are enough for 255 in decimal and keep v at 0xFFF or less, so it can't overflow
    // before the range check. Leading zeros count, so 0011 is refused. A bare 0x is too short to
    // be a prefix and fails at the x.
    if (digits.empty() || digits.size() > 3) return false;
    uint32_t v = 0;
    for (char c : digits) {
        // -1 marks a character that is no digit in the chosen base. For 0x0B the digits are 0 and
        // 11, giving 0 * 16 + 11 = 11; without the prefix, 0B fails at the B.
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + uint32_t(d);
    }
    if (v > 0xFF) return false;
    *id = v;
    return true;
}

void SchemesSetup(CLI::App& sub, Args& args) {
    sub.add_option("--params", args.params_id,
                   "the parameters the scheme with this ID (0x0B or 11) reads, learnt by running it");
}

int SchemesRun(const Args& args, Io& io) {
    if (args.params_id.empty()) {
        io.out << SchemesText();
        return kExitPassed;
    }
    uint32_t id = 0;
    SchemeParams params;
    std::string why;
    // The order matters: the probe runs only with an ID that parsed. If parsing fails, why is
    // still empty, which picks the message about the text; otherwise the probe's own reason is
    // shown.
    if (!SchemeIdParse(args.params_id, &id) || !SchemeParamsProbe(id, &params, &why)) {
        io.err << "nandalg: schemes --params: " << (why.empty() ? "\"" + args.params_id + "\" is not a scheme ID (0x00 to 0xFF)" : why)
               << "\n";
        return kExitBadInput;
    }
    io.out << SchemeParamsText(id, params);
    return kExitPassed;
}

void NoSetup(CLI::App&, Args&) {}

// The device shapes a job's `device` names.
constexpr const char* kDeviceNames[] = {"compiled", "x16", "smallpage", "4k", "2048blocks", "tiny", "4k128", "small2k", "x16_256w"};

int DevicesRun(const Args&, Io& io) {
    for (const char* name : kDeviceNames) {
        sim::NandGeometry g;
        if (!sim::NandGeometryByName(name, &g)) continue;
        char line[256];
        std::string id;
        for (uint8_t b : g.id) {
            char h[4];
            std::snprintf(h, sizeof h, "%02X", unsigned(b));
            id += (id.empty() ? "" : " ") + std::string(h);
        }
        std::snprintf(line, sizeof line, "%-11s %5u blocks x %3u pages x (%u + %u) bytes, %2u-bit bus, ID %s, dump %llu bytes\n",
                      name, unsigned(g.blocks), unsigned(g.pages_per_block), unsigned(g.MainBytes()),
                      unsigned(g.SpareBytes()), unsigned(g.bus_bytes * 8), id.c_str(),
                      static_cast<unsigned long long>(g.DumpBytes()));
        io.out << line;
    }
    return kExitPassed;
}

int FaultsRun(const Args&, Io& io) {
    for (const auto& k : sim::NandFaultKnobs()) io.out << k.name << "\n    " << k.description << "\n";
    return kExitPassed;
}

void RunSetup(CLI::App& sub, Args& args) {
    sub.add_option("job", args.job, "job file (TOML); none: the built-in demonstration");
    sub.add_option("-o,--out", args.out_dir,
                   "folder for the event log, dumps and report (default for a job: <job name>-out)");
    sub.add_flag("--no-progress", args.no_progress, "no progress display, even on a terminal");
    sub.add_option("--dumps", args.dumps, "raw dumps of which sockets: failed, all or none")
        ->check(CLI::IsMember({"failed", "all", "none"}))
        ->capture_default_str();
    sub.add_flag("--no-dumps", args.no_dumps, "no raw dumps (as --dumps none)");
}

int RunRun(const Args& args, Io& io) {
    RunOptions options;
    options.progress = io.terminal && !args.no_progress ? &io.err : nullptr;
    options.out_dir = args.out_dir;
    // --no-dumps wins over --dumps. The result needs no check, as the option's IsMember test
    // admits the same three names that DumpPolicyByName knows.
    DumpPolicyByName(args.no_dumps ? "none" : args.dumps, &options.dumps);
    if (args.job.empty()) return RunDemo(io.out, io.err, options);
    JobFile job;
    JobError error;
    if (!JobFileLoad(args.job, &job, &error)) {
        io.err << "nandalg: " << args.job << ": " << error.Text() << "\n";
        return kExitBadInput;
    }
    options.job_label = args.job;
    // jobs/a.toml gives a-out, relative to the current folder and not to the job's. So a job from
    // a file has an output folder even without --out.
    if (options.out_dir.empty()) options.out_dir = std::filesystem::path(args.job).stem().string() + "-out";
    return JobExecute(job, options, io.out, io.err);
}

void CampaignSetup(CLI::App& sub, Args& args) {
    sub.add_option("--jobs", args.campaign.jobs, "random fault jobs")->capture_default_str();
    sub.add_option("--seed", args.campaign.seed, "campaign seed; a finding names its own job's seed")->capture_default_str();
    sub.add_flag("--no-sweeps", args.no_sweeps, "the random jobs only: no allocation and stop sweeps per scheme");
}

int CampaignRun(const Args& args, Io& io) {
    sim::CampaignOptions options = args.campaign;
    if (args.no_sweeps) options.alloc_sweep = options.stop_sweep = false;
    // Findings as they happen on a terminal; the figures and every finding come at the end.
    options.progress = io.terminal ? &io.err : nullptr;
    return sim::CampaignMain(options, io.out);
}

constexpr Subcommand kSubcommands[] = {
    {"schemes", "list the registered bad-block schemes (ID, display name), or the parameters one reads",
     SchemesSetup, SchemesRun},
    {"devices", "list the device shapes a job's device can name", NoSetup, DevicesRun},
    {"faults", "list the fault knobs a socket's faults can set, with what each does", NoSetup, FaultsRun},
    {"run", "run a job file on the simulated programmer, or the built-in demonstration", RunSetup, RunRun},
    {"campaign", "seeded fault jobs over every scheme, checked byte by byte; exit 0 when nothing was found",
     CampaignSetup, CampaignRun},
};

} // namespace

std::string SchemesText() {
    std::string text;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* name = nullptr;
        void* id = nullptr;
        auto q = BadBlockMgr::BBQ_Ptrs[i];
        // Each scheme is a query function that answers through a void* slot: the name as a pointer
        // to text, the ID as the slot's own value, which BBSchemeIdFromSlot converts. An entry
        // that is null or refuses either query still gets a line, so a gap in the registry shows.
        if (q == nullptr || !q(BadBlockMgr::BB_QUERY_SCHEME_NAME, &name) || !q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id)) {
            text += "(entry " + std::to_string(i) + " does not answer)\n";
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "0x%02X  %s\n", unsigned(BBSchemeIdFromSlot(id)),
                      name != nullptr ? static_cast<const char*>(name) : "(no name)");
        text += line;
    }
    return text;
}

int Main(const std::vector<std::string>& args, Io io) {
    CLI::App app{"nandalg: runs NAND programming jobs on the simulated programmer", "nandalg"};
    app.set_version_flag("--version", ToolVersion());
    app.require_subcommand(0, 1);
    // Must outlive the parse and the run, because the options hold references to its fields.
    Args parsed;
    std::vector<std::pair<CLI::App*, RunFn>> subs;
    for (const auto& s : kSubcommands) {
        CLI::App* sub = app.add_subcommand(s.name, s.help);
        s.setup(*sub, parsed);
        subs.emplace_back(sub, s.run);
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());   // CLI11 takes them last first
    try {
        // --help and --version also leave parse by an exception; app.exit returns 0 for them,
        // which is how they end as kExitPassed.
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Help goes to out; a wrong command line gets the parser's message on err.
        return app.exit(e, io.out, io.err) == 0 ? kExitPassed : kExitBadInput;
    }
    for (auto& [sub, run] : subs)
        if (sub->parsed()) return run(parsed, io);
    return RunRun(parsed, io);   // no subcommand: the demonstration
}

} // namespace cli
