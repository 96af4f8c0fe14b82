// Pages that simulated devices may point at instead of holding their own copy: the image a job
// programs, cut into device pages (main bytes then spare bytes, as the image lays them out). A
// device page programmed with exactly the bytes of one of them keeps a pointer; the device
// copies it out before anything changes it (another program, a factory mark) and drops it on
// erase. Four devices programmed with one image then cost about one image, not four.
//
// The store keeps the image alive for as long as a device points into it. Pages are found by
// a hash of their bytes and confirmed byte for byte; a device's next page usually follows the
// one it matched last, so that one is tried first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

class NandPageStore {
public:
    NandPageStore(std::shared_ptr<const std::vector<uint8_t>> image, uint32_t pageBytes);

    uint32_t PageBytes() const { return m_page_bytes; }
    size_t Pages() const { return m_pages; }
    // A stored page with exactly these PageBytes() bytes, or null. *hint is the index to try
    // first; a match sets it to the index after the one found.
    const uint8_t* Find(const uint8_t* page, size_t* hint) const;

private:
    const uint8_t* PageAt(size_t i) const { return m_image->data() + i * m_page_bytes; }
    void IndexBuild() const;

    std::shared_ptr<const std::vector<uint8_t>> m_image;
    uint32_t m_page_bytes;
    size_t m_pages;
    // {hash, page index}, sorted; built on the first look-up that needs it.
    mutable std::vector<std::pair<uint64_t, uint32_t>> m_index;
    mutable std::once_flag m_index_once;
};

} // namespace sim
