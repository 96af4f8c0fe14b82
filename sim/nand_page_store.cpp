#include "sim/nand_page_store.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Four independent multiply-xor lanes over 8-byte words, so one page costs well under the copy
// it saves. Only ever compared within one process: host byte order is fine.
uint64_t PageHash(const uint8_t* p, size_t n) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            h[k] = (h[k] ^ w) * kMul;
            h[k] ^= h[k] >> 29;
        }
    for (; i < n; ++i) h[0] = (h[0] ^ p[i]) * kMul;
    uint64_t r = n;
    for (uint64_t v : h) {
        r = (r ^ v) * kMul;
        r ^= r >> 31;
    }
    return r;
}

} // namespace

NandPageStore::NandPageStore(std::shared_ptr<const std::vector<uint8_t>> image, uint32_t pageBytes)
    : m_image(std::move(image)), m_page_bytes(pageBytes),
      m_pages(m_image && pageBytes != 0 ? m_image->size() / pageBytes : 0) {
    // Page indices are kept in 32 bits; a larger image shares its first 2^32 pages.
    m_pages = std::min<size_t>(m_pages, UINT32_MAX);
}

void NandPageStore::IndexBuild() const {
    m_index.reserve(m_pages);
    for (size_t i = 0; i < m_pages; ++i) m_index.emplace_back(PageHash(PageAt(i), m_page_bytes), uint32_t(i));
    std::sort(m_index.begin(), m_index.end());
}

const uint8_t* NandPageStore::Find(const uint8_t* page, size_t* hint) const {
    if (m_pages == 0) return nullptr;
    if (*hint < m_pages && std::memcmp(PageAt(*hint), page, m_page_bytes) == 0) return PageAt((*hint)++);
    std::call_once(m_index_once, [this] { IndexBuild(); });
    const uint64_t h = PageHash(page, m_page_bytes);
    auto it = std::lower_bound(m_index.begin(), m_index.end(), std::pair<uint64_t, uint32_t>{h, 0});
    for (; it != m_index.end() && it->first == h; ++it) {
        if (std::memcmp(PageAt(it->second), page, m_page_bytes) != 0) continue;
        *hint = size_t(it->second) + 1;
        return PageAt(it->second);
    }
    return nullptr;
}

} // namespace sim
