// "Generic MPF NFC BBT ECC" (ID 0xDC): QMP partitions skipping bad blocks inside each, the last
// partition in use holding the two-bit table for an i.MX35 NFC with its Reed-Solomon code over
// GF(2^9). With "BBT Enabled" 0 (the default) page 0 of the device's last logical block carries
// the main copy ("Bbt0") and page 0 of the one before it the mirror ("1tbB"), on the two highest
// good blocks of the last partition, whose data blocks are counted from its End down. Each copy:
// 528-byte sectors, stream byte n at page byte n (n < 512) or n + 16 (up to 4096 blocks), the
// signature and version 0x01 at 512 .. 516, 0xFF at 517 .. 518, calc_ecc parity of each of
// sectors 0 and 1 in its bytes 519 .. 527; everything else 0xFF (16-bit bus: the page's byte
// pairs exchanged before the parity). With "BBT Enabled" 1 the scheme writes no table: the
// image's own pages go there and the last partition is an ordinary one. With "bad block
// detection" on, the next power-up takes each socket's bad blocks from its main copy.
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_nfctable.h"

namespace {
constexpr NfcTableDesc kDesc = {
    NFC_TABLE_TOP_RS,
    "BBMgr_GMPF_NFC_IMX35_BBT",
    "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d",
    "PreProgram (BB-table) Block # %d ",
    "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X",
    true,
};
} // namespace

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_NfcPartitions {
public:
    template <class... Args>
    explicit BBMgr_GMPF_NFC_IMX35_BBT(Args... args) : BBMgr_NfcPartitions(kDesc, args...) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_GMPF_NFC_IMX35_BBT>(p); }
};

BB_SCHEME_MODULE(0xDC, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT", BBMgr_GMPF_NFC_IMX35_BBT,
                 BBMgr_GMPF_NFC_IMX35_BBT::Construct)
