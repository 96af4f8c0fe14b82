// The load-module configuration record read by the OSE loader: a big-endian header, then the
// configuration text (key=value lines) in a 4096-byte area. The word at 0x14 holds the record's
// own address once the loader has relocated the module; in the file it is zero.
#include <array>
#include <cstdint>
#include <string_view>

#include "algorithm/lm_alg.h"

namespace {

constexpr std::string_view kConfigText =
    "OSE_LM_IDENTITY=5498611Z\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=5498611Z\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
constexpr uint32_t kTextArea = 4096;
static_assert(kConfigText.size() == 270, "the loader expects a 270-byte configuration text");

constexpr void PutBE32(std::array<unsigned char, kLmConfigurationSize>& r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

constexpr std::array<unsigned char, kLmConfigurationSize> Build() {
    std::array<unsigned char, kLmConfigurationSize> r{};
    PutBE32(r, 0x000, 0x2BAD4ADA);
    PutBE32(r, 0x004, kTextArea);
    PutBE32(r, 0x008, static_cast<uint32_t>(kConfigText.size()));
    constexpr std::string_view kName = "OSE load module";
    for (size_t i = 0; i < kName.size(); ++i) r[0x024 + i] = static_cast<unsigned char>(kName[i]);
    for (size_t i = 0; i < kConfigText.size(); ++i) r[0x044 + i] = static_cast<unsigned char>(kConfigText[i]);
    return r;
}

} // namespace

__attribute__((section(".lm_config"), used))
const std::array<unsigned char, kLmConfigurationSize> lm_configuration = Build();
