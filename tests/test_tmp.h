// A temporary folder of this test process's own: several builds may run the same tests at once
// on one machine, and fixed names under /tmp would collide. The result ends with a separator,
// so it serves both as a folder and as a prefix of file names. The folder goes when the process
// ends: dumps of whole devices add up to gigabytes over a test run.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

struct UniqueTempDirOwner {
    std::string dir;
    UniqueTempDirOwner() : dir(testing::TempDir() + "nandalg_" + std::to_string(::getpid()) + "/") {
        std::filesystem::create_directories(dir);
    }
    ~UniqueTempDirOwner() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    UniqueTempDirOwner(const UniqueTempDirOwner&) = delete;
    UniqueTempDirOwner& operator=(const UniqueTempDirOwner&) = delete;
};

inline std::string UniqueTempDir() {
    static const UniqueTempDirOwner owner;   // one per process, whichever file asks first
    std::filesystem::create_directories(owner.dir);   // a test may have removed it
    return owner.dir;
}
