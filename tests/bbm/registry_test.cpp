/*
 * Checks the table of bad-block schemes kept in BadBlockMgr's static members: its order, the
 * answers of its query functions, construction by scheme ID and the text listing. Entries are
 * query functions that hand back a name, an ID, a file name or a constructor through a void
 * pointer slot. Construct looks a scheme up by the ID held in a host parameter, logs its name and
 * then builds it in the object pool. The table is shared by all tests in the process, so a test
 * that adds entries first takes a RegistrySnapshot, which puts the table back when it goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeOrder.h"
#include "bbm/BBSchemeRegister.h"
#include "bbm/scheme_bench.h"
#include "bbm/registered_schemes.h"
#include "platform/debug.h"

namespace {

using bbm_bench::kRegisteredSchemes;
using bbm_bench::SchemeBench;

// The registry as the module's static initialisers left it: (ID, name, file).
struct Entry {
    uint32_t id;
    std::string name;
    std::string file;
};

// Asks each entry three questions and turns the slots back into values; the ID travels inside the
// pointer itself and is unpacked by BBSchemeIdFromSlot. Name and file go into std::string, so call
// this only while the entries in the table answer with non-null text.
std::vector<Entry> Registered() {
    std::vector<Entry> out;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        auto q = BadBlockMgr::BBQ_Ptrs[i];
        EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_SCHEME_NAME, &name));
        EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id));
        EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        out.push_back({BBSchemeIdFromSlot(id), static_cast<const char*>(name), static_cast<const char*>(file)});
    }
    return out;
}

// Tests that add entries give the registry back as it was.
class RegistrySnapshot {
public:
    // The whole array is copied, not just the count, because AddBBScheme can insert in the middle
    // and move later entries along.
    RegistrySnapshot() : m_count(BadBlockMgr::iNumBBQEntries) {
        std::memcpy(m_ptrs, BadBlockMgr::BBQ_Ptrs, sizeof m_ptrs);
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so later
    // tests still see the original table.
    ~RegistrySnapshot() {
        std::memcpy(BadBlockMgr::BBQ_Ptrs, m_ptrs, sizeof m_ptrs);
        BadBlockMgr::iNumBBQEntries = m_count;
    }

private:
    BadBlockMgr::BBQueryFunc m_ptrs[BadBlockMgr::kBBQEntriesMax];
    int m_count;
};

TEST(RegistryTest, FollowsTheTableOfRegisteredSchemes) {
    const auto reg = Registered();
    ASSERT_GE(reg.size(), 3u);
    // row only moves forward, so the registry may leave out rows of the table but may not reorder
    // them. An ID that comes too early or too late runs row off the end and fails the assertion.
    // The step past a match means a second entry with the same ID needs a later row of its own.
    size_t row = 0;
    for (const Entry& e : reg) {
        while (row < std::size(kRegisteredSchemes) && kRegisteredSchemes[row].id != e.id) ++row;
        ASSERT_LT(row, std::size(kRegisteredSchemes))
            << "ID 0x" << std::hex << e.id << " is not in the table, or is out of its order";
        EXPECT_EQ(e.name, kRegisteredSchemes[row].name) << "ID 0x" << std::hex << e.id;
        EXPECT_FALSE(e.file.empty());
        ++row;
    }
    // The module's order table lists the same IDs in the same order.
    ASSERT_EQ(kBBSchemeOrderCount, std::size(kRegisteredSchemes));
    for (size_t i = 0; i < kBBSchemeOrderCount; ++i)
        EXPECT_EQ(kBBSchemeOrder[i], kRegisteredSchemes[i].id) << "row " << i + 1;
}

TEST(RegistryTest, HoldsNoneSkipAndTheAtmelRegistration) {
    const auto reg = Registered();
    auto find = [&](uint32_t id) {
        return std::find_if(reg.begin(), reg.end(), [&](const Entry& e) { return e.id == id; });
    };
    struct Row { uint32_t id; const char* name; const char* file; };
    // Names and file names are compared letter for letter with what is registered, including
    // spellings such as "Specail" and "Parition" and the "..\\" prefix. Some names occur twice,
    // for example "Voicemate2" for 0x33 and 0x41, so rows are looked up by ID.
    const Row rows[] = {{0x00, "None", "BBMgr_None"},
                        {0x01, "Skip Bad Blocks", "BBMgr_Skip"},
                        {0xB5, "Skip with Atmel BBM Largepage", "BBMgr_Skip_AtmelBBM"},
                        {0x3C, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark"},
                        {0x06, "Qualcomm MSM6100 style", "BBMgr_Qualcomm"},
                        {0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF"},
                        {0x74, "Generic Multiple Partition", "BBMgr_GenericMPF"},
                        {0x72, "X-Loader Skip", "BBMgr_XLoader_Skip"},
                        {0x81, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Parition"},
                        {0x17, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip"},
                        {0x96, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip"},
                        {0x92, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A"},
                        {0xD7, "Skip with Partition V21 style", "BBMgr_SkipMPF_V21"},
                        {0x78, "Skip with Partition style", "BBMgr_SkipMPF_OMAP"},
                        {0x95, "Skip with Partition style", "BBMgr_SkipMPF_No_OMAP"},
                        {0x73, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21"},
                        {0xB6, "NComputing L300 0.4", "BBMgr_NC_L300_04"},
                        {0x56, "BroadCom XOR Remapping", "BBMgr_BH200_Broadcom"},
                        {0x63, "MTK File Trans format", "BBMgr_MTK"},
                        {0x9D, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45"},
                        {0xB8, "Multiple Partition Uboot", "BBMgr_MPF_Uboot"},
                        {0xC5, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage"},
                        {0xE3, "Skip_SG_BBT", "BBMgr_SG_BBT"},
                        {0xAE, "Motorola NAND", "BBMgr_Motorola_NAND"},
                        {0xB2, "MTK WCT/SE2/CS5 Style", "BBMgr_MTK_WCT"},
                        {0x6C, "Monahans BBM", "BBMgr_Monahans"},
                        {0xC9, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC"},
                        {0xE1, "Boot Rom", "BBMgr_BootRom"},
                        {0xDE, "Lexmark RBA style", "BBMgr_Lexmark_RBA"},
                        {0x6F, "Samsung PocketMory Filesystem", "BBMgr_SAM_PocketMory"},
                        {0x33, "Voicemate2", "..\\BBMgr_Voicemate2"},
                        {0x41, "Voicemate2", "..\\BBMgr_Voicemate2_1_27"},
                        {0x7F, "PAN No Map style", "BBMgr_PAN_No_Map"},
                        {0xA9, "PAN No Map Config style", "BBMgr_PAN_No_Map_Config"},
                        {0x0B, "File System style", "BBMgr_FS"},
                        {0xA6, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS"},
                        {0x35, "Techsonic Mode4 style", "BBMgr_MODE4"},
                        {0x48, "Techsonic Mode5 style", "BBMgr_MODE5"},
                        {0x27, "Skip PalmOne", "BBMgr_Skip_PalmOne"},
                        {0x9C, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF"},
                        {0x98, "BBM ICERA", "BBMgr_ICERA"},
                        {0xD6, "MTK_MTD_MP", "BBMgr_TD_HIFFS"},
                        {0xB7, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table"},
                        {0x94, "WSP NAND Training", "BBMgr_MTK_WSP"},
                        {0x10, "Samsung Windows CE style", "BBMgr_SamMS"},
                        {0x5F, "GBBM v2.2 for SMD Image Format", "BBMgr_GBBM22_SMDImageFormat"},
                        {0x70, "AMAX GBBM v2.2", "BBMgr_GBBM22_AMAX"},
                        {0x4D, "Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121"}};

    for (const Row& r : rows) {
        auto it = find(r.id);
        ASSERT_NE(it, reg.end()) << r.name;
        EXPECT_EQ(it->name, r.name);
        EXPECT_EQ(it->file, r.file);
        EXPECT_EQ(std::count_if(reg.begin(), reg.end(), [&](const Entry& e) { return e.id == r.id; }), 1);
    }
    // None and Skip must hold the first two slots; the query test below takes slot 1 to be Skip.
    EXPECT_EQ(reg[0].id, 0x00u);
    EXPECT_EQ(reg[1].id, 0x01u);
}

TEST(RegistryTest, QueryFunctionAnswersFourQuestionsOnly) {
    auto q = BadBlockMgr::BBQ_Ptrs[1];   // Skip
    // A recognisable marker value that is compared but never dereferenced. It shows that a refused
    // question leaves the caller's slot untouched.
    void* out = reinterpret_cast<void*>(uintptr_t(0x1234));
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &out));
    EXPECT_EQ(out, reinterpret_cast<void*>(uintptr_t(0x1234)));   // left alone
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_SCHEME_CTR, &out));
    EXPECT_EQ(BBSchemeCtrFromSlot(out), &BBMgr_Skip::Construct);
}

// ---- construction by ID ----

struct IdCase {
    uint32_t id;
    const char* logName;
    const std::type_info* type;
};

TEST(RegistryTest, ConstructSelectsBySchemeId) {
    // 0x01 and 0xB5 both build a BBMgr_Skip, so the type alone can't tell them apart; the logged
    // name shows which registration was used.
    const IdCase cases[] = {
        {0x00, "None", &typeid(BBMgr_None)},
        {0x01, "Skip Bad Blocks", &typeid(BBMgr_Skip)},
        {0xB5, "Skip with Atmel BBM Largepage", &typeid(BBMgr_Skip)},
    };
    for (const IdCase& c : cases) {
        SchemeBench b;
        // Construct, not Create: the checks below expect a single log line and m_initialized still
        // at 0, before Initialize has run.
        auto e = b.Construct(c.id);
        ASSERT_FALSE(e) << e->what();
        ASSERT_NE(b.mgr, nullptr);
        EXPECT_EQ(typeid(*b.mgr), *c.type) << c.logName;
        ASSERT_EQ(b.host.EventLog().size(), 1u);
        EXPECT_EQ(b.host.EventLog()[0], std::string("Bad blocking scheme = ") + c.logName);
        EXPECT_EQ(b.PoolHeld(), 1u);
        // Placed in the object pool, constructed from the record.
        EXPECT_EQ(b.mgr->m_dev_blocks, 1024u);
        EXPECT_EQ(b.mgr->m_flashapi_p, &b.host);
        EXPECT_EQ(b.mgr->m_initialized, 0);
        b.Destroy();
        EXPECT_EQ(b.PoolHeld(), 0u);
    }
}

struct FailCase {
    const char* what;
    bool setParam;
    uint32_t id;
    const char* paramName;
    const char* text;
};

TEST(RegistryTest, ConstructFailuresRaise0x229) {
    // The ID is printed in hex, padded with a blank to two places: 2 gives "0x 2", 0x11 gives
    // "0x11" and 0x1FF simply takes more room. A null paramName selects the default parameter and
    // its wording, while a name given by the caller appears in the message instead.
    const FailCase cases[] = {
        {"unknown ID 2", true, 2, nullptr, "Unsupported Bad block handling type ID=0x 2"},
        {"unknown ID 0x11", true, 0x11, nullptr, "Unsupported Bad block handling type ID=0x11"},
        {"unknown ID 0x1FF", true, 0x1FF, nullptr, "Unsupported Bad block handling type ID=0x1FF"},
        {"own parameter name", true, 3, "BB type", "Unsupported BB type ID=0x 3"},
        {"missing parameter", false, 0, nullptr, "Missing parameter: Bad block handling type"},
        {"missing own parameter", false, 0, "BB type", "Missing parameter: BB type"},
    };
    for (const FailCase& c : cases) {
        SchemeBench b;
        std::optional<sim::HostError> e;
        if (c.setParam) {
            e = b.Construct(c.id, c.paramName);
        } else {
            // The bench's own Construct would set the parameter first, so the missing-parameter
            // cases call BadBlockMgr::Construct directly.
            e = b.host.RunOp([&] { b.mgr = BadBlockMgr::Construct(&b.params, c.paramName); });
        }
        ASSERT_TRUE(e) << c.what;
        EXPECT_EQ(e->code, 0x229u) << c.what;
        EXPECT_EQ(e->file, "BadBlockMgr") << c.what;
        EXPECT_EQ(e->text, c.text) << c.what;
        EXPECT_EQ(b.mgr, nullptr);
        EXPECT_EQ(b.PoolHeld(), 0u);
        // The scheme's name is logged once its entry has been found, so these failures leave the
        // log empty.
        EXPECT_TRUE(b.host.EventLog().empty()) << c.what;
    }
}

TEST(RegistryTest, ParameterNameIsCutAt99Characters) {
    SchemeBench b;
    // The value is stored under the first 99 characters while the lookup is given all 120. It
    // succeeds only if Construct shortens the name before asking the host.
    const std::string longName(120, 'p');
    b.host.ParamSet(longName.substr(0, 99), 0x01);
    auto e = b.host.RunOp([&] { b.mgr = BadBlockMgr::Construct(&b.params, longName.c_str()); });
    ASSERT_FALSE(e) << e->what();
    EXPECT_NE(b.mgr, nullptr);
}

// Query functions that fail on purpose.
bool QueryNoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Refuses just the name question. The ID is still answered, so Construct can find this entry
    // and then fail on it.
    if (q == BadBlockMgr::BB_QUERY_SCHEME_NAME) return false;
    return BBSchemeQueryAnswer(q, out, "x", 0x1001, "noname", &BBMgr_Skip::Construct);
}
// Supplies a null name instead of refusing the question; the test expects the same error as for
// QueryNoName.
bool QueryNullName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, nullptr, 0x1002, "nullname", &BBMgr_Skip::Construct);
}
bool QueryNoCtr(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q == BadBlockMgr::BB_QUERY_SCHEME_CTR) return false;
    return BBSchemeQueryAnswer(q, out, "No constructor", 0x1003, "noctr", &BBMgr_Skip::Construct);
}
// Supplies a null constructor pointer, which has to be caught before it is called. The name is
// valid, so the log line is still posted.
bool QueryNullCtr(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Null constructor", 0x1004, "nullctr", nullptr);
}
// Shares ID 0x35 with a scheme already registered, to show where a second entry with an equal ID
// is placed.
bool QueryTechsonic(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Techsonic Mode4 style", 0x35, "fake", &BBMgr_Skip::Construct);
}
// Its ID is outside the order table, and both texts are wider than their listing columns: 45
// characters against 30 for the name, 25 against 20 for the file.
bool QueryUnlisted(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "A scheme with a rather long display name here", 0x1005,
                               "unlisted_scheme_file_name", &BBMgr_None::Construct);
}

TEST(RegistryTest, BrokenQueryFunctionsRaiseTheirErrors) {
    RegistrySnapshot keep;
    for (auto q : {QueryNoName, QueryNullName, QueryNoCtr, QueryNullCtr}) BadBlockMgr::AddBBScheme(q);
    struct Case { uint32_t id; const char* text; size_t logLines; };
    // The log count shows how far Construct got. Name errors come before the "Bad blocking scheme"
    // line, giving 0 lines; constructor errors come after it, giving 1.
    const Case cases[] = {
        {0x1001, "Error querying BadBlocking Scheme", 0},
        {0x1002, "Error querying BadBlocking Scheme", 0},
        {0x1003, "Error constructing BadBlocking Scheme", 1},
        {0x1004, "Error constructing BadBlocking Scheme", 1},
    };
    for (const Case& c : cases) {
        SchemeBench b;
        auto e = b.Construct(c.id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BadBlockMgr");
        EXPECT_EQ(e->text, c.text);
        EXPECT_EQ(b.host.EventLog().size(), c.logLines);
        EXPECT_EQ(b.PoolHeld(), 0u);
    }
}

TEST(RegistryTest, AddBBSchemePlacesByTablePosition) {
    RegistrySnapshot keep;
    const int before = BadBlockMgr::iNumBBQEntries;
    // The return value is the new number of entries, not the slot used. This entry first lands in
    // slot before, then moves to before + 1 when QueryTechsonic is inserted ahead of it.
    EXPECT_EQ(BadBlockMgr::AddBBScheme(QueryUnlisted), before + 1);
    EXPECT_EQ(BadBlockMgr::AddBBScheme(QueryTechsonic), before + 2);
    // 0x35 is third in the table: right after None, Skip and the Mode4 scheme registered with the
    // same ID before it, whatever the arrival order.
    EXPECT_EQ(BadBlockMgr::BBQ_Ptrs[3], &QueryTechsonic);
    // An ID outside the table is listed last.
    EXPECT_EQ(BadBlockMgr::BBQ_Ptrs[before + 1], &QueryUnlisted);
    const auto reg = Registered();
    EXPECT_EQ(reg[0].id, 0x00u);
    EXPECT_EQ(reg[1].id, 0x01u);
}

TEST(RegistryTest, AddBBSchemeRefusesThe257thEntry) {
    RegistrySnapshot keep;
    // The loop ends because each successful call adds one entry, up to the limit of 256. The call
    // after it must return -1 and leave the count alone.
    while (BadBlockMgr::iNumBBQEntries < BadBlockMgr::kBBQEntriesMax)
        BadBlockMgr::AddBBScheme(QueryUnlisted);
    platform::DebugClear();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(QueryUnlisted), -1);
    EXPECT_EQ(BadBlockMgr::iNumBBQEntries, 256);
    EXPECT_EQ(platform::DebugText(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
}

// ---- the listing ----

std::vector<std::string> g_pieces;
// The callback receives nothing but the text, so the pieces are collected in a global that the
// test clears before use.
void PieceKeep(const char* text) { g_pieces.emplace_back(text); }

TEST(RegistryTest, ListingFormat) {
    platform::DebugClear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), BadBlockMgr::iNumBBQEntries);
    const std::string text = platform::DebugText();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // heading comes first.
    EXPECT_EQ(text.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
    // Names are padded to 30 characters, IDs to two hex places and file names to 20, which is
    // where the blanks before the line end come from.
    EXPECT_NE(text.find("    None                          \tID=0x 0  FileName=BBMgr_None          \n"),
              std::string::npos);
    EXPECT_NE(text.find("    Skip Bad Blocks               \tID=0x 1  FileName=BBMgr_Skip          \n"),
              std::string::npos);
    EXPECT_NE(text.find("    Skip with Atmel BBM Largepage \tID=0xB5  FileName=BBMgr_Skip_AtmelBBM "
                        "\n"),
              std::string::npos);
}

TEST(RegistryTest, LongListingIsSentInPiecesOfWholeLines) {
    RegistrySnapshot keep;
    // An unlisted line is 96 characters long, so 40 of them make 3840 and force several pieces at
    // a flush mark of 1024.
    for (int i = 0; i < 40; ++i) BadBlockMgr::AddBBScheme(QueryUnlisted);
    // This ID is outside the order table as well, so the entry arrives last and is listed last.
    // The listing must print an error line for it and still count it.
    BadBlockMgr::AddBBScheme(QueryNoName);
    g_pieces.clear();
    const int n = BadBlockMgr::BBSchemesList(PieceKeep);
    EXPECT_EQ(n, BadBlockMgr::iNumBBQEntries);
    ASSERT_GE(g_pieces.size(), 2u);
    std::string all;
    for (size_t i = 0; i < g_pieces.size(); ++i) {
        const std::string& p = g_pieces[i];
        EXPECT_EQ(p.back(), '\n') << "piece " << i;
        // The final piece is whatever remains, so the 1024 minimum doesn't apply to it.
        if (i + 1 < g_pieces.size()) {
            EXPECT_GE(p.size(), 1024u) << "piece " << i;
            // Flushed as soon as it reached 1024: without its last line it was shorter.
            const size_t lastLine = p.rfind('\n', p.size() - 2);
            EXPECT_LT(lastLine + 1, 1024u) << "piece " << i;
        }
        EXPECT_LT(p.size(), 2048u);
        // The pieces are joined again so that lines can be counted without regard to where the
        // text was split.
        all += p;
    }
    const std::string line = "    A scheme with a rather long display name here\tID=0x1005  "
                             "FileName=unlisted_scheme_file_name\n";
    size_t count = 0;
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 40u);
    // The error line is 34 characters long including its newline, and must be the very end of the
    // listing.
    EXPECT_EQ(all.substr(all.size() - 34), "Error querying BadBlocking Scheme\n");
}

TEST(RegistryTest, NullEntryInTheListingIsAnAssertion) {
    RegistrySnapshot keep;
    SchemeBench b;   // attaches the host, which the assertion is reported to
    // Adding a null entry happens outside RunOp and is accepted; it is the listing that asserts on
    // it. The snapshot then removes the null, which would otherwise trip later listings.
    BadBlockMgr::AddBBScheme(nullptr);
    auto e = b.host.RunOp([] { BadBlockMgr::GetAllBBSchemes(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x20u);
    EXPECT_EQ(e->file, "BadBlockMgr");
    EXPECT_EQ(e->text, "assert failed: fpQuery!=NULL");
}

} // namespace
