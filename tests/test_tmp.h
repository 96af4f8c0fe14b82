// A temporary folder of this test process's own: several builds may run the same tests at once
// on one machine, and fixed names under /tmp would collide. The result ends with a separator,
// so it serves both as a folder and as a prefix of file names.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

inline std::string UniqueTempDir() {
    const std::string dir = testing::TempDir() + "nandalg_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir);
    return dir;
}
