// "Multi-Partition w NFC an BBT" (ID 0xA0): QMP partitions skipping bad blocks inside each, and
// in page 0 of every programmed block of the last partition in use (none when partition 1 is
// the only one) the socket's two-bit table for an i.MX NFC: one 528-byte sector, stream byte n at
// page byte n (up to 2048 blocks; block 4n + k in bits 2k + 1 .. 2k of byte n, 11 good, 00 bad),
// "Bbt0" and version 0x01 at 512 .. 516 (16-bit bus: 62 42 30 74 FF 01 at 512 .. 517), calc_ecc
// parity over bytes 0 .. 518 in 519 .. 527, the rest of the page 0xFF. Bad blocks are found by
// the marks at spare bytes 0 and 53 (8-bit bus; words 0 and 5 on a 16-bit bus) and filled with
// zeros on the first Program after power-up.
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_nfctable.h"
#include "platform/debug.h"

namespace {
constexpr NfcTableDesc kDesc = {
    NFC_TABLE_EVERY_BLOCK_RS, "BBMgr_NFC_GMPF_LinBBT", nullptr, nullptr, nullptr, false,
};
} // namespace

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_NfcPartitions {
public:
    template <class... Args>
    explicit BBMgr_NFC_GMPF_LinBBT(Args... args) : BBMgr_NfcPartitions(kDesc, args...) {}
    ~BBMgr_NFC_GMPF_LinBBT() override { platform::DebugPuts("BBMgr_NFC_GMPF_LinBBT: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_NFC_GMPF_LinBBT>(p); }
};

BB_SCHEME_MODULE(0xA0, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT", BBMgr_NFC_GMPF_LinBBT,
                 BBMgr_NFC_GMPF_LinBBT::Construct)
