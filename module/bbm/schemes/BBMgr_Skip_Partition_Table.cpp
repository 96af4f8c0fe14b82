// "Skip in Partitions with Table" (ID 0xB7): blocks are handled in pairs (j, j + 1); a physical
// pair holding a bad block is skipped whole, per socket. Partition 0, logical blocks 0 to T - 1
// ("SPWT:Table Partition Start Block", default 64), is mapped from block 0 but never programmed;
// partition 1 maps from physical T up to the device's end less F free blocks ("SPWT:Free Block
// Numer", 208), and must hold L logical blocks ("SPWT:Table Partition Block Number", 3776). The
// good pairs above it are the free pairs.
//
// Logical blocks T to T + 7 are table blocks: image pages with map fields written over them.
// A field is 4 bytes: the low 16 bits of a value little-endian, then 00 00. map[x] is the
// socket's physical block of logical block x; n = ((block - T) / 2 * pages) / 2 + page / 2 is
// the page pair (D = "SPWT:Data Partition Start Block", 112):
//   even page  12 + 4k: map[64 + 2k] (k < 24)   1208 + 4k: map[D + 16n + 2k] (k < 8)
//              1804: map[block & ~1]   3284: good blocks (device - T - bad)   3288: bad blocks
//              (2 per bad pair at or above T); on blocks T + 6 and T + 7 with n = 235 also
//              2256: free pairs, 2260 + 4j: map[device - F + 2j]
//   odd page   16 + 4k: map[D + 16n + 2k] (k < 8)
// Blocks T + 6 and T + 7 carry fields only while n < 236. Each 512-byte sector i owns the spare
// chunk at 16i: bytes 0-2 from the image, bytes 3-15 the 13-byte BCH (GF(2^13), t = 8) of the
// sector and those three bytes, recomputed for the sectors that received fields (0, 2, 3, 6 of
// an even page, every sector of the free-pairs page, 0 of an odd page). No byte exchange on a
// 16-bit bus.
//
// Policy beyond the format: settings whose fields, map reads or table blocks do not fit the
// device or its pages are refused at Initialize, as is an image that stops short of the table
// blocks; a socket whose programmed blocks do not all map onto the device fails alone, and the
// host's stop answer ends the power-up. Counts are rebuilt at every power-up.
#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_rsvtable.h"
#include "ecc/bch.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_Partition_Table";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kTableBlocks = 8;
constexpr uint32_t kFreePairN = 235;
constexpr uint32_t kSector = 512;
constexpr uint32_t kChunk = 16;
constexpr uint32_t kProtected = 3;
constexpr uint32_t kFixedFirst = 64;   // map[64 + 2k], whatever T is
constexpr uint32_t kFixedFields = 24;
constexpr uint32_t kEvenEnd = 3292;    // one past the last even-page field
constexpr uint32_t kFreeAt = 2256;
constexpr uint32_t kEvenSectors[] = {0, 2, 3, 6};
} // namespace

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Skip_Partition_Table() override {
        platform::DebugPuts("BBMgr_Skip_Partition_Table: dtor\n");
        for (unsigned s = 0; s < kSockets; ++s) {
            HostFree(m_pdwBlockMap[s]);
            HostFree(m_pbPageBuf[s]);
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_Partition_Table>(p); }

    void Initialize() override {
        for (unsigned s = 0; s < kSockets; ++s) {
            HostAlloc(m_pbPageBuf[s], m_page_sz_bytes2);
            HostAlloc(m_pdwBlockMap[s], 4 * m_dev_blocks);
        }
        m_dwDevPartitionSt[0] = 0;
        m_dwDevPartitionLen[0] = 0;
        m_dwDevPartitionSt[1] = 64;
        m_dwDevPartitionLen[1] = 3776;
        m_dwDataStartBlk = 112;
        m_dwFreeBlkNum = 208;
        m_flashapi_p->SFValueGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
        m_flashapi_p->SFValueGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
        m_flashapi_p->SFValueGet("SPWT:Data Partition Start Block", &m_dwDataStartBlk);
        m_flashapi_p->SFValueGet("SPWT:Free Block Numer", &m_dwFreeBlkNum);
        for (unsigned i = 0; i < 2; ++i)
            bbrsv::EvtLogLong(*this,
                              "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                              int(i), m_dwDevPartitionSt[i], m_dwDevPartitionLen[i], m_dwFreeBlkNum, m_dwDataStartBlk);
        LayoutCheck();
        for (uint32_t b = 0; b < T(); ++b) m_flashapi_p->BlockFlagSet(1, b, 0);
        m_flashapi_p->BlockFlagsNotify();
        BadBlockMgr::Initialize();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (logical >= m_dev_blocks) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) phys[s] = m_pdwBlockMap[s][logical];
    }
    uint32_t NumBlocksProgGet() override { return m_img_blocks < End() ? m_img_blocks : End(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        PageDataGetBase(block, page, mode, ptrs, info);
        if (block < T() || block - T() >= kTableBlocks) return;
        const uint32_t n = PagePair(block, page);
        if (block - T() >= kTableBlocks - 2 && n > kFreePairN) return;
        const uint8_t* image = ptrs[0];
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = TablePageBuild(s, block, page, n, image);
        mode = DATA_MODE_SET;
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        const int stop = MapBlocks();
        for (unsigned s = 0; s < kSockets; ++s) CountsMake(s);
        return stop;
    }

    // 1 when the host asked to stop.
    int MapBlocks() {
        int stop = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (SocketMap(s) != 0) stop = 1;
        return stop;
    }
    void UpdateInfo(uint8_t* field, uint32_t value) const {
        field[0] = uint8_t(value);
        field[1] = uint8_t(value >> 8);
        field[2] = 0;
        field[3] = 0;
    }

    uint32_t* m_pdwBlockMap[kSockets] = {};
    uint8_t* m_pbPageBuf[kSockets] = {};
    uint32_t m_dwDevPartitionSt[2] = {};
    uint32_t m_dwDevPartitionLen[2] = {};
    uint32_t m_dwDataStartBlk = 0;
    uint32_t m_dwFreeBlkNum = 0;
    uint32_t m_dwGoodBlkCnt[kSockets] = {};
    uint32_t m_dwBadBlkCnt[kSockets] = {};
    uint32_t m_dwFreePairCnt[kSockets] = {};

private:
    uint32_t T() const { return m_dwDevPartitionSt[1]; }
    uint32_t End() const { return m_dev_blocks - m_dwFreeBlkNum; }
    uint32_t PagePair(uint32_t block, uint32_t page) const {
        return ((block - T()) / 2 * m_pages_per_blk) / 2 + page / 2;
    }
    // Page pairs of table pair q (0 to 3), first and last.
    uint64_t PairFirst(uint32_t q) const { return uint64_t(q) * m_pages_per_blk / 2; }
    uint64_t PairLast(uint32_t q) const { return PairFirst(q) + (m_pages_per_blk - 1) / 2; }
    bool FreePairsPage() const { return PairFirst(3) <= kFreePairN && kFreePairN <= PairLast(3); }

    template <class T>
    void HostAlloc(T*& p, uint32_t bytes) {
        if (p == nullptr) p = static_cast<T*>(m_flashapi_p->MemAlloc(bytes));
        if (p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the block maps");
    }
    template <class T>
    void HostFree(T*& p) {
        if (p != nullptr) m_flashapi_p->MemFree(p);
        p = nullptr;
    }

    // Everything the fields, the map reads and the table blocks need, before anything is written.
    void LayoutCheck() {
        const uint64_t t = T(), len = m_dwDevPartitionLen[1], f = m_dwFreeBlkNum, dev = m_dev_blocks;
        if (f >= dev || t + kTableBlocks > dev - f || t + len > dev - f)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "SPWT: partition 1 from block %u with %u blocks and %u free blocks does not fit a device of "
                        "%u blocks",
                        T(), m_dwDevPartitionLen[1], m_dwFreeBlkNum, m_dev_blocks);
        uint64_t nMax = PairLast(2);
        if (PairFirst(3) <= kFreePairN) nMax = PairLast(3) < kFreePairN ? PairLast(3) : kFreePairN;
        const uint64_t reach = uint64_t(m_dwDataStartBlk) + 16 * nMax + 14;
        if (reach >= dev || kFixedFirst + 2 * (kFixedFields - 1) >= dev)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "SPWT: the map fields from Data Partition Start Block %u reach block %llu, past the device",
                        m_dwDataStartBlk, static_cast<unsigned long long>(reach));
        const uint64_t fieldsEnd = FreePairsPage() ? std::max<uint64_t>(kEvenEnd, kFreeAt + 4 + 4 * ((f + 1) / 2)) : kEvenEnd;
        if (m_mainarea_sz_bytes < fieldsEnd || m_spare_sz_bytes < kChunk * (m_mainarea_sz_bytes / kSector))
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "SPWT: pages of %u + %u bytes cannot hold the table fields (%llu main bytes) and a 16-byte "
                        "spare chunk per sector",
                        m_mainarea_sz_bytes, m_spare_sz_bytes, static_cast<unsigned long long>(fieldsEnd));
        if (const uint32_t given = ImageBlocksGiven(); given < t + kTableBlocks)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "SPWT: the image of %u blocks does not reach the table blocks %u to %u",
                        given, T(), T() + kTableBlocks - 1);
    }

    // Moves j past every bad pair, list position `at` only moving forward.
    void PairsSkip(unsigned s, uint32_t& at, uint32_t& j) const {
        const BadBlkTable* list = m_bb_list_p[s];
        while (at < m_bb_listed[s] && list[at].ulBlock <= j + 1) {
            if (list[at].ulBlock == j || list[at].ulBlock == j + 1) j += 2;
            ++at;
        }
    }
    void PairPut(unsigned s, uint32_t k, uint32_t j) {
        m_pdwBlockMap[s][k] = j;
        if (k + 1 < m_dev_blocks) m_pdwBlockMap[s][k + 1] = j + 1;
    }

    int SocketMap(unsigned s) {
        uint32_t* map = m_pdwBlockMap[s];
        std::memset(map, 0xFF, 4 * size_t(m_dev_blocks));
        m_dwFreePairCnt[s] = 0;
        uint32_t k = 0, j = 0;
        for (unsigned i = 0; i < 2; ++i) {
            const uint32_t end = i == 0 ? T() : End();
            uint32_t at = 0;
            k = j = m_dwDevPartitionSt[i];
            for (; k < end; k += 2, j += 2) {
                PairsSkip(s, at, j);
                PairPut(s, k, j);
            }
        }
        // Every block the job programs must lie on the device, not only the partition's length.
        const uint32_t last = std::max(T() + m_dwDevPartitionLen[1], NumBlocksProgGet()) - 1;
        if (map[last] >= m_dev_blocks) {
            platform::DebugPrintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", int(m_dev_blocks), int(m_dev_blocks),
                                  int(map[last]));
            platform::DebugPrintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", int(last + 1));
            EvtLogf("Not enough blocks in partition %d on DUT%d \n", 1, int(SocketNumChange(s + 1)));
            return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0 ? 1 : 0;
        }
        uint32_t at = 0;
        while (k < m_dev_blocks) {
            PairsSkip(s, at, j);
            PairPut(s, k, j);
            if (j >= m_dev_blocks) break;
            ++m_dwFreePairCnt[s];
            k += 2;
            j += 2;
        }
        return 0;
    }

    void CountsMake(unsigned s) {
        const BadBlkTable* list = m_bb_list_p[s];
        uint32_t bad = 0;
        for (uint32_t i = 0; i < m_bb_listed[s]; ++i) {
            const uint32_t b = list[i].ulBlock;
            if (b >= T()) bad += 2;
            if (b % 2 == 0 && i + 1 < m_bb_listed[s] && list[i + 1].ulBlock / 2 == b / 2) ++i;
        }
        m_dwBadBlkCnt[s] = bad;
        m_dwGoodBlkCnt[s] = m_dev_blocks - T() - bad;
    }

    uint8_t* TablePageBuild(unsigned s, uint32_t block, uint32_t page, uint32_t n, const uint8_t* image) {
        uint8_t* out = m_pbPageBuf[s];
        const uint32_t* map = m_pdwBlockMap[s];
        std::memcpy(out, image, m_page_sz_bytes2);
        const uint32_t data = m_dwDataStartBlk + 16 * n;
        const uint32_t sectors = m_mainarea_sz_bytes / kSector;
        if (page % 2 != 0) {
            for (uint32_t k = 0; k < 8; ++k) UpdateInfo(out + 16 + 4 * k, map[data + 2 * k]);
            SectorCode(out, 0);
            return out;
        }
        for (uint32_t k = 0; k < kFixedFields; ++k) UpdateInfo(out + 12 + 4 * k, map[kFixedFirst + 2 * k]);
        for (uint32_t k = 0; k < 8; ++k) UpdateInfo(out + 1208 + 4 * k, map[data + 2 * k]);
        UpdateInfo(out + 1804, map[block & ~1u]);
        UpdateInfo(out + 3284, m_dwGoodBlkCnt[s]);
        UpdateInfo(out + 3288, m_dwBadBlkCnt[s]);
        if (block - T() >= kTableBlocks - 2 && n == kFreePairN) {
            UpdateInfo(out + kFreeAt, m_dwFreePairCnt[s]);
            for (uint32_t f = 0; f < m_dwFreePairCnt[s]; ++f) UpdateInfo(out + kFreeAt + 4 + 4 * f, map[End() + 2 * f]);
            for (uint32_t i = 0; i < sectors; ++i) SectorCode(out, i);
            return out;
        }
        for (uint32_t i : kEvenSectors)
            if (i < sectors) SectorCode(out, i);
        return out;
    }

    void SectorCode(uint8_t* page, uint32_t i) const {
        uint8_t msg[kSector + kProtected];
        uint8_t* chunk = page + m_mainarea_sz_bytes + kChunk * i;
        std::memcpy(msg, page + kSector * i, kSector);
        std::memcpy(msg + kSector, chunk, kProtected);
        ecc::Ecc_13B_BCH(msg, chunk + kProtected, int(sizeof msg));
    }
};

BB_SCHEME_MODULE(0xB7, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table", BBMgr_Skip_Partition_Table,
                 BBMgr_Skip_Partition_Table::Construct)
