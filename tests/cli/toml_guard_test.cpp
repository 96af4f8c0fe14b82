// The check before the TOML library: valid TOML passes untouched, whatever construct it uses,
// and what the grammar has no place for is refused at its line and column, before the library
// could trip over it.
#include <gtest/gtest.h>

#include <string>

#include "cli/toml_guard.h"

namespace {

TEST(TomlGuard, ValidTextPasses) {
    // The byte order mark is a literal of its own because a hex escape takes every hex digit that
    // follows: joined up, \xBF would swallow the "a" of "a = 1".
    const char* const valid[] = {
        "",
        "\xEF\xBB\xBF" "a = 1\n",
        "# only a comment\n\n   \n",
        "a.b . c = \"x\"\r\n",
        "\"quoted key\" = 'literal \\ no escape'\n",
        "s = \"esc \\\" quote \\\\\" # after\n",
        "m = \"\"\"\nline one\n\"quoted\" \\\"\"\" inside\"\"\"\"\"\n",
        "l = '''\nraw '' '''\n",
        "list = [\n  1, # one\n  2,\n]\n",
        "nested = [[1, 2], [\"a\"], [], [{x = 1}]]\n",
        "t = { a = 1, b.c = [true, false], d = {} }\n",
        "[table]\n[[arr.of]]\n[ \"quoted\" . bare ]\n",
        "n = [0x1F, 0o17, 0b101, 1_000, -3.5e+2, +inf, nan]\n",
        "d = [1979-05-27, 1979-05-27T07:32:00Z, 1979-05-27 07:32:00.5-07:00, 07:32:00]\n",
        "k = \"caf\xC3\xA9\"  # caf\xC3\xA9\n",
    };
    for (const char* text : valid) {
        SCOPED_TRACE(text);
        // A fresh error for each row, so a failure message cannot show a position left by an
        // earlier one.
        cli::TomlGuardError e;
        EXPECT_TRUE(cli::TomlGuardCheck(text, &e)) << e.line << ":" << e.column << " " << e.problem;
    }
}

TEST(TomlGuard, MalformedTextIsPlaced) {
    struct Bad {
        const char* text;
        size_t line, column;
    };
    // Lines and columns count from 1, and input that stops short is placed where the missing text
    // should stand: the unclosed "open" starts at column 5 and is reported at 10, its newline; the
    // unclosed triple quote at 20, one past the last character.
    const Bad bad[] = {
        {"[=]", 1, 2},
        {"[]", 1, 2},
        {"[[a]\n", 1, 5},
        {"a = [1, 2}", 1, 10},
        {"a = {x = 1]", 1, 11},
        {"a = [1,,2]", 1, 8},
        {"a = 1979-05-27 1", 1, 16},
        {"a = 1979-05-27 1x", 1, 16},
        {"a = 1979-05-27T:00:00", 1, 16},
        {"a = 1979-05-27t7:00:00", 1, 16},
        {"a = 1979-05-27T", 1, 16},
        {"x = 1\n\xC3\xA9 = 1", 2, 1},
        {"a = \"open\nb = 1", 1, 10},
        {"a = \xC3\xA9", 1, 5},
        {"a = 1 b = 2", 1, 7},
        {"= 1", 1, 1},
        {"a = \"\"\"never closed", 1, 20},
        {"a = [1,\n 2", 2, 3},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        cli::TomlGuardError e;
        // ASSERT, since the position means nothing if the text was accepted; it also ends the
        // test, leaving later rows unchecked.
        ASSERT_FALSE(cli::TomlGuardCheck(b.text, &e));
        EXPECT_EQ(e.line, b.line) << e.problem;
        EXPECT_EQ(e.column, b.column) << e.problem;
        EXPECT_FALSE(e.problem.empty());
    }
    // Deep nesting is refused before anything recurses into it.
    cli::TomlGuardError e;
    // The brackets balance, so depth is the only thing wrong here.
    EXPECT_FALSE(cli::TomlGuardCheck("a = " + std::string(10000, '[') + std::string(10000, ']'), &e));
    EXPECT_EQ(e.problem, "lists and tables nest too deep");
}

} // namespace
