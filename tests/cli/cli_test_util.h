// What the command-line tests share: nandalg run in-process with its exit code and output, a
// folder of each test's own for jobs, images and results, and the files a run leaves.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "test_tmp.h"

namespace clitest {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string out, err;
};

inline Outcome Nandalg(const std::vector<std::string>& args, bool terminal = false) {
    std::ostringstream out, err;
    Outcome r;
    r.code = cli::Main(args, cli::Io{out, err, terminal});
    r.out = out.str();
    r.err = err.str();
    return r;
}

inline std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline nlohmann::json JsonFile(const fs::path& p) {
    std::ifstream in(p);
    return nlohmann::json::parse(in);
}

// A fresh folder per test (named by its suite and name), gone after it.
struct TestDir : testing::Test {
    fs::path dir;
    void SetUp() override {
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(UniqueTempDir()) / (std::string(t->test_suite_name()) + "_" + t->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // A file of the test's folder with this text (a job, say); its path.
    fs::path Job(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

} // namespace clitest
