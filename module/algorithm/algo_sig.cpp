// The build-information record the host reads from the module: a 40-byte maker line, then the
// build text (OS, compiler, build date, encryption, signature), NUL-terminated and zero-filled;
// 1040 bytes of record and 12 zero bytes. The signature's 44 hexadecimal digits come from the
// build (NANDALG_BUILD_SIGNATURE).
#include <array>
#include <cstdint>
#include <string_view>

#include "algorithm/lm_alg.h"

#ifndef NANDALG_BUILD_SIGNATURE
#define NANDALG_BUILD_SIGNATURE "00000000000000000000000000000000000000000000"
#endif

namespace {

constexpr std::string_view kMaker = "Quorvane Corporation Algorithm";
constexpr std::string_view kSignature = NANDALG_BUILD_SIGNATURE;
static_assert(kSignature.size() == 44, "the build signature is 44 hexadecimal digits");
constexpr std::string_view kCompiler = "GNU C++ " __VERSION__;
// __DATE__ pads a one-digit day with a blank ("Dec  1 2026"); the record has one blank.
constexpr std::string_view kDate = __DATE__;
constexpr std::string_view kTime = __TIME__;
constexpr size_t kMakerField = 40;
constexpr size_t kRecordBytes = 1040;

struct Writer {
    std::array<unsigned char, kAlgoSignatureSize>& r;
    size_t at;
    constexpr void Put(std::string_view s) {
        for (char c : s)
            if (at < kRecordBytes - 1) r[at++] = static_cast<unsigned char>(c);
    }
};

constexpr std::array<unsigned char, kAlgoSignatureSize> Build() {
    std::array<unsigned char, kAlgoSignatureSize> r{};
    for (size_t i = 0; i < kMaker.size(); ++i) r[i] = static_cast<unsigned char>(kMaker[i]);
    Writer w{r, kMakerField};
    w.Put("OS=OSE 4.3.1\nCompiler=");
    w.Put(kCompiler);
    w.Put("\nBuilddate=");
    w.Put(kDate.substr(0, 4));
    w.Put(kDate[4] == ' ' ? kDate.substr(5, 1) : kDate.substr(4, 2));
    w.Put(kDate.substr(6));
    w.Put(" ");
    w.Put(kTime);
    w.Put("\nEncryption=1\nSignature=");
    w.Put(kSignature);
    return r;
}
} // namespace

__attribute__((section(".algo_sig"), used))
const std::array<unsigned char, kAlgoSignatureSize> algo_signature = Build();
