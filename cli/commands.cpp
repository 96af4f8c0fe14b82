/*
 * Turns a command line into one call of a subcommand's run function and hands back its exit code.
 * Main walks the kSubcommands table, letting each setup function bind its options to a single
 * shared Args; after parsing, the run function of the chosen row reads that Args and writes
 * through the streams in Io. Bad command lines and job files that fail to load end in
 * kExitBadInput. With no subcommand, Args keeps its defaults, which leads RunRun to the
 * demonstration.
 */
#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>

#include "bbm/BBSchemeRegister.h"
#include "cli/demo.h"
#include "cli/job_exec.h"
#include "cli/job_file.h"
#include "sim/campaign.h"

namespace cli {
namespace {

struct Args {
    std::string job;
    std::string out_dir;
    bool no_progress = false;
    sim::CampaignOptions campaign;
    bool no_sweeps = false;
};

using SetupFn = void (*)(CLI::App& sub, Args& args);
using RunFn = int (*)(const Args& args, Io& io);

struct Subcommand {
    const char* name;
    const char* help;
    SetupFn setup;
    RunFn run;
};

// Main calls setup for each row without a null test, so a subcommand without options needs this
// empty function.
void SchemesSetup(CLI::App&, Args&) {}

int SchemesRun(const Args&, Io& io) {
    io.out << SchemesText();
    return kExitPassed;
}

void RunSetup(CLI::App& sub, Args& args) {
    sub.add_option("job", args.job, "job file (TOML); none: the built-in demonstration");
    sub.add_option("-o,--out", args.out_dir,
                   "folder for the event log, dumps and report (default for a job: <job name>-out)");
    sub.add_flag("--no-progress", args.no_progress, "no progress display, even on a terminal");
}

int RunRun(const Args& args, Io& io) {
    RunOptions options;
    // A null pointer turns progress off; it is set only when the output is a terminal and the flag
    // is absent.
    options.progress = io.terminal && !args.no_progress ? &io.err : nullptr;
    options.out_dir = args.out_dir;
    if (args.job.empty()) return RunDemo(io.out, io.err, options);
    JobFile job;
    JobError error;
    if (!JobFileLoad(args.job, &job, &error)) {
        io.err << "nandalg: " << args.job << ": " << error.Text() << "\n";
        return kExitBadInput;
    }
    options.job_label = args.job;
    // Only the file's stem is used, so jobs/full.toml gives full-out under the current directory,
    // not beside the job file.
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
    // The campaign's return value becomes the process exit code unchanged.
    return sim::CampaignMain(options, io.out);
}

constexpr Subcommand kSubcommands[] = {
    {"schemes", "list the registered bad-block schemes (ID, display name)", SchemesSetup, SchemesRun},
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
        // The null test comes first, so an empty slot is never called. An entry that fails either
        // query still gets a line, and the listing goes on with the next.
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
    CLI::App app{"nandalg: runs NAND programming jobs on the simulated programmer"};
    app.require_subcommand(0, 1);
    Args parsed;
    std::vector<std::pair<CLI::App*, RunFn>> subs;
    for (const auto& s : kSubcommands) {
        CLI::App* sub = app.add_subcommand(s.name, s.help);
        s.setup(*sub, parsed);
        subs.emplace_back(sub, s.run);
    }
    // The program name must not be in args, since it would be parsed as an argument. For example,
    // {run, a.toml} is handed over as {a.toml, run}.
    std::vector<std::string> reversed(args.rbegin(), args.rend());   // CLI11 takes them last first
    try {
        // A help request also leaves by exception, but with exit code 0, so the value of app.exit
        // decides between kExitPassed and kExitBadInput.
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
