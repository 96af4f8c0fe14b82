// A temporary-file prefix of this test process's own: several builds may run the same tests at
// once on one machine, and fixed names under /tmp would collide.
#pragma once
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

inline std::string UniqueTempDir() {
    return testing::TempDir() + "nandalg_" + std::to_string(::getpid()) + "_";
}
