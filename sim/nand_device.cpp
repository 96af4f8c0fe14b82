/*
 * Simulates a NAND flash chip at the level of bus cycles, with faults that are set by name.
 * Command cycles pick a state through OtpCommand and then the command table, address cycles fill
 * m_addr until AddrComplete moves the state on, and data cycles stream words between the host and
 * the page register m_reg. Confirm commands move whole pages between that register and m_pages, a
 * sparse map in which a page without an entry is erased. Operations change the array at once;
 * their duration shows only through m_busy_until and the simulated clock. Protocol mistakes are
 * recorded as violations instead of stopping the run.
 */
#include "sim/nand_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/clock.h"
#include "sim/numbers.h"
#include "sim/rng.h"

namespace sim {

// ---------------------------------------------------------------------------------------------
// Fault knobs by name.

namespace {

using Kind = NandKnobValue::Kind;

// Spaces are dropped wherever they stand, so "1, 2" and "1,2" give the same parts. Empty text
// gives no parts, while a trailing separator gives a last empty one: "a," becomes "a" and "".
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    if (!cur.empty() || !parts.empty()) parts.push_back(cur);
    return parts;
}

// The items of a value: a list's, or the value itself.
std::vector<NandKnobValue> Items(const NandKnobValue& v) {
    return v.kind == Kind::kList ? v.items : std::vector<NandKnobValue>{v};
}

// Leaves *out untouched when the value is no number or does not fit 32 bits, so 0x100000000 is
// refused rather than cut to 0.
bool Number32(const NandKnobValue& v, uint32_t* out) {
    if (v.kind != Kind::kNumber || v.number > 0xFFFFFFFFu) return false;
    *out = uint32_t(v.number);
    return true;
}

// Appends to *out and does not clear it, so a knob set twice collects both lists. A bad item stops
// the loop with the earlier items already appended. An empty list succeeds and adds nothing.
bool Numbers(const NandKnobValue& v, std::vector<uint32_t>* out) {
    for (const auto& item : Items(v)) {
        uint32_t n;
        if (!Number32(item, &n)) return false;
        out->push_back(n);
    }
    return true;
}

// Takes a flag, the number 0 or 1, or one of the words below in lower case. Other numbers and
// lists are refused. Each return uses the comma operator to store the result and report success in
// one statement.
bool Flag(const NandKnobValue& v, bool* out) {
    static const char* const kTrue[] = {"true", "on", "yes"};
    static const char* const kFalse[] = {"false", "off", "no"};
    if (v.kind == Kind::kFlag) return *out = v.flag, true;
    if (v.kind == Kind::kNumber && v.number <= 1) return *out = v.number == 1, true;
    if (v.kind != Kind::kText) return false;
    for (auto t : kTrue) if (v.text == t) return *out = true, true;
    for (auto f : kFalse) if (v.text == f) return *out = false, true;
    return false;
}

// "block/page"
bool PageParse(const std::string& text, std::pair<uint32_t, uint32_t>* out) {
    auto bp = Split(text, '/');
    return bp.size() == 2 && NumberParse(bp[0], &out->first) && NumberParse(bp[1], &out->second);
}

// Each item a text of its own form.
bool Texts(const NandKnobValue& v, const std::function<bool(const std::string&)>& take) {
    // A bare number is refused here even if it would read well as text, since these forms need
    // separators such as "/" or ":".
    for (const auto& item : Items(v))
        if (item.kind != Kind::kText || !take(item.text)) return false;
    return true;
}

bool KnobBlocks(std::set<uint32_t>& to, const NandKnobValue& value) {
    std::vector<uint32_t> v;
    if (!Numbers(value, &v)) return false;
    to.insert(v.begin(), v.end());
    return true;
}

// Pages go into the set one by one as they parse, so "1/2,x" has already inserted block 1 page 2
// when "x" fails. NandFaultSet works on a copy for this reason.
bool KnobProgFail(NandFaults& f, const NandKnobValue& value) {
    return Texts(value, [&](const std::string& text) {
        std::pair<uint32_t, uint32_t> bp;
        return PageParse(text, &bp) && (f.prog_fail_pages.insert(bp), true);
    });
}

// "block/page:byte:bit[:sticky]"
bool KnobFlips(NandFaults& f, const NandKnobValue& value) {
    // For example "3/7:100:2:sticky" inverts bit 2 of byte 100 in block 3, page 7, on each read.
    // The byte offset is not checked against a page size here, as no geometry is known yet;
    // FlipsApply ignores offsets beyond the register.
    return Texts(value, [&](const std::string& text) {
        auto fields = Split(text, ':');
        std::pair<uint32_t, uint32_t> bp;
        uint32_t byte, bit;
        if (fields.size() < 3 || fields.size() > 4 || !PageParse(fields[0], &bp) ||
            !NumberParse(fields[1], &byte) || !NumberParse(fields[2], &bit) || bit > 7)
            return false;
        bool sticky = fields.size() == 4 && fields[3] == "sticky";
        // A fourth field must be one of the two known words; a misspelt one is an error and does
        // not fall back to once.
        if (fields.size() == 4 && !sticky && fields[3] != "once") return false;
        f.read_flips[bp].push_back({byte, uint8_t(bit), sticky});
        return true;
    });
}

// Takes one to eight bytes and, unlike the other list knobs, replaces the earlier value. An empty
// list is refused because an empty id means that the device answers with its own bytes.
bool KnobId(NandFaults& f, const NandKnobValue& value) {
    std::vector<uint32_t> v;
    if (!Numbers(value, &v) || v.empty() || v.size() > 8) return false;
    f.id.clear();
    for (uint32_t b : v) {
        if (b > 0xFF) return false;
        f.id.push_back(uint8_t(b));
    }
    return true;
}

// Each row holds the knob's name, its help text, which also ends up in error messages, and its
// setter. A setter returns false for a value it cannot use and may by then have changed part of
// its NandFaults. List setters other than "id" add to what is there; flag setters overwrite.
const std::vector<NandFaultKnob> kKnobs = {
    {"bad_blocks", "factory bad blocks, marked at the device's mark position: list of blocks",
     [](NandFaults& f, const NandKnobValue& v) { return KnobBlocks(f.bad_blocks, v); }},
    {"program_fail", "pages whose program reports fail (status bit 0) and leaves the page as it was: "
                     "list of block/page",
     KnobProgFail},
    {"erase_fail", "blocks whose erase reports fail and leaves the block as it was: list of blocks",
     [](NandFaults& f, const NandKnobValue& v) { return KnobBlocks(f.erase_fail_blocks, v); }},
    {"read_flip", "bits that read inverted: list of block/page:byte:bit[:sticky|:once] (default once)",
     KnobFlips},
    {"stuck_busy", "the ready/busy line never releases: 0 or 1",
     [](NandFaults& f, const NandKnobValue& v) { return Flag(v, &f.stuck_busy); }},
    {"empty", "no device in the socket: 0 or 1",
     [](NandFaults& f, const NandKnobValue& v) { return Flag(v, &f.empty); }},
    {"id", "ID bytes answered instead of the device's own: list of bytes", KnobId},
    {"erase_clears_mark", "erasing a factory bad block clears its mark (default: the mark survives): 0 or 1",
     [](NandFaults& f, const NandKnobValue& v) { return Flag(v, &f.erase_clears_mark); }},
    {"write_protect", "write protection on: status bit 7 low, program and erase do nothing: 0 or 1",
     [](NandFaults& f, const NandKnobValue& v) { return Flag(v, &f.write_protect); }},
    {"mark_bytes", "spare bytes a factory mark also covers, besides the device's mark byte: list of "
                   "spare byte offsets",
     [](NandFaults& f, const NandKnobValue& v) { return Numbers(v, &f.mark_bytes); }},
    {"mark_spare_all", "a factory mark covers the whole spare area of the mark pages: 0 or 1",
     [](NandFaults& f, const NandKnobValue& v) { return Flag(v, &f.mark_spare_all); }},
    {"mark_main_bytes", "main-area bytes a factory mark also clears in the mark pages: list of main "
                        "byte offsets",
     [](NandFaults& f, const NandKnobValue& v) { return Numbers(v, &f.mark_main_bytes); }},
};

} // namespace

NandKnobValue NandKnobValue::Flag(bool on) {
    NandKnobValue v;
    v.kind = Kind::kFlag;
    v.flag = on;
    return v;
}

NandKnobValue NandKnobValue::Number(uint64_t n) {
    NandKnobValue v;
    v.kind = Kind::kNumber;
    v.number = n;
    return v;
}

NandKnobValue NandKnobValue::Text(std::string t) {
    NandKnobValue v;
    v.kind = Kind::kText;
    v.text = std::move(t);
    return v;
}

NandKnobValue NandKnobValue::List(std::vector<NandKnobValue> items) {
    NandKnobValue v;
    v.kind = Kind::kList;
    v.items = std::move(items);
    return v;
}

// Splits at commas and turns each part into a number if it parses as one, else keeps it as text. A
// single part stays a plain value, which Flag depends on because it takes no lists. Empty text
// becomes an empty list.
NandKnobValue NandKnobValueOfText(const std::string& text) {
    std::vector<NandKnobValue> items;
    for (const auto& part : Split(text, ',')) {
        uint64_t n = 0;
        items.push_back(NumberParse(part, UINT64_MAX, &n) ? NandKnobValue::Number(n) : NandKnobValue::Text(part));
    }
    return items.size() == 1 ? items[0] : NandKnobValue::List(std::move(items));
}

// Lists are joined with commas, the form NandKnobValueOfText splits again. Used to quote a refused
// value in an error.
std::string NandKnobValue::Shown() const {
    switch (kind) {
    case Kind::kFlag: return flag ? "true" : "false";
    case Kind::kNumber: return std::to_string(number);
    case Kind::kText: return text;
    case Kind::kList: break;
    }
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item.Shown();
    return out;
}

const std::vector<NandFaultKnob>& NandFaultKnobs() { return kKnobs; }

// On failure faults is unchanged and *error, if given, says why. An unknown name and an unusable
// value give different messages.
bool NandFaultSet(NandFaults& faults, const std::string& name, const NandKnobValue& value, std::string* error) {
    for (const auto& k : kKnobs) {
        if (name != k.name) continue;
        // The setter runs on a copy that replaces the original only on success, so a list that
        // fails halfway leaves no partial fault behind.
        NandFaults trial = faults;
        if (!k.set(trial, value)) {
            if (error) *error = "fault " + name + ": cannot use value \"" + value.Shown() + "\" (" + k.description + ")";
            return false;
        }
        faults = std::move(trial);
        return true;
    }
    if (error) *error = "unknown fault \"" + name + "\"";
    return false;
}

bool NandFaultSet(NandFaults& faults, const std::string& name, const std::string& value, std::string* error) {
    return NandFaultSet(faults, name, NandKnobValueOfText(value), error);
}

// Draws count bit positions over the whole page, spare area included, and adds them to flips
// already set for that page. The same seed, geometry and count ask the generator for the same
// sequence. Positions are not made distinct: two equal ones invert the bit twice when applied
// together, which leaves it as stored.
void NandFlipsAddRandom(NandFaults& faults, const NandGeometry& g, uint32_t block, uint32_t page,
                        unsigned count, uint32_t seed, bool sticky) {
    SeededRng gen(seed);
    auto& flips = faults.read_flips[{block, page}];
    for (unsigned i = 0; i < count; ++i) {
        // The product is taken in 64 bits so that it cannot overflow for large pages. With
        // 2112-byte pages pos runs from 0 to 16895, and pos 8195 becomes byte 1024, bit 3.
        uint32_t pos = uint32_t(gen() % (uint64_t(g.PageBytes()) * 8));
        flips.push_back({pos / 8, uint8_t(pos % 8), sticky});
    }
}

// ---------------------------------------------------------------------------------------------
// The command table: which command starts which state, and which are taken while busy.

const NandDevice::CmdRow NandDevice::kCmdTable[] = {
    {0xFF, true, &NandDevice::CmdReset},
    {0x70, true, &NandDevice::CmdStatus},
    {0x90, false, &NandDevice::CmdReadId},
    {0x00, false, &NandDevice::CmdRead00},
    {0x01, false, &NandDevice::CmdRead01},
    {0x50, false, &NandDevice::CmdRead50},
    {0x30, false, &NandDevice::CmdReadConfirm},
    {0x05, false, &NandDevice::CmdRandOut},
    {0xE0, false, &NandDevice::CmdRandOutConfirm},
    {0x80, false, &NandDevice::CmdProgSetup},
    {0x85, false, &NandDevice::CmdRandIn},
    {0x10, false, &NandDevice::CmdProgConfirm},
    {0x60, false, &NandDevice::CmdEraseSetup},
    {0xD0, false, &NandDevice::CmdEraseConfirm},
};

// The other initializers read m_geo, so the class must declare m_geo ahead of those members. The
// body then goes through FaultsSet, which puts the factory marks into the fresh array.
NandDevice::NandDevice(NandGeometry geometry, NandFaults faults)
    : m_geo(std::move(geometry)), m_reg(m_geo.PageBytes(), 0xFF), m_bus16(m_geo.bus_bytes == 2),
      m_page_words(m_geo.PageWords()) {
    FaultsSet(std::move(faults));
}

NandDevice::~NandDevice() = default;

// Replaces the whole fault set and writes the marks of its bad blocks; block numbers beyond the
// device are skipped. Marks left by an earlier set are not removed, since MarksWrite only ever
// clears bytes to zero.
void NandDevice::FaultsSet(NandFaults faults) {
    StreamsEnd();
    m_faults = std::move(faults);
    // Factory marks belong to the main array, so OTP mode is off while they are written and then
    // put back as it was.
    bool otp = m_otp;
    m_otp = false;
    for (uint32_t b : m_faults.bad_blocks) {
        if (b < m_geo.blocks) MarksWrite(b);
    }
    m_otp = otp;
}

// Adds the simulated time to the message and stores it. Callers carry on afterwards, so each one
// must leave the device in a usable state itself.
void NandDevice::Violation(const std::string& text) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " (at %llu ns)", static_cast<unsigned long long>(platform::SimTimeNs()));
    m_violations.push_back(text + buf);
}

// With cycle charging off, bus cycles take no simulated time; the busy periods set by BusyFor
// still apply.
void NandDevice::Charge(uint64_t ns) {
    if (m_charge_cycles) platform::SimTimeAdvance(ns);
}

bool NandDevice::Busy() const {
    return m_faults.stuck_busy || platform::SimTimeNs() < m_busy_until;
}

// An empty socket reads as ready, because nothing there pulls the line low. This takes precedence
// over stuck_busy.
bool NandDevice::Ready() { return m_faults.empty || !Busy(); }

// Sets the end of the busy period afresh instead of extending it, so a reset during an erase
// replaces the erase's remaining time. At 1000 ns, with we_to_busy 100 and ns 25000, the device is
// busy until 26100.
void NandDevice::BusyFor(uint64_t ns) {
    m_busy_until = platform::SimTimeNs() + m_geo.timings.we_to_busy + ns;
}

// Bit 7 high means not protected, and bits 5 and 6 mean ready. The fail bit is shown only once the
// device is ready: a failed program reads 0x80 while busy and 0xE1 afterwards. A protected idle
// device without a failure reads 0x60.
uint8_t NandDevice::Status() const {
    uint8_t s = m_faults.write_protect ? 0x00 : 0x80;
    if (!Busy()) s |= 0x60 | (m_fail ? 0x01 : 0x00);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Bus cycles.

void NandDevice::Command(uint8_t cmd) {
    StreamsEnd();
    if (m_faults.empty || !m_ce) return;
    Charge(m_geo.timings.write_cycle);
    ++m_stats.commands;
    // The OTP sequence sees each byte before the table does, and before the busy check, because
    // its bytes may also be ordinary command codes.
    if (OtpCommand(cmd)) return;
    for (const auto& row : kCmdTable) {
        if (row.cmd != cmd) continue;
        // A command refused for being busy leaves m_mode as it was, so the operation under way
        // keeps its state. An unknown command, by contrast, falls back to idle below.
        if (!row.while_busy && Busy()) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "command 0x%02X while busy", cmd);
            Violation(buf);
            return;
        }
        (this->*row.run)();
        return;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "unknown command 0x%02X", cmd);
    Violation(buf);
    m_mode = Mode::kIdle;
}

// Returns true when the byte belonged to entering or leaving OTP mode and must not reach the
// command table. An otp_exit of 0 means there is no exit command, and an empty otp_entry means
// there is no entry sequence.
bool NandDevice::OtpCommand(uint8_t cmd) {
    if (m_geo.otp_exit != 0 && m_otp && cmd == m_geo.otp_exit) {
        m_otp = false;
        m_mode = Mode::kIdle;
        return true;
    }
    if (m_geo.otp_entry.empty()) return false;
    // m_otp_match counts the entry bytes seen so far and stays below the sequence length, since it
    // returns to 0 on completion. A byte that does not fit drops the progress and then runs as an
    // ordinary command; this is a violation only if a sequence had begun.
    if (cmd != m_geo.otp_entry[m_otp_match]) {
        bool consumed = m_otp_match > 0;
        m_otp_match = 0;
        if (consumed) Violation("OTP entry sequence broken");
        return false;
    }
    if (++m_otp_match == m_geo.otp_entry.size()) {
        m_otp_match = 0;
        m_otp = true;
        m_mode = Mode::kIdle;
    }
    return true;
}

// Starts an address phase of the given length. Clearing m_overrun lets the next write past the
// page end be reported once more.
void NandDevice::AddrExpect(Mode mode, uint32_t cycles) {
    m_mode = mode;
    m_addr_n = 0;
    m_addr_need = cycles;
    m_overrun = false;
}

void NandDevice::Address(uint8_t addr) {
    StreamsEnd();
    if (m_faults.empty || !m_ce) return;
    Charge(m_geo.timings.write_cycle);
    bool expecting = m_mode == Mode::kIdAddr || m_mode == Mode::kReadAddr || m_mode == Mode::kRandOutAddr ||
                     m_mode == Mode::kProgAddr || m_mode == Mode::kRandInAddr || m_mode == Mode::kEraseAddr;
    // AddrComplete moves m_mode on after the last expected cycle, so a surplus cycle normally
    // fails the mode test. The count test also keeps m_addr from being written past the expected
    // length.
    if (!expecting || m_addr_n >= m_addr_need) {
        Violation("address cycle outside an address phase");
        return;
    }
    m_addr[m_addr_n++] = addr;
    if (m_addr_n == m_addr_need) AddrComplete();
}

// The low byte comes first: cycles 0x34, 0x02 give column 0x234, or 564. Columns count bus words,
// not bytes.
uint32_t NandDevice::AddrColumn() const {
    uint32_t col = 0;
    for (uint32_t i = 0; i < m_geo.col_cycles; ++i) col |= uint32_t(m_addr[i]) << (8 * i);
    return col;
}

// `first` is the index of the first row cycle: col_cycles after a full address, 0 for an erase,
// which sends no column. Cycles 0x41, 0x01 give row 321, which is block 5, page 1 with 64 pages
// per block.
uint32_t NandDevice::AddrRow(uint32_t first) const {
    uint32_t row = 0;
    for (uint32_t i = 0; i < m_geo.row_cycles; ++i) row |= uint32_t(m_addr[first + i]) << (8 * i);
    return row;
}

// A bad row is reported here, and callers keep the result in m_row_ok. The command sequence still
// runs to its end: a read then yields 0xFF, while program and erase change nothing.
bool NandDevice::RowValid(uint32_t row, const char* what) {
    uint32_t rows = m_otp ? m_geo.otp_pages : m_geo.Pages();
    if (row < rows) return true;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s of row %u beyond the %s", what, row, m_otp ? "OTP area" : "device");
    Violation(buf);
    return false;
}

void NandDevice::AddrComplete() {
    switch (m_mode) {
    case Mode::kIdAddr:
        m_mode = Mode::kIdOut;
        m_id_pos = 0;
        break;
    case Mode::kReadAddr:
        // The start column is kept apart from m_col, which moves as data is read, so a repeated
        // read confirm can begin at the same place. m_ptr adds the page area chosen by 0x00, 0x01
        // or 0x50.
        m_read_col = AddrColumn() + m_ptr;
        m_row = AddrRow(m_geo.col_cycles);
        m_row_ok = RowValid(m_row, "read");
        // This has to come before the call below, because CmdReadConfirm refuses to run without a
        // waiting read address.
        m_mode = Mode::kReadWait;
        if (!m_geo.large_page) CmdReadConfirm();   // small page: the read starts at the last cycle
        break;
    case Mode::kRandOutAddr:
        m_mode = Mode::kRandOutWait;
        break;
    case Mode::kProgAddr:
        m_col = AddrColumn() + m_ptr;
        m_row = AddrRow(m_geo.col_cycles);
        m_row_ok = RowValid(m_row, "program");
        m_mode = Mode::kProgData;
        break;
    case Mode::kRandInAddr:
        // Only the column changes: m_row and the bytes already in the register stay, so one
        // program can fill several separate parts of a page. m_ptr is not added here.
        m_col = AddrColumn();
        m_mode = Mode::kProgData;
        break;
    case Mode::kEraseAddr:
        m_row = AddrRow(0);
        m_row_ok = RowValid(m_row, "erase");
        m_mode = Mode::kEraseWait;
        break;
    default:
        break;
    }
}

// Columns past the page read as all ones for the bus width. On a 16-bit bus the even byte is the
// low half: bytes 0x12, 0x34 read as 0x3412.
uint16_t NandDevice::WordAt(uint32_t col) const {
    if (col >= m_geo.PageWords()) return m_geo.bus_bytes == 2 ? 0xFFFF : 0xFF;
    if (m_geo.bus_bytes == 1) return m_reg[col];
    return uint16_t(m_reg[2 * col] | (m_reg[2 * col + 1] << 8));
}

uint16_t NandDevice::DataRead() {
    if (m_faults.empty) return 0xFFFF;
    if (!m_ce) return 0xFFFF;
    Charge(m_geo.timings.read_cycle);
    // After a status read in the middle of page output, a 0x00 without address cycles returns to
    // the data. CmdRead00 has put the device in an address phase by then, so the first data cycle
    // switches it back, and output goes on at m_col.
    if (m_mode == Mode::kReadAddr && m_addr_n == 0 && m_out_mode == Mode::kDataOut) m_mode = Mode::kDataOut;
    switch (m_mode) {
    case Mode::kStatusOut:
        // The status is computed anew at each read, so a host can poll it without repeating the
        // command.
        return Status();
    case Mode::kIdOut: {
        const auto& id = m_faults.id.empty() ? m_geo.id : m_faults.id;
        // A fault's ID replaces the device's own entirely. Reads past the last ID byte give 0x00
        // and do not move the position.
        return m_id_pos < id.size() ? id[m_id_pos++] : 0x00;
    }
    case Mode::kDataOut:
        if (Busy()) {
            Violation("data read while the page is still loading");
            return m_geo.bus_bytes == 2 ? 0xFFFF : 0xFF;
        }
        // Ready stays ready until the next command: the rest of the page can stream.
        m_stream_out = !m_charge_cycles;
        return WordAt(m_col++);
    default:
        Violation("data read outside an output phase");
        return m_geo.bus_bytes == 2 ? 0xFFFF : 0xFF;
    }
}

// Copies a run straight from the register when no word needs a check or a time charge of its own.
// Other cases, such as busy or charged cycles, go to the base version.
void NandDevice::DataReadBlock(uint16_t* words, size_t n) {
    if (m_mode != Mode::kDataOut || m_faults.empty || !m_ce || Busy() || m_charge_cycles) {
        NandPort::DataReadBlock(words, n);
        return;
    }
    const uint32_t pageWords = m_geo.PageWords();
    // Words left in the page, limited to n. With a page of 2112 words, m_col 2100 and n 20, 12
    // words come from the register and 8 are filled with ones.
    const size_t inPage = m_col < pageWords ? std::min<size_t>(n, pageWords - m_col) : 0;
    if (m_geo.bus_bytes == 1) {
        const uint8_t* src = &m_reg[m_col];
        for (size_t i = 0; i < inPage; ++i) words[i] = src[i];
    } else {
        const uint8_t* src = &m_reg[2 * size_t(m_col)];
        for (size_t i = 0; i < inPage; ++i) words[i] = uint16_t(src[2 * i] | (src[2 * i + 1] << 8));
    }
    // Past the page the device drives all ones, as WordAt reads.
    std::fill(words + inPage, words + n, uint16_t(m_geo.bus_bytes == 2 ? 0xFFFF : 0xFF));
    // The column also moves past the page end, just as n single reads would move it.
    m_col += uint32_t(n);
}

void NandDevice::DataWrite(uint16_t word) {
    if (m_faults.empty || !m_ce) return;
    Charge(m_geo.timings.write_cycle);
    if (m_mode != Mode::kProgData) {
        Violation("data written outside a program phase");
        return;
    }
    if (m_col >= m_geo.PageWords()) {
        // Only the first word beyond the page is reported in each address phase; later ones are
        // dropped in silence so that one long write does not flood the list.
        if (!m_overrun) Violation("data written beyond the page");
        m_overrun = true;
        return;
    }
    // Data only replaces register bytes here; the array is untouched until Program runs. An 8-bit
    // bus drops the upper half of the word.
    if (m_geo.bus_bytes == 1) {
        m_reg[m_col] = uint8_t(word);
    } else {
        m_reg[2 * m_col] = uint8_t(word);
        m_reg[2 * m_col + 1] = uint8_t(word >> 8);
    }
    ++m_col;
    m_stream_in = !m_charge_cycles;
}

void NandDevice::DataWriteBlock(const uint16_t* words, size_t n) {
    // A run that would cross the page end is left to the base version, so that nothing is written
    // beyond m_reg here.
    if (m_mode != Mode::kProgData || m_faults.empty || !m_ce || m_charge_cycles ||
        m_col + n > m_geo.PageWords()) {
        NandPort::DataWriteBlock(words, n);
        return;
    }
    if (m_geo.bus_bytes == 1) {
        uint8_t* dst = &m_reg[m_col];
        for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(words[i]);
    } else {
        uint8_t* dst = &m_reg[2 * m_col];
        for (size_t i = 0; i < n; ++i) {
            dst[2 * i] = uint8_t(words[i]);
            dst[2 * i + 1] = uint8_t(words[i] >> 8);
        }
    }
    m_col += uint32_t(n);
}

// ---------------------------------------------------------------------------------------------
// Commands.

void NandDevice::CmdReset() {
    ++m_stats.resets;
    m_mode = Mode::kIdle;
    m_out_mode = Mode::kIdle;
    m_otp = false;
    m_otp_match = 0;
    m_fail = false;
    m_ptr = 0;
    BusyFor(m_geo.timings.reset_busy);
}

void NandDevice::CmdStatus() {
    // Keeps in mind that page data was being output, so that a later 0x00 can return to it. A
    // second status command in a row does not alter what was remembered.
    if (m_mode != Mode::kStatusOut) m_out_mode = m_mode == Mode::kDataOut ? Mode::kDataOut : m_out_mode;
    m_mode = Mode::kStatusOut;
}

void NandDevice::CmdReadId() { AddrExpect(Mode::kIdAddr, 1); }

void NandDevice::CmdRead00() {
    m_ptr = 0;
    AddrExpect(Mode::kReadAddr, m_geo.col_cycles + m_geo.row_cycles);
}

void NandDevice::CmdRead01() {
    if (m_geo.large_page) return Violation("command 0x01 on a large-page device");
    // Starts in the second half of the main area: 256 bytes in, which is word 256 on an 8-bit bus
    // and word 128 on a 16-bit one.
    m_ptr = 256 / m_geo.bus_bytes;
    AddrExpect(Mode::kReadAddr, m_geo.col_cycles + m_geo.row_cycles);
}

void NandDevice::CmdRead50() {
    if (m_geo.large_page) return Violation("command 0x50 on a large-page device");
    // Columns now count from the start of the spare area: with 512 main words, column 3 becomes
    // word 515. The pointer outlives this command, so 0x50 followed by 0x80 programs the spare
    // area.
    m_ptr = m_geo.main_words;
    AddrExpect(Mode::kReadAddr, m_geo.col_cycles + m_geo.row_cycles);
}

void NandDevice::CmdReadConfirm() {
    // 0x30 after a plain 0x00 (no new address) reads the last address again.
    bool again = m_mode == Mode::kReadAddr && m_addr_n == 0 && m_out_mode == Mode::kDataOut;
    if (m_mode != Mode::kReadWait && !again) return Violation("read confirm without a read address");
    // The register is loaded at once, with the row taken from m_row, and BusyFor then holds the
    // data back: DataRead reports a violation until that time has passed.
    RegisterLoad();
    m_col = m_read_col;
    m_mode = Mode::kDataOut;
    m_out_mode = Mode::kDataOut;
    BusyFor(m_geo.timings.read_busy);
}

// Moves within a page already read, without loading the array again and without a busy time.
// m_out_mode lets this work after a status read too.
void NandDevice::CmdRandOut() {
    if (m_out_mode != Mode::kDataOut && m_mode != Mode::kDataOut) return Violation("random data output without a page read");
    AddrExpect(Mode::kRandOutAddr, m_geo.col_cycles);
}

void NandDevice::CmdRandOutConfirm() {
    if (m_mode != Mode::kRandOutWait) return Violation("0xE0 without a random data output address");
    m_col = AddrColumn();
    m_mode = Mode::kDataOut;
}

void NandDevice::CmdProgSetup() {
    // Columns the host does not send must stay 0xFF, because Program ANDs the register into the
    // page and a 1 bit leaves the stored bit alone.
    std::fill(m_reg.begin(), m_reg.end(), 0xFF);
    AddrExpect(Mode::kProgAddr, m_geo.col_cycles + m_geo.row_cycles);
}

void NandDevice::CmdRandIn() {
    if (m_mode != Mode::kProgData) return Violation("random data input outside a program phase");
    AddrExpect(Mode::kRandInAddr, m_geo.col_cycles);
}

void NandDevice::CmdProgConfirm() {
    if (m_mode != Mode::kProgData) {
        m_mode = Mode::kIdle;
        return Violation("program confirm without a program address");
    }
    // Program tests m_row_ok, write protection and faults itself. The busy time below follows even
    // if nothing was written, and the result is read through the status command.
    Program();
    m_mode = Mode::kIdle;
    m_out_mode = Mode::kIdle;
    // The area pointer lasts for one program; the next starts at the main area unless 0x01 or 0x50
    // is sent again.
    m_ptr = 0;
    BusyFor(m_geo.timings.prog_busy);
}

void NandDevice::CmdEraseSetup() { AddrExpect(Mode::kEraseAddr, m_geo.row_cycles); }

void NandDevice::CmdEraseConfirm() {
    if (m_mode != Mode::kEraseWait) {
        m_mode = Mode::kIdle;
        return Violation("erase confirm without an erase address");
    }
    Erase();
    m_mode = Mode::kIdle;
    m_out_mode = Mode::kIdle;
    BusyFor(m_geo.timings.erase_busy);
}

// ---------------------------------------------------------------------------------------------
// The array.

NandDevice::Page* NandDevice::PageFind(uint32_t row) {
    // A null result means the page is erased. An entry in the map has bytes, either its own or in
    // the store, so callers can use Bytes() without a test.
    auto it = m_pages.find(Key(row));
    return it == m_pages.end() ? nullptr : &it->second;
}

const NandDevice::Page* NandDevice::PageFind(uint32_t row) const {
    auto it = m_pages.find(Key(row));
    return it == m_pages.end() ? nullptr : &it->second;
}

NandDevice::Page& NandDevice::PageMake(uint32_t row) {
    Page& p = m_pages[Key(row)];
    PageOwn(p);
    return p;
}

// Copy on write: a page that points into the store (or has no bytes yet) gets its own.
void NandDevice::PageOwn(Page& p) {
    if (p.own) return;
    p.own = std::make_unique_for_overwrite<uint8_t[]>(m_geo.PageBytes());
    if (p.shared != nullptr) std::memcpy(p.own.get(), p.shared, m_geo.PageBytes());
    else std::memset(p.own.get(), 0xFF, m_geo.PageBytes());
    p.shared = nullptr;
}

const uint8_t* NandDevice::SharedFind(const uint8_t* bytes) {
    return m_store ? m_store->Find(bytes, &m_share_hint) : nullptr;
}

// Sets the store in which Program looks for equal pages. A store with another page size is not
// taken, because its pages could not be compared or copied as pages of this device. Pages already
// in the array are not looked up now.
void NandDevice::PageShareSet(std::shared_ptr<const NandPageStore> store) {
    // Pages that point into the old store get copies first; once m_store is replaced, the old
    // store may be freed and their pointers would dangle.
    for (auto& [key, p] : m_pages)
        if (!p.own && p.shared != nullptr) PageOwn(p);
    m_store = store && store->PageBytes() == m_geo.PageBytes() ? std::move(store) : nullptr;
    m_share_hint = 0;
}

size_t NandDevice::PagesShared() const {
    size_t n = 0;
    for (const auto& [key, p] : m_pages) n += !p.own && p.shared != nullptr;
    return n;
}

void NandDevice::RegisterLoad() {
    ++m_stats.page_reads;
    const Page* p = m_row_ok ? PageFind(m_row) : nullptr;
    if (p != nullptr) std::memcpy(m_reg.data(), p->Bytes(), m_reg.size());
    else std::fill(m_reg.begin(), m_reg.end(), 0xFF);
    // Flips are keyed by block and page of the main array, so reads in OTP mode or of an invalid
    // row get none.
    if (m_row_ok && !m_otp) FlipsApply(m_row);
}

// Inverts bits in the register only, so the array keeps its true contents. Row 200 with 64 pages
// per block looks up block 3, page 8. Each load of the page uses up its one-time flips, even those
// whose byte lies beyond the page; sticky ones stay for the next load.
void NandDevice::FlipsApply(uint32_t row) {
    if (m_faults.read_flips.empty()) return;
    auto it = m_faults.read_flips.find({row / m_geo.pages_per_block, row % m_geo.pages_per_block});
    if (it == m_faults.read_flips.end()) return;
    auto& flips = it->second;
    for (const auto& f : flips) {
        if (f.byte < m_reg.size()) {
            m_reg[f.byte] ^= uint8_t(1u << f.bit);
            ++m_stats.flips_applied;
        }
    }
    flips.erase(std::remove_if(flips.begin(), flips.end(), [](const NandBitFlip& f) { return !f.sticky; }),
                flips.end());
    if (flips.empty()) m_faults.read_flips.erase(it);
}

// Writes the register into the page at m_row. An invalid row or write protection ends it without
// the fail bit set; only a page listed in prog_fail_pages sets it, and that page stays as it was.
void NandDevice::Program() {
    m_fail = false;
    if (!m_row_ok || m_faults.write_protect) return;
    std::pair<uint32_t, uint32_t> bp{m_row / m_geo.pages_per_block, m_row % m_geo.pages_per_block};
    if (!m_otp && m_faults.prog_fail_pages.count(bp)) {
        m_fail = true;
        ++m_stats.program_fails;
        return;
    }
    // This creates the entry, so it must come after the checks above: a failed program would
    // otherwise turn an erased page into one that has an entry but no bytes.
    Page& p = m_pages[Key(m_row)];
    const uint8_t* r = m_reg.data();
    // For an erased page the result equals the register, so the store can be searched before any
    // memory is allocated.
    const bool erased = p.Bytes() == nullptr;
    if (erased && (p.shared = SharedFind(r)) != nullptr) {
        // Programmed erased with a page of the store: nothing of its own to keep.
    } else {
        PageOwn(p);
        uint8_t* d = p.own.get();
        // Programming can turn 1 into 0 but not back: 0xF0 programmed with 0x3C leaves 0x30. Only
        // an erase restores ones.
        for (size_t i = 0, n = m_reg.size(); i < n; ++i) d[i] &= r[i];
        // A page programmed again may now match one in the store, and its own copy is then given
        // up. For a page that was erased the same bytes have just been looked up without success,
        // so no second search is made.
        if (const uint8_t* same = erased ? nullptr : SharedFind(d)) {
            p.own.reset();
            p.shared = same;
        }
    }
    ++p.programs;
    ++m_stats.page_programs;
}

// Erases the whole block that holds m_row, whichever of its pages the row names. Write protection
// and invalid rows end it without the fail bit.
void NandDevice::Erase() {
    m_fail = false;
    if (!m_row_ok || m_faults.write_protect) return;
    if (m_otp) {
        m_fail = true;
        return Violation("erase in OTP mode");
    }
    uint32_t block = m_row / m_geo.pages_per_block;
    if (m_faults.erase_fail_blocks.count(block)) {
        m_fail = true;
        ++m_stats.erase_fails;
        return;
    }
    // Removing the entries is the erase: missing pages read as 0xFF, and their program counts go
    // with them.
    for (uint32_t pg = 0; pg < m_geo.pages_per_block; ++pg) m_pages.erase(Key(Row(block, pg)));
    ++m_erase_counts[block];
    ++m_stats.block_erases;
    // The mark was removed with the block's pages, so it has to be written again after the loop
    // above, not before it.
    if (m_faults.bad_blocks.count(block) && !m_faults.erase_clears_mark) MarksWrite(block);
}

// Clears the mark bytes to 0x00 in each mark page of the block and leaves other bytes alone.
// PageMake gives the page its own bytes first, so p.own can be written directly. This does not
// count as a program, so ProgrammedRows does not list a page for its mark alone.
void NandDevice::MarksWrite(uint32_t block) {
    const auto& mark = m_geo.mark;
    for (uint32_t pg : mark.pages) {
        if (pg >= m_geo.pages_per_block) continue;
        Page& p = PageMake(Row(block, pg));
        SpareMarkWrite(p, mark.spare_byte);
        for (uint32_t b : m_faults.mark_bytes) SpareMarkWrite(p, b);
        if (m_faults.mark_spare_all) std::memset(p.own.get() + m_geo.MainBytes(), 0x00, m_geo.SpareBytes());
        for (uint32_t b : m_faults.mark_main_bytes)
            if (b < m_geo.MainBytes()) p.own[b] = 0x00;
        for (uint32_t i = 0; i < mark.main_length && mark.main_offset + i < m_geo.MainBytes(); ++i)
            p.own[mark.main_offset + i] = 0x00;
    }
}

// The bus word holding spare byte `spareByte`; an offset past the spare area marks nothing.
void NandDevice::SpareMarkWrite(Page& p, uint32_t spareByte) {
    if (spareByte >= m_geo.SpareBytes()) return;
    uint32_t at = m_geo.MainBytes() + spareByte;
    // On a 16-bit bus the mark covers the whole word: with 2048 main bytes, spare byte 5 lies at
    // 2053, so bytes 2052 and 2053 are cleared.
    if (m_geo.bus_bytes == 2) at &= ~1u;
    for (uint32_t i = 0; i < m_geo.bus_bytes && at + i < m_geo.PageBytes(); ++i) p.own[at + i] = 0x00;
}

// Replaces a main-array page directly, without the AND of a program, without counting it and
// without busy time. data must hold a full page including spare. A row beyond the device is
// refused.
bool NandDevice::PagePreload(uint32_t row, const uint8_t* data) {
    if (row >= m_geo.Pages()) return false;
    bool otp = m_otp;
    m_otp = false;
    Page& p = PageMake(row);
    std::memcpy(p.own.get(), data, m_geo.PageBytes());
    m_otp = otp;
    return true;
}

// Returns the device to its state after factory: all pages go, OTP pages included, and so do the
// erase counts. Setting the same faults again then restores the bad block marks.
void NandDevice::EraseAll() {
    StreamsEnd();
    m_pages.clear();
    m_erase_counts.clear();
    FaultsSet(m_faults);
}

// Reads the stored bytes by plain row number, so it sees the main array even in OTP mode. No flips
// are applied or used up.
std::vector<uint8_t> NandDevice::PageGet(uint32_t row) const {
    std::vector<uint8_t> out(m_geo.PageBytes(), 0xFF);
    auto it = m_pages.find(row);
    if (it != m_pages.end()) std::memcpy(out.data(), it->second.Bytes(), out.size());
    return out;
}

// Tells whether the page has an entry, not whether its bytes are 0xFF: a page programmed with all
// ones counts as not erased.
bool NandDevice::PageErased(uint32_t row) const { return m_pages.find(row) == m_pages.end(); }

uint32_t NandDevice::ProgramCount(uint32_t row) const {
    auto it = m_pages.find(row);
    return it == m_pages.end() ? 0 : it->second.programs;
}

std::vector<uint32_t> NandDevice::ProgrammedRows() const {
    std::vector<uint32_t> rows;
    for (const auto& [key, p] : m_pages) {
        // Keys with upper bits set do not belong to the main array and are left out. The map has
        // no order, hence the sort below.
        if (p.programs > 0 && (key >> 32) == 0) rows.push_back(uint32_t(key));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

uint32_t NandDevice::EraseCount(uint32_t block) const {
    auto it = m_erase_counts.find(block);
    return it == m_erase_counts.end() ? 0 : it->second;
}

// Any value other than 0xFF at the mark byte of one mark page is enough, so ordinary data
// programmed there also counts as a mark.
bool NandDevice::MarkPresent(uint32_t block) const {
    for (uint32_t pg : m_geo.mark.pages) {
        if (pg >= m_geo.pages_per_block) continue;
        auto it = m_pages.find(Row(block, pg));
        if (it != m_pages.end() && it->second.Bytes()[m_geo.MainBytes() + m_geo.mark.spare_byte] != 0xFF) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Dumps.

void NandDevice::DumpWrite(std::ostream& out) const {
    std::vector<char> erased(m_geo.PageBytes(), char(0xFF));
    for (uint32_t row = 0; row < m_geo.Pages(); ++row) {
        auto it = m_pages.find(row);
        const char* src = it == m_pages.end() ? erased.data() : reinterpret_cast<const char*>(it->second.Bytes());
        out.write(src, std::streamsize(erased.size()));
    }
}

// Expects exactly one full dump and refuses a shorter or longer one. Pages are gathered in a
// separate map, so a failure leaves the device as it was.
bool NandDevice::DumpRead(std::istream& in, std::string* error) {
    std::vector<uint8_t> page(m_geo.PageBytes());
    std::unordered_map<uint64_t, Page> loaded;
    for (uint32_t row = 0; row < m_geo.Pages(); ++row) {
        in.read(reinterpret_cast<char*>(page.data()), std::streamsize(page.size()));
        if (in.gcount() != std::streamsize(page.size())) {
            if (error) *error = "dump too short: " + std::to_string(m_geo.DumpBytes()) + " bytes expected";
            return false;
        }
        // An all-0xFF page gets no entry and so counts as erased. A page that had been programmed
        // with all ones therefore comes back as erased.
        if (std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; })) continue;
        Page& p = loaded[row];
        p.own = std::make_unique<uint8_t[]>(page.size());
        std::memcpy(p.own.get(), page.data(), page.size());
    }
    if (in.peek() != std::char_traits<char>::eof()) {
        if (error) *error = "dump too long: " + std::to_string(m_geo.DumpBytes()) + " bytes expected";
        return false;
    }
    // The new map replaces everything, OTP pages included. Erase counts start from zero, as a dump
    // does not hold them.
    m_pages = std::move(loaded);
    m_erase_counts.clear();
    FaultsSet(m_faults);   // the factory marks are part of the device, whatever the dump says
    return true;
}

bool NandDevice::DumpSave(const std::string& path, std::string* error) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) DumpWrite(out);
    // One test covers both a file that could not be opened and a write that failed along the way.
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

// A file that cannot be opened is reported here; a wrong length is reported by DumpRead. In both
// cases the array is kept.
bool NandDevice::DumpLoad(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return DumpRead(in, error);
}

} // namespace sim
