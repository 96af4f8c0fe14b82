// The operator parameters a scheme reads, learnt by running it: a short job (Initialize,
// PowerUp, Program, Verify, Read of one block on one socket) against a host that records every
// parameter name the module asks for. What every job reads (what the None and the Skip scheme
// both read) is told apart from what this scheme reads on top. A parameter whose absence stops
// Initialize ("Missing parameter: ...") is required; the others fall back to the module's own
// value, which the host never sees: for those every job reads, a table tells it.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace cli {

struct SchemeParams {
    std::string scheme;                 // the display name the module gave
    std::set<std::string> common;       // read whatever the scheme
    std::set<std::string> own;          // read by this scheme on top
    std::set<std::string> required;     // of own and common: Initialize stops without them
    std::string refusal;                // the module's error when the probe job could not run
};

// False (and *error) for an ID that no registered scheme has.
bool SchemeParamsProbe(uint32_t id, SchemeParams* out, std::string* error);

// What the standard algorithm takes for a parameter every job reads when it is absent; null for
// a name the table does not describe. The names the table describes, in its order.
const char* SchemeParamDefault(const std::string& name);
std::vector<std::string> SchemeParamDefaultNames();

// The listing `nandalg schemes --params ID` prints.
std::string SchemeParamsText(uint32_t id, const SchemeParams& p);

} // namespace cli
