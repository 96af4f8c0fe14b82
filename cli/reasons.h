// Why a socket failed, in the system's own words: the event-log line the module posted for that
// socket just before the failure report that named it ("To many bad blocks on Skt4, ...",
// "StdNand::IDCheckLoop(): failed on socket(s): 1, "), or the text of the error that ended the
// step ("Datafile has invalid bad block mark: ..."). A report with no line of its own (a program
// or erase the device failed) gives no text: its operation and address say it all.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/rig.h"
#include "sim/job.h"

namespace cli {

// One socket named the same way everywhere: index and the operator's Skt number.
std::string SocketName(unsigned i);

// Per socket index, the reason of the first step that failed it; "" for a socket that did not
// fail, or whose failure comes with no text.
std::array<std::string, 4> FailureReasons(const sim::JobResult& result, const ProgressHost& host);

// Whether an event-log line names the socket shown as Skt<shown>: "Skt4", "DUT 4" or a list
// "socket(s): 4, 1, ". kNone: it names no socket at all.
enum class LineSocket { kNone, kThis, kOther };
LineSocket LineNamesSocket(const std::string& line, unsigned shown);

// Failing addresses in the order first reported, each with how often it was reported.
struct AddressCount {
    uint32_t address;
    uint32_t count;
};
std::vector<AddressCount> AddressesCounted(const std::vector<uint32_t>& addresses);

// The text on one line: the module's texts may end in, or hold, line breaks.
std::string OneLine(std::string text);

} // namespace cli
