// The partition set of the partition schemes (SMP, QMP and its variants, GenericMPF, and the SMP
// variants, QMP v2.1 and mixed-style writers to come): N partitions [Start, End], each carrying
// Length blocks of image data from logical block Start on, Start 0xFFFFFFFF marking one not in
// use; the set's checks; and the partition fill into the per-socket block map (bb_blockmap.h).
//
// Placement: inside a partition, logical block Start + t goes on each socket to the (t+1)-th block
// at or after Start that the socket does not list as bad, so every partition begins at the same
// physical block on every device. A partition whose bad blocks exceed its spare room
// (End - Start + 1 - Length) fails that socket ("Not enough blocks ...") and fills on past End.
// Logical blocks outside every partition map to no block.
//
// Sets refused at initialisation (0x229, the text naming the partition by its Start or Length
// parameter): Start above End, Length above End - Start + 1, a Start at or below the End of the
// nearest partition in use below it (out of order or overlapping), and a set with no partition in
// use. The fill and the selection walks rely on these; a set that broke them would lose image
// data or place two image blocks on one block, and still pass.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/bb_blockmap.h"
#include "bbm/schemes/BBMgr_Qualcomm.h"

inline constexpr uint32_t kBBPartNone = kBBMapNone;   // partition not in use; map entry: no block
inline constexpr unsigned kBBQmpParts = 16;
inline constexpr unsigned kBBSmpParts = 28;
inline constexpr unsigned kBBQmp21Parts = 32;   // "QMP Max Partitions" at most

// The wording of the "Not enough blocks" line; the numbers are the partition index from 0 and
// the socket shown as 4 - index.
enum BB_SHORT_TEXT_E {
    BB_SHORT_SKT = 0,         // "... on SKT %d \n"
    BB_SHORT_DUT = 1,         // "... on DUT%d \n"
    BB_SHORT_SKT_LOWER = 2,   // "... on skt %d \n"
};

// Posts the line for partition partIndex on socket s and fails the socket (READ, 1 << s,
// address 0, expected 1); returns the host's answer (0: stop).
uint8_t BBPartitionShortReport(BadBlockMgr& mgr, BB_SHORT_TEXT_E text, uint32_t partIndex, unsigned s);

// Listed bad blocks b of the list with lo <= b <= hi.
uint32_t BBPartitionBadCount(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t lo,
                             uint32_t hi);

// The partition fill: out[t], t < count, = the (t+1)-th block at or after physStart not in the
// ascending list. A block listed twice is passed over like any other bad block.
void BBPartitionFill(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t physStart,
                     uint32_t* out, uint32_t count);

// A scheme Base with the block map and a set of N partitions. Constructor: the module named in
// errors, the wording of the short-partition line, then Base's arguments.
template <class Base, unsigned N>
class BBPartitioned : public BBMapped<Base> {
public:
    template <class... Args>
    BBPartitioned(const char* module, BB_SHORT_TEXT_E shortText, Args... args)
        : BBMapped<Base>(module, args...), m_short_text(shortText) {}

    // The base checks; when they pass, the tables are rebuilt.
    int BadBlocksReadNotify() override;
    // The fill of every socket's table from its bad-block list.
    void MapBlocks();
    bool IsPartitionUsed(uint32_t index) const { return index < N && m_part_start[index] != kBBPartNone; }

    uint32_t m_part_start[N] = {};
    uint32_t m_part_end[N] = {};
    uint32_t m_part_length[N] = {};
    uint32_t m_part_size[N] = {};
    uint32_t m_part_bad_count[BadBlockMgr::kSockets][N] = {};
    const char* m_part_start_name[N] = {};
    const char* m_part_end_name[N] = {};
    const char* m_part_length_name[N] = {};

protected:
    // Start, End and Length parameter names of partitions 1..N.
    void PartitionNamesSet(const char* const (*names)[3]);
    // Marks every partition not in use.
    void PartitionsClear();
    // Refuses partition i (0x229) when the placement cannot hold it: Start above End, more data
    // than blocks, or a Start at or below the End of the nearest partition in use below it.
    void PartitionCheck(unsigned i) const;
    // A set with no partition in use programs nothing of its image: refused.
    void PartitionsInUseCheck() const;
    // PartitionCheck for every partition in use, then PartitionsInUseCheck.
    void PartitionSetCheck() const;
    // Step of the fill for partition i on socket s; the table is already all no-block.
    virtual void PartitionFill(unsigned s, unsigned i);
    // Judges partition i's bad blocks on socket s before its fill: more than its spare room is
    // reported.
    virtual void PartitionCountCheck(unsigned s, unsigned i, uint32_t bad);
    // The "Not enough blocks" line and report for partition i on socket s; a stop answer is kept
    // for BadBlocksReadNotify when the scheme honours it.
    void PartitionShortReport(unsigned s, unsigned i);

    BB_SHORT_TEXT_E m_short_text;
    unsigned m_part_first_number = 1;   // number of partition index 0 in the texts
    // Set by schemes whose power-up ends (nonzero) when the host answers a short partition with
    // stop; the others leave the socket's fate to the host and return 0.
    bool m_short_stop_honoured = false;
    bool m_short_stop_asked = false;

private:
    void PartitionMap(unsigned s, unsigned i);
};

extern template class BBPartitioned<BBMgr_Skip, kBBSmpParts>;
extern template class BBPartitioned<BBMgr_Qualcomm, kBBQmpParts>;
extern template class BBPartitioned<BBMgr_Qualcomm, kBBQmp21Parts>;

// The QMP partition set ("QMP Partition N Start/End/Length", 16 partitions, all 48 parameters
// mandatory, End inclusive) and the exclusion walk, shared by the QMP, QMP-variant and
// GenericMPF schemes. Not a scheme of its own.
class BBMgr_QmpPartitions : public BBPartitioned<BBMgr_Qualcomm, kBBQmpParts> {
public:
    using BBPartitioned::BBPartitioned;
    ~BBMgr_QmpPartitions() override;

    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    int HasSpecialBBmark() override { return m_SpecialBBMark_p != nullptr ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

    uint16_t* m_SpecialBBMark_p = nullptr;
    uint32_t m_part_excluded[kBBQmpParts] = {};

protected:
    // Reads the 48 mandatory partition parameters under the given names (null: the QMP names);
    // an End at or past the device (other than 0xFFFFFFFF) raises 0x229 before the next
    // partition is read.
    void PartitionParamsRead(const char* const (*names)[3] = nullptr);
    // Deselects for programming every image block outside the partitions' data ranges, from
    // partition 16 down, highest block first. With tailStep, partition 16's blocks after its data
    // go out too and the host is notified once per partition.
    void ExclusionWalk(bool tailStep = true);

private:
    // Deselects hi - 1 down to lo; returns the number of blocks deselected.
    uint32_t DeselectDown(uint32_t hi, uint32_t lo);
    // End of partition i's data, at most the device's end.
    uint32_t DataEnd(unsigned i) const;
    // End of the data of the nearest partition in use below i; 0 when there is none.
    uint32_t DataEndBelow(unsigned i) const;
};
