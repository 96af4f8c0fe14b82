// Zoned logical-block skip, shared by the 1000-logical-block schemes. The target's flash
// translation divides the device into zones of 1024 physical blocks (zone z: blocks 1024z to
// 1024z + 1023), each holding a fixed number of logical blocks; a logical block is written to the
// (k+1)-th good block of its zone, k its index within the zone, so the blocks a zone holds beyond
// its logical ones absorb its own bad blocks and data stays in its zone. Nothing is written
// besides the image, which goes out unchanged to all sockets.
//
// The schemes differ only in how many logical blocks zone 0 holds (every further zone holds 1000)
// and in how many bad blocks one zone of a socket may have before the socket fails.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

struct BBZoneLayout {
    uint32_t zone0Logical;   // logical blocks of zone 0: 1001 or 1000
    // A socket with more listed bad blocks than this in one whole zone fails at power-up; 0: the
    // zones are only checked where a spill would overwrite the next zone's blocks (below).
    uint32_t zoneBadMax;
};

class BBMgr_ZonedSkip : public BadBlockMgr {
public:
    static constexpr uint32_t kZoneBlocks = 1024;
    static constexpr uint32_t kZoneLogical = 1000;   // logical blocks of every zone after zone 0

    BBMgr_ZonedSkip(const char* file, const BBZoneLayout& layout, uint32_t devBlocks,
                    uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                    uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart,
                    uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                    uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                      flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                      wholeMax, markOffset),
          m_NumZones(0), m_zone_file(file), m_zone_layout(layout) {}

    void Initialize() override {
        if (m_NumZones == 0)
            ErrorRaise(kErrConfig, __LINE__, m_zone_file,
                       "Device does not contain the correct number of blocks for this method");
        BadBlockMgr::Initialize();
    }

    // Logical blocks of all whole zones, plus one more in zone 0 where its layout says so; a
    // partial zone after the last whole one is filled block for block, with no spare blocks.
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - ZoneSpare() * m_NumZones + (m_zone_layout.zone0Logical - kZoneLogical);
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // The (k+1)-th good block of the logical block's zone on each socket, counted from the
    // zone's first block. A zone with more bad blocks than spare blocks runs on into the next
    // zone; a result past the device raises 0x28 on any socket.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        uint32_t zone = 0, index = 0;
        ZoneOf(logical, zone, index);
        // Wide arithmetic: a logical number from far beyond the device must not wrap round
        // to a block inside it.
        const uint64_t first = uint64_t(zone) * kZoneBlocks;
        if (first + index >= m_dev_blocks) {
            ErrorRaise(kErrRange, __LINE__, m_zone_file, nullptr);
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) {
            phys[s] = SkipMapSocket(s, uint32_t(first + index), uint32_t(first));
            if (phys[s] >= m_dev_blocks) {
                ErrorRaise(kErrRange, __LINE__, m_zone_file, nullptr);
                return;
            }
        }
    }

    // The base checks first; then each socket's zones.
    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        int result = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (m_bb_listed[s] != 0 && ZonesCheck(s) != 0) result = 1;
        return result;
    }

    uint16_t m_NumZones;   // whole zones of the device

protected:
    void ZonesCount() { m_NumZones = uint16_t(m_dev_blocks / kZoneBlocks); }

    // Zone and index within the zone of a logical block.
    void ZoneOf(uint32_t logical, uint32_t& zone, uint32_t& index) const {
        const uint32_t first = m_zone_layout.zone0Logical;
        if (logical < first) {
            zone = 0;
            index = logical;
        } else {
            zone = 1 + (logical - first) / kZoneLogical;
            index = (logical - first) % kZoneLogical;
        }
    }

    // Spare blocks of every zone after zone 0.
    static constexpr uint32_t ZoneSpare() { return kZoneBlocks - kZoneLogical; }

    // Listed bad blocks of socket s in zone j.
    uint32_t ZoneBadCount(unsigned s, uint32_t j) const {
        return BadBlocksInRange(s, j * kZoneBlocks, j * kZoneBlocks + kZoneBlocks - 1);
    }

    // One socket's zones, one message at most: 1 when the host asked to stop.
    int ZonesCheck(unsigned s) {
        for (uint32_t j = 0; j < m_NumZones; ++j) {
            const uint32_t count = ZoneBadCount(s, j);
            if (count <= ZoneBadLimit(j)) continue;
            EvtLogf("Too many bad blocks in DUT%d (Zone %d: %d blks)", int(s + 1), int(j), int(count));
            return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0 ? 1 : 0;
        }
        return 0;
    }

    // The most bad blocks zone j may hold on one socket. Without a fixed limit, a zone whose
    // bad blocks outnumber its spare blocks runs on into the next zone, onto the very blocks
    // that zone's own first logical blocks are written to: two image blocks would be programmed
    // into one physical block and the program would still pass. That fails the socket instead,
    // but only where the next zone's logical blocks are programmed at all; a spill into blocks
    // nobody else uses (or past the device, which raises 0x28) is left as it is.
    uint32_t ZoneBadLimit(uint32_t j) {
        if (m_zone_layout.zoneBadMax != 0) return m_zone_layout.zoneBadMax;
        const uint64_t nextFirst = uint64_t(m_zone_layout.zone0Logical) + uint64_t(j) * kZoneLogical;
        if (nextFirst >= NumBlocksProgGet()) return UINT32_MAX;
        return kZoneBlocks - (j == 0 ? m_zone_layout.zone0Logical : kZoneLogical);
    }

private:
    const char* m_zone_file;
    BBZoneLayout m_zone_layout;
};
