// The simulated NAND device in one socket. It answers the cycles of sim::NandPort the way a
// real device answers its pins:
//   commands  0xFF reset, 0x90 read ID, 0x00 [0x01 0x50 on small-page] read, 0x30 read confirm,
//             0x05/0xE0 random data output, 0x80/0x85/0x10 program, 0x60/0xD0 erase, 0x70
//             status, and the OTP entry (and exit) bytes of its geometry;
//   status    bit 0 fail (of the last program or erase), bit 5 and 6 ready, bit 7 not
//             write-protected;
//   storage   sparse by page (an erased page costs nothing), main bytes then spare bytes, bus
//             words stored low byte first; programming only clears bits, erase sets 0xFF; a
//             page whose bytes are a page of the image store (PageShareSet) points at it
//             instead of holding a copy, until a program or a factory mark changes it;
//   program log: per page, how often it was programmed since its block was last erased, so
//             "not programmed" and "programmed with 0xFF" are told apart;
//   time      busy periods from the geometry's timings on platform's simulated clock; the
//             R/B line and the status ready bits follow it.
// The bus cycle itself is charged by whoever drives the port: with the FPGA engine attached its
// bus access covers the cycle on all sockets at once (charging per device would count one
// broadcast four times); a test that drives the device alone can switch on CycleTimeCharge.
// Protocol slips (a command while busy, data before a read completes, an address the device
// does not have) are not thrown: they are kept in Violations() for tests to check.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/nand_geometry.h"
#include "sim/nand_page_store.h"
#include "sim/nand_port.h"

namespace sim {

struct NandBitFlip {
    uint32_t byte;      // byte offset in the page (main bytes, then spare bytes)
    uint8_t bit;        // 0..7
    bool sticky;        // true: on every read; false: on the next read only
};

// Faults of one socket. Set them directly or by name through NandFaultSet (NandFaultKnobs
// lists the names with their descriptions).
struct NandFaults {
    std::set<uint32_t> bad_blocks;          // factory bad blocks, marked at insertion
    std::set<std::pair<uint32_t, uint32_t>> prog_fail_pages;   // {block, page} whose program fails
    std::set<uint32_t> erase_fail_blocks;   // blocks whose erase fails
    std::map<std::pair<uint32_t, uint32_t>, std::vector<NandBitFlip>> read_flips;   // by {block, page}
    bool stuck_busy = false;                // R/B never releases after power-on
    bool empty = false;                     // no device in the socket
    std::vector<uint8_t> id;                // answered instead of the geometry's ID when set
    bool erase_clears_mark = false;         // erasing a factory bad block clears its mark
    bool write_protect = false;             // status bit 7 low; program and erase do nothing
    // What a factory mark covers besides the device's own mark byte: more spare bytes (offsets in
    // the spare area; on a 16-bit bus the word holding each), or the whole spare area of the mark
    // pages, as many devices leave a bad block. Mark tables that AND several spare bytes see a
    // factory bad block only when its mark covers all of them.
    std::vector<uint32_t> mark_bytes;
    bool mark_spare_all = false;
    // Main-area bytes a factory mark also clears in the mark pages (a check that reads main bytes
    // sees the block bad only when they are); an offset past the main area marks nothing.
    std::vector<uint32_t> mark_main_bytes;
};

// A knob's value as a job gives it: a flag, a number, a text (the forms "block/page" and
// "block/page:byte:bit") or a list of them. Taken as it is; only the text forms are parsed.
struct NandKnobValue {
    enum class Kind { kFlag, kNumber, kText, kList };
    Kind kind = Kind::kText;
    bool flag = false;
    uint64_t number = 0;
    std::string text;
    std::vector<NandKnobValue> items;
    static NandKnobValue Flag(bool on);
    static NandKnobValue Number(uint64_t n);
    static NandKnobValue Text(std::string t);
    static NandKnobValue List(std::vector<NandKnobValue> items);
    // For messages: "9,10", "4/1", "true".
    std::string Shown() const;
};
// A knob's value from its one-line text: comma-separated items, each a number (sim::NumberParse)
// or a text; one item is the item itself.
NandKnobValue NandKnobValueOfText(const std::string& text);

struct NandFaultKnob {
    const char* name;
    const char* description;
    bool (*set)(NandFaults& faults, const NandKnobValue& value);
};
const std::vector<NandFaultKnob>& NandFaultKnobs();
// Sets the knob by name; false (and *error) for an unknown name or a value it cannot take.
bool NandFaultSet(NandFaults& faults, const std::string& name, const NandKnobValue& value,
                  std::string* error = nullptr);
// The same from the knob's one-line text ("9,10", "4/1,5/63", "on").
bool NandFaultSet(NandFaults& faults, const std::string& name, const std::string& value,
                  std::string* error = nullptr);
// count flips at positions drawn from seed (replayable) over the page's bytes.
void NandFlipsAddRandom(NandFaults& faults, const NandGeometry& g, uint32_t block, uint32_t page,
                        unsigned count, uint32_t seed, bool sticky);

struct NandStats {
    uint64_t commands = 0;
    uint64_t page_reads = 0;
    uint64_t page_programs = 0;
    uint64_t block_erases = 0;
    uint64_t resets = 0;
    uint64_t program_fails = 0;
    uint64_t erase_fails = 0;
    uint64_t flips_applied = 0;
};

class NandDevice final : public NandPort {
public:
    explicit NandDevice(NandGeometry geometry, NandFaults faults = {});
    ~NandDevice() override;

    // ---- NandPort ----
    bool Present() const override { return !m_faults.empty; }
    void ChipEnable(bool on) override {
        if (on != m_ce) StreamsEnd();
        m_ce = on;
    }
    void Command(uint8_t cmd) override;
    void Address(uint8_t addr) override;
    void DataWrite(uint16_t word) override;
    uint16_t DataRead() override;
    bool Ready() override;
    void DataWriteBlock(const uint16_t* words, size_t n) override;
    void DataReadBlock(uint16_t* words, size_t n) override;

    // The next data cycle of a page transfer in flight, for the engine's gang port: once a data
    // phase has had one cycle through the full checks (selected, present, ready, in the phase,
    // no cycle time charged), its further cycles inside the page need none of them; they change
    // only with a command, an address, chip enable or the faults. False: take DataRead /
    // DataWrite (and bring the clock up to date first, as they may look at it).
    bool DataReadStreamed(uint16_t& word) {
        if (!m_stream_out || m_col >= m_page_words) return false;
        word = m_bus16 ? uint16_t(m_reg[2 * m_col] | (m_reg[2 * m_col + 1] << 8)) : m_reg[m_col];
        ++m_col;
        return true;
    }
    bool DataWriteStreamed(uint16_t word) {
        if (!m_stream_in || m_col >= m_page_words) return false;
        if (m_bus16) {
            m_reg[2 * m_col] = uint8_t(word);
            m_reg[2 * m_col + 1] = uint8_t(word >> 8);
        } else {
            m_reg[m_col] = uint8_t(word);
        }
        ++m_col;
        return true;
    }

    // ---- set-up ----
    const NandGeometry& Geometry() const { return m_geo; }
    const NandFaults& Faults() const { return m_faults; }
    // Replaces the faults; factory marks of newly bad blocks are written at once.
    void FaultsSet(NandFaults faults);
    void CycleTimeCharge(bool on) {
        StreamsEnd();
        m_charge_cycles = on;
    }
    // Writes page content as found on a device that comes in (not counted as programmed).
    // data holds PageBytes() bytes; false for a row the device does not have.
    bool PagePreload(uint32_t row, const uint8_t* data);
    // Erases everything (factory marks stay), clears the logs.
    void EraseAll();
    // Pages programmed from now on with exactly the bytes of a page of store point at it (null:
    // every page holds its own bytes). Pages that point into an earlier store take a copy first.
    void PageShareSet(std::shared_ptr<const NandPageStore> store);

    // ---- inspection ----
    uint32_t Row(uint32_t block, uint32_t page) const { return block * m_geo.pages_per_block + page; }
    // The page as stored (no read flips): PageBytes() bytes, 0xFF where erased.
    std::vector<uint8_t> PageGet(uint32_t row) const;
    bool PageErased(uint32_t row) const;            // never written since the last erase
    uint32_t ProgramCount(uint32_t row) const;      // programs since the last erase
    std::vector<uint32_t> ProgrammedRows() const;   // rows with ProgramCount > 0, in order
    uint32_t EraseCount(uint32_t block) const;
    bool MarkPresent(uint32_t block) const;         // a mark byte of the block reads not 0xFF
    size_t PagesStored() const { return m_pages.size(); }
    size_t PagesShared() const;                     // stored pages that point into the store
    uint8_t Status() const;
    bool InOtpMode() const { return m_otp; }
    const NandStats& Stats() const { return m_stats; }
    const std::vector<std::string>& Violations() const { return m_violations; }
    void ViolationsClear() { m_violations.clear(); }
    uint64_t BusyUntilNs() const { return m_busy_until; }

    // ---- raw dumps: every page's main bytes then spare bytes, pages in order ----
    void DumpWrite(std::ostream& out) const;
    bool DumpRead(std::istream& in, std::string* error = nullptr);
    bool DumpSave(const std::string& path, std::string* error = nullptr) const;
    bool DumpLoad(const std::string& path, std::string* error = nullptr);

private:
    enum class Mode : uint8_t {
        kIdle, kIdAddr, kIdOut, kReadAddr, kReadWait, kDataOut, kStatusOut,
        kRandOutAddr, kRandOutWait, kProgAddr, kProgData, kRandInAddr, kEraseAddr, kEraseWait,
    };
    struct CmdRow {
        uint8_t cmd;
        bool while_busy;                  // accepted while the device is busy
        void (NandDevice::*run)();
    };
    struct Page {
        std::unique_ptr<uint8_t[]> own;     // the page's own bytes, or
        const uint8_t* shared = nullptr;    // a page of m_store with the same bytes
        uint32_t programs = 0;
        const uint8_t* Bytes() const { return own ? own.get() : shared; }
    };
    static const CmdRow kCmdTable[];

    // Commands.
    void CmdReset();
    void CmdStatus();
    void CmdReadId();
    void CmdRead00();
    void CmdRead01();
    void CmdRead50();
    void CmdReadConfirm();
    void CmdRandOut();
    void CmdRandOutConfirm();
    void CmdProgSetup();
    void CmdRandIn();
    void CmdProgConfirm();
    void CmdEraseSetup();
    void CmdEraseConfirm();
    bool OtpCommand(uint8_t cmd);

    // Address phases.
    void AddrExpect(Mode mode, uint32_t cycles);
    void AddrComplete();
    uint32_t AddrColumn() const;
    uint32_t AddrRow(uint32_t first) const;

    // Array operations.
    void RegisterLoad();
    void FlipsApply(uint32_t row);
    void Program();
    void Erase();
    void BusyFor(uint64_t ns);
    bool Busy() const;
    bool RowValid(uint32_t row, const char* what);
    Page* PageFind(uint32_t row);
    const Page* PageFind(uint32_t row) const;
    Page& PageMake(uint32_t row);          // the page, with bytes of its own to change
    void PageOwn(Page& p);
    const uint8_t* SharedFind(const uint8_t* bytes);
    uint64_t Key(uint32_t row) const { return (uint64_t(m_otp ? 1 : 0) << 32) | row; }
    void MarksWrite(uint32_t block);
    void SpareMarkWrite(Page& p, uint32_t spareByte);
    void Violation(const std::string& text);
    uint16_t WordAt(uint32_t col) const;
    void Charge(uint64_t ns);
    void StreamsEnd() { m_stream_out = m_stream_in = false; }

    NandGeometry m_geo;
    NandFaults m_faults;
    std::unordered_map<uint64_t, Page> m_pages;   // key: OTP flag in bit 32, row below
    std::unordered_map<uint32_t, uint32_t> m_erase_counts;
    std::shared_ptr<const NandPageStore> m_store;
    size_t m_share_hint = 0;                      // the store page the next program likely has
    std::vector<uint8_t> m_reg;                   // the page register
    Mode m_mode = Mode::kIdle;
    Mode m_out_mode = Mode::kIdle;                // what a plain 0x00 resumes
    uint8_t m_addr[8] = {};
    uint32_t m_addr_n = 0;
    uint32_t m_addr_need = 0;
    uint32_t m_col = 0;                           // bus-word column of the data phase
    uint32_t m_row = 0;                           // row of the last address phase
    bool m_row_ok = false;
    uint32_t m_ptr = 0;                           // small-page pointer: 0, 256 or main_words
    uint32_t m_id_pos = 0;
    uint32_t m_otp_match = 0;
    uint32_t m_read_col = 0;                      // column of the last read address
    bool m_overrun = false;                       // data beyond the page reported once per phase
    bool m_otp = false;
    bool m_fail = false;
    bool m_ce = true;
    bool m_charge_cycles = false;
    bool m_stream_out = false;                    // see DataReadStreamed
    bool m_stream_in = false;                     // see DataWriteStreamed
    bool m_bus16 = false;
    uint32_t m_page_words = 0;
    uint64_t m_busy_until = 0;
    NandStats m_stats;
    std::vector<std::string> m_violations;
};

} // namespace sim
