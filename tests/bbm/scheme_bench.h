// A test bench for bad-block schemes: constructs any registered scheme from a BB_SCHEME_PARAMS
// of any geometry against the simulated host, drives it in the order StdNand does (construct,
// mark offset, Initialize, NewImageDataNotify; at power-up GetBlocksToMarkBad, NewDevicesNotify,
// ReportBadBlock per block ascending with the mask of its bad sockets, ReportBackBadBlock,
// PostBadBlockInfo, BadBlocksReadNotify; at power-down CleanUpGetBlocksToMarkBad), and reads
// back translations and page data.
//
//     bbm_bench::SchemeBench b({.devBlocks = 64, .imgBlocks = 64, .pagesPerBlk = 4});
//     ASSERT_FALSE(b.Create(0x01));
//     b.PowerUp({{{3, 7}, {}, {}, {}}});
//     EXPECT_EQ(b.Translate(3)[0], 4u);
//
// Every host operation runs through sim::Host::RunOp, so an error the scheme raises comes back
// as a sim::HostError (code, line, file, text) instead of ending the test.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "hardware/LM_Phapi.h"
#include "sim/host.h"

namespace bbm_bench {

struct Geometry {
    uint32_t devBlocks = 1024;
    uint32_t imgBlocks = 1024;
    uint32_t pagesPerBlk = 64;
    uint32_t blkBadMax = 20;
    uint32_t pageWords = 2048;
    uint32_t spareWords = 64;
    uint8_t width = 8;
    uint32_t dieAvailStart = 0;
    uint32_t dieImgStart = 0;
    uint32_t dieAvailEnd = 0;
    uint32_t dieImgEnd = 0;
    uint32_t wholeMax = 0;
};

using SocketBlocks = std::array<std::vector<uint32_t>, 4>;
using Phys = std::array<uint32_t, 4>;

struct PageData {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    std::array<uint8_t*, 4> ptrs{};
};

struct PowerUpResult {
    std::optional<sim::HostError> error;
    int markResult = 2;                        // GetBlocksToMarkBad's result (2: nothing to mark)
    SocketBlocks marked;                       // the blocks the scheme asked to be marked bad
    int markPages = 0;                         // pages of each such block to program
    std::vector<uint8_t> markPage;             // the page content to program there
    bool reportFailed = false;                 // a ReportBadBlock answered nonzero
    int readNotify = 0;                        // BadBlocksReadNotify's result
};

class SchemeBench {
public:
    explicit SchemeBench(const Geometry& g = Geometry()) : m_geometry(g) {
        LM_Phapi::LMRegisterAPI(&host);
        m_pool_before = LM_Phapi::AlignedBufCount();
        params = BB_SCHEME_PARAMS{g.devBlocks, g.imgBlocks, g.pagesPerBlk, g.blkBadMax,
                                  g.pageWords, g.spareWords, &host, g.width, g.dieAvailStart,
                                  g.dieImgStart, g.dieAvailEnd, g.dieImgEnd, g.wholeMax};
    }
    ~SchemeBench() {
        Destroy();
        LM_Phapi::LMRegisterAPI(nullptr);
    }
    SchemeBench(const SchemeBench&) = delete;
    SchemeBench& operator=(const SchemeBench&) = delete;

    // Selects the scheme by "Bad block handling type" (or paramName) and constructs it only.
    std::optional<sim::HostError> Construct(uint32_t id, const char* paramName = nullptr) {
        host.ParamSet(paramName != nullptr ? paramName : "Bad block handling type", id);
        return host.RunOp([&] { mgr = BadBlockMgr::Construct(&params, paramName); });
    }
    // Construct, then what StdNand's initialisation asks of the scheme.
    std::optional<sim::HostError> Create(uint32_t id, const char* paramName = nullptr) {
        if (auto e = Construct(id, paramName)) return e;
        return host.RunOp([&] {
            markOffset = mgr->GetBadBlockMarkOffset();
            mgr->Initialize();
            mgr->NewImageDataNotify();
        });
    }
    // DeleteObj, as StdNand destroys its scheme.
    void Destroy() {
        if (mgr != nullptr) mgr->DeleteObj();
        mgr = nullptr;
    }
    // Pool blocks held now beyond those held when the bench was made.
    unsigned PoolHeld() const { return LM_Phapi::AlignedBufCount() - m_pool_before; }

    // One power-up's bad-block reports, in StdNand's order: the scheme's blocks to mark are
    // merged into the devices' bad blocks before they are reported.
    PowerUpResult PowerUp(const SocketBlocks& bad) {
        PowerUpResult r;
        std::vector<uint8_t> info(m_geometry.devBlocks, 0);
        auto mark = [&](unsigned s, uint32_t b) {
            if (b < info.size()) info[b] |= uint8_t(1u << s);
        };
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b : bad[s]) mark(s, b);
        r.error = host.RunOp([&] {
            MarkBadGet(r);
            for (unsigned s = 0; s < 4; ++s)
                for (uint32_t b : r.marked[s]) mark(s, b);
            mgr->NewDevicesNotify();
            for (uint32_t b = 0; b < info.size(); ++b)
                if (info[b] != 0 && mgr->ReportBadBlock(info[b], b) != 0) {
                    r.reportFailed = true;
                    return;
                }
            mgr->ReportBackBadBlock(info.data());
            mgr->PostBadBlockInfo();
            r.readNotify = mgr->BadBlocksReadNotify();
        });
        return r;
    }
    // What StdNand's power-down asks of the scheme.
    std::optional<sim::HostError> PowerDown() {
        return host.RunOp([&] { mgr->CleanUpGetBlocksToMarkBad(m_mark_counts, m_mark_blocks); });
    }

    Phys Translate(uint32_t logical) {
        Phys p{};
        mgr->BlockNumTranslate(logical, p.data());
        return p;
    }
    std::optional<sim::HostError> TranslateRun(uint32_t logical, Phys& p) {
        return host.RunOp([&] { mgr->BlockNumTranslate(logical, p.data()); });
    }

    // ---- the image ----
    uint32_t PageBytes() const {
        return (m_geometry.pageWords + m_geometry.spareWords) * (m_geometry.width / 8);
    }
    // An image of every image block, byte k = (k * 7 + k / 251) & 0xFF unless a pattern is given.
    void ImageMake() {
        const uint64_t n = uint64_t(m_geometry.imgBlocks) * m_geometry.pagesPerBlk * PageBytes();
        image.resize(n);
        for (uint64_t k = 0; k < n; ++k) image[k] = uint8_t(k * 7 + k / 251);
    }
    // A window over image blocks [first, first + count).
    ImagePageInfo Window(uint32_t first, uint32_t count) {
        const uint64_t blockBytes = uint64_t(m_geometry.pagesPerBlk) * PageBytes();
        ImagePageInfo w{};
        w.pWindow = image.data() + first * blockBytes;
        w.pWindowLast = w.pWindow + count * blockBytes - 1;
        w.ulWindowOffset = uint32_t(first * blockBytes);
        w.ulFirstBlock = first;
        w.ulNumBlocks = count;
        return w;
    }
    uint8_t* ImagePage(uint32_t block, uint32_t page) {
        return image.data() + (uint64_t(block) * m_geometry.pagesPerBlk + page) * PageBytes();
    }
    std::optional<sim::HostError> PageGet(uint32_t block, uint32_t page, ImagePageInfo& w, PageData& d) {
        return host.RunOp([&] { mgr->PageDataGet(block, page, d.mode, d.ptrs.data(), w); });
    }
    std::optional<sim::HostError> PageGetRead(uint32_t block, uint32_t page, ImagePageInfo& w,
                                              uint8_t*& dst) {
        return host.RunOp([&] { mgr->PageDataGetRead(block, page, dst, w); });
    }

    // Event-log lines posted since the last mark.
    void LogMark() { m_log_mark = host.EventLog().size(); }
    std::vector<std::string> LogSince() const {
        const auto& log = host.EventLog();
        return std::vector<std::string>(log.begin() + long(m_log_mark), log.end());
    }

    sim::Host host;
    BB_SCHEME_PARAMS params{};
    BadBlockMgr* mgr = nullptr;
    uint32_t markOffset = 0;
    std::vector<uint8_t> image;

private:
    void MarkBadGet(PowerUpResult& r) {
        r.markPage.assign(PageBytes(), 0xFF);
        for (unsigned s = 0; s < 4; ++s) {
            m_mark_counts[s] = 0;
            m_mark_blocks[s] = nullptr;
        }
        r.markResult = mgr->GetBlocksToMarkBad(m_mark_counts, m_mark_blocks, r.markPage.data(), &r.markPages);
        if (r.markResult == 2) return;
        for (unsigned s = 0; s < 4; ++s)
            for (int i = 0; m_mark_blocks[s] != nullptr && i < m_mark_counts[s]; ++i)
                r.marked[s].push_back(m_mark_blocks[s][i]);
    }

    Geometry m_geometry;
    int m_mark_counts[4] = {};
    uint32_t* m_mark_blocks[4] = {};
    unsigned m_pool_before = 0;
    size_t m_log_mark = 0;
};

} // namespace bbm_bench
