/*
 * Finds out which parameters a bad block scheme reads by running small jobs on a simulated
 * programmer and recording what the module asked the host for. SchemeParamsProbe repeats runs
 * until Initialize reports no further missing parameter, does the same for two plain schemes, and
 * uses those to separate the scheme's own parameters from the common ones. SchemeParamsText then
 * prints the outcome, with the defaults table supplying descriptions only.
 */
#include "cli/scheme_params.h"

#include <cstdio>
#include <vector>

#include "bbm/BBSchemeRegister.h"
#include "cli/job_file.h"
#include "cli/reasons.h"
#include "cli/report.h"
#include "cli/rig.h"

namespace cli {
namespace {

// Selects the scheme. RunOnce sets it in every run, so it can't turn up as missing and the probe
// adds it to the required names by hand.
constexpr const char* kTypeParam = "Bad block handling type";
// Has to match the start of the module's error text exactly; what follows it is taken as the
// parameter's name.
constexpr const char* kMissing = "Missing parameter: ";
// Each missing parameter costs one more run; no scheme asks for more than a few dozen.
constexpr int kProbeRunsMax = 64;

bool SchemeRegistered(uint32_t id) {
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* slot = nullptr;
        auto q = BadBlockMgr::BBQ_Ptrs[i];
        // Null table entries are skipped, and the slot is used only after the query reports
        // success.
        if (q != nullptr && q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &slot) && BBSchemeIdFromSlot(slot) == id) return true;
    }
    return false;
}

// At most one of missing and error is filled by a run; both stay empty when Initialize raised no
// error.
struct ProbeRun {
    std::set<std::string> read;
    std::string missing;        // the parameter Initialize stopped for; "" none
    std::string error;          // another error of Initialize
    std::string scheme;
};

ProbeRun RunOnce(uint32_t id, const std::set<std::string>& given) {
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    // A new rig for each run, so no parameters or recorded reads carry over from an earlier one.
    Rig rig(g, sim::kFpgaAccelRev6);
    ProgressHost& host = rig.host();
    // Only socket index 0 keeps a device; the others are marked empty and their state is preset
    // under the operator's number, 4 - i.
    for (unsigned i = 1; i < Rig::kSockets; ++i) {
        sim::NandFaults empty;
        empty.empty = true;
        rig.Device(i).FaultsSet(empty);
        host.SktStatePreset(int(4 - i), 4);
    }
    host.ParamSet(kTypeParam, id);
    for (const auto& name : given) host.ParamSet(name, 1);
    // One block of data, which keeps each of the repeated runs short.
    host.ImageSet(ImageGenerate(uint64_t(g.pages_per_block) * g.PageBytes(), 1, g.MainBytes(), g.SpareBytes()));
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kProgram, sim::JobOp::kVerify, sim::JobOp::kRead};
    const sim::JobResult result = sim::JobRunOnModule(host, plan);
    ProbeRun run;
    // Taken after the job, so it includes names read during Program, Verify and Read as well as
    // Initialize.
    run.read = host.ParamsRead();
    run.scheme = SchemeFromLog(result.event_log);
    const sim::JobStep* init = result.Step("Initialize");
    if (init != nullptr && init->error) {
        // Flattened first, as a line break left at the end would become part of the name and the
        // next run would set the wrong parameter.
        const std::string text = OneLine(init->error->text);
        if (text.rfind(kMissing, 0) == 0) run.missing = text.substr(std::string(kMissing).size());
        else run.error = text;
    }
    return run;
}

// Runs until Initialize asks for nothing more; each parameter it stopped for becomes required.
ProbeRun RunComplete(uint32_t id, std::set<std::string>& required) {
    ProbeRun run;
    for (int k = 0; k < kProbeRunsMax; ++k) {
        run = RunOnce(id, required);
        // A name that was already supplied ends the loop too, because another run would stop at
        // the same place. If A and then B are missing, the third run is given both and finishes,
        // leaving A and B in required. The last run is returned, having got furthest.
        if (run.missing.empty() || required.count(run.missing)) break;
        required.insert(run.missing);
    }
    return run;
}

// What the standard algorithm does when a parameter every job reads is absent. The names come
// from the probe (what the module asked the host for); this table only describes the value
// taken without one, and a test holds every name in it to the probe's list.
struct CommonDefault {
    const char* name;
    const char* absent;
};
constexpr CommonDefault kCommonDefaults[] = {
    {"BB: max allowed", "the device definition's limit"},
    {"BB: mark position", "the device definition's mark position"},
    {"BB: mark mask", "every bit of the mark word"},
    {"Check BB Marker In DataFile", "1 (the image's spare areas are checked for marks)"},
    {"Debug Messages in Eventlog", "0"},
    {"Error bits allowed in one page", "0"},
    {"Fill bad block with zero", "0"},
    {"Fill00 to Initial BB", "0"},
    {"Force OTP Blank Check", "0"},
    {"Required good block area: Number of blocks", "0 (no required good area)"},
    {"Required good block area: Start block", "0"},
    {"Skip Free Pages", "0"},
    {"Skip Last Free Space", "0"},
    {"Spare area", "the spare area is programmed as the image gives it"},
    {"Verify After Programming", "0 (Verify is its own operation)"},
    {"Verify Level", "every page"},
    {"bad block detection", "0"},
    {"forcely close safety ID check", "0"},
};

} // namespace

const char* SchemeParamDefault(const std::string& name) {
    // The match is exact, including case. Null means the table has no description, not that the
    // parameter is required.
    for (const auto& d : kCommonDefaults)
        if (name == d.name) return d.absent;
    return nullptr;
}

std::vector<std::string> SchemeParamDefaultNames() {
    std::vector<std::string> names;
    for (const auto& d : kCommonDefaults) names.emplace_back(d.name);
    return names;
}

bool SchemeParamsProbe(uint32_t id, SchemeParams* out, std::string* error) {
    // On an unknown ID only *error is written; on success only *out is.
    if (!SchemeRegistered(id)) {
        char text[96];
        std::snprintf(text, sizeof text, "no registered scheme has the ID 0x%02X (nandalg schemes lists them)", unsigned(id));
        return *error = text, false;
    }
    // What every job reads: what two plain schemes (None and Skip) both read.
    std::set<std::string> none_required, skip_required, required;
    const ProbeRun none = RunComplete(0x00, none_required), skip = RunComplete(0x01, skip_required);
    const ProbeRun own = RunComplete(id, required);
    SchemeParams p;
    p.scheme = own.scheme;
    p.refusal = own.error;
    // A name is common only if both plain schemes read it; one read by just one of them stays with
    // the scheme's own. If the scheme reads A and B and both plain ones read A, then A is common
    // and B its own.
    for (const auto& name : own.read) (none.read.count(name) && skip.read.count(name) ? p.common : p.own).insert(name);
    // Placed in the common group whatever the runs recorded, and removed from the other so it is
    // not listed twice.
    p.common.insert(kTypeParam);
    p.own.erase(kTypeParam);
    p.required = required;
    p.required.insert(kTypeParam);
    *out = std::move(p);
    return true;
}

std::string SchemeParamsText(uint32_t id, const SchemeParams& p) {
    char head[160];
    std::snprintf(head, sizeof head, "0x%02X  %s\n", unsigned(id), p.scheme.empty() ? "(no name)" : p.scheme.c_str());
    std::string text = head;
    // Required takes precedence over the defaults table, so a parameter the module stopped for is
    // never described as optional.
    auto group = [&](const char* title, const std::set<std::string>& names) {
        text += title;
        if (names.empty()) text += "  (none)\n";
        for (const auto& n : names) {
            const char* absent = SchemeParamDefault(n);
            text += "  \"" + n + "\"" +
                    (p.required.count(n) ? "  required"
                     : absent != nullptr ? std::string("  optional; absent: ") + absent
                                         : std::string("  optional; absent: the module's own value")) +
                    "\n";
        }
    };
    group("parameters this scheme reads:\n", p.own);
    group("parameters every scheme's job reads:\n", p.common);
    // The refusal comes from the last run, where the scheme type held the ID and the required
    // parameters found so far were 1.
    if (!p.refusal.empty()) text += "note: with every parameter at 1 the module stops: " + p.refusal + "\n";
    return text;
}

} // namespace cli
