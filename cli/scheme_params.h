// The operator parameters a scheme reads, learnt by running it: a short job (Initialize,
// PowerUp, Program, Verify, Read of one block on one socket) against a host that records every
// parameter name the module asks for. What the standard algorithm reads for every scheme is
// told apart from what this scheme reads on top. A parameter whose absence stops Initialize
// ("Missing parameter: ...") is required; the others fall back to the module's own value,
// which the host never sees.
#pragma once
#include <cstdint>
#include <set>
#include <string>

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

// The listing `nandalg schemes --params ID` prints.
std::string SchemeParamsText(uint32_t id, const SchemeParams& p);

} // namespace cli
