// The job parser's fuzz corpus (tests/fuzz/corpus) replayed under the sanitizers: no input may
// abort, hit undefined behaviour or pass as a job it is not. Inputs that once crashed the TOML
// layer are kept there by name; each must now be refused with a message that says where.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/job_file.h"

namespace {

namespace fs = std::filesystem;

const char* const kCorpus = "tests/fuzz/corpus";

std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(JobParserCorpus, EveryInputParsesOrIsRefusedWithAReason) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kCorpus))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 4u) << "run from the source tree";
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        cli::JobFile job;
        cli::JobError error;
        if (!cli::JobFileParse(FileText(f), "", &job, &error)) {
            EXPECT_FALSE(error.problem.empty());
        }
    }
}

// The inputs that aborted the TOML layer, each refused at its place.
TEST(JobParserCorpus, FormerCrashesAreRefused) {
    struct Case {
        const char* text;
        const char* field;     // the place the error names
    };
    const Case cases[] = {
        {"[=]", "line 1, column 2"},
        {"operations = [\"Erase\",}", "line 1, column 23"},
        {"a = 1979-05-27 1", "line 1, column 16"},
        {"\xc3\xa9 = 1", "line 1, column 1"},
        {"operations = []\n\"\xc3\xa9\" = 1", "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cli::JobFile job;
        cli::JobError error;
        EXPECT_FALSE(cli::JobFileParse(c.text, "", &job, &error));
        EXPECT_EQ(error.field, c.field) << error.Text();
        EXPECT_FALSE(error.problem.empty());
    }
}

} // namespace
