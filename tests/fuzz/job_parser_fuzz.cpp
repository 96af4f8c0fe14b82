// libFuzzer harness over the job parser: any text, refused or taken, must come back without an
// abort, a sanitizer report or undefined behaviour. `make fuzz` builds it with clang and runs
// it from tests/fuzz/corpus; `make test` replays that corpus (tests/cli/fuzz_corpus_test.cpp).
// Paths in a job resolve against no folder here, so an input never reads the fuzzer's files
// beyond what it names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/job_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    cli::JobFile job;
    cli::JobError error;
    if (!cli::JobFileParse(text, "", &job, &error) && error.problem.empty()) __builtin_trap();
    return 0;
}
