// "Generic MPF NFC_IMX_ECC & BBT" (ID 0xAD): QMP partitions skipping bad blocks inside each, the
// last partition in use holding the device's two-bit table for an i.MX NFC with the 512-byte
// Hamming code. Page 0 of the device's last logical block, placed on the highest good block of
// the last partition, is the image's page with per socket: stream bytes 0 .. L - 1 (L = main bus
// words / 4; block 4n + k in bits 2k + 1 .. 2k of byte n, 11 good, 00 bad), "Bbt0" 0x01 0xFF at
// L .. L + 5, make_ecc_512byte of bytes 0 .. 511 at L + 6 .. L + 8 and make_ecc_3byte of bytes
// L .. L + 2 at L + 9 .. L + 10, little end first (16-bit bus: the page's byte pairs exchanged
// before the parity). The table block is programmed ahead of the image; with "bad block
// detection" on, the next power-up takes each socket's bad blocks from its table.
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_nfctable.h"

namespace {
constexpr NfcTableDesc kDesc = {
    NFC_TABLE_TOP_HAMMING,
    "BBMgr_GMPF_NFC_IMX_ECC_BBT",
    "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s",
    "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ",
    "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x",
    true,
};
} // namespace

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_NfcPartitions {
public:
    template <class... Args>
    explicit BBMgr_GMPF_NFC_IMX_ECC_BBT(Args... args) : BBMgr_NfcPartitions(kDesc, args...) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p); }
};

BB_SCHEME_MODULE(0xAD, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT", BBMgr_GMPF_NFC_IMX_ECC_BBT,
                 BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct)
