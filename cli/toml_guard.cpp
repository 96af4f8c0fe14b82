#include "cli/toml_guard.h"

namespace cli {
namespace {

// Lists and inline tables nest no deeper than this in a job; deeper text is refused before
// either walker recurses into it.
constexpr int kDepthMax = 32;

bool BareKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool Digit(char c) { return c >= '0' && c <= '9'; }
// Characters of numbers, booleans, dates and times, inf and nan.
bool ScalarChar(char c) { return BareKeyChar(c) || c == '+' || c == '.' || c == ':'; }

class Walker {
public:
    explicit Walker(std::string_view text) : m_text(text) {}

    bool Document(TomlGuardError* error) {
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF") m_pos = 3;   // a UTF-8 byte-order mark
        bool ok = true;
        while (ok && !AtEnd()) ok = Line();
        if (!ok && error != nullptr) *error = m_error;
        return ok;
    }

private:
    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek(size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }
    void Advance() {
        m_last_line = m_line;
        m_last_col = m_col;
        if (m_text[m_pos] == '\n') {
            ++m_line;
            m_col = 1;
        } else {
            ++m_col;
        }
        ++m_pos;
    }
    // At the end of the text the place is just past its last character, as the library
    // gives it.
    bool Fail(const std::string& problem) {
        if (AtEnd() && m_pos > 0) m_error = {m_last_line, m_last_col + 1, problem + " (unexpected end-of-file)"};
        else m_error = {m_line, m_col, problem};
        return false;
    }
    void Spaces() {
        while (Peek() == ' ' || Peek() == '\t') Advance();
    }
    void Comment() {
        if (Peek() != '#') return;
        while (!AtEnd() && Peek() != '\n') Advance();
    }
    // Spaces, comments and line breaks, as between the items of a list.
    void Blank() {
        for (;;) {
            Spaces();
            Comment();
            if (Peek() == '\n' || Peek() == '\r') Advance();
            else return;
        }
    }
    // The end of a line: spaces, a comment, then a line break or the end of the text.
    bool LineEnd() {
        Spaces();
        Comment();
        if (AtEnd()) return true;
        if (Peek() == '\r' && Peek(1) == '\n') Advance();
        if (Peek() == '\n') return Advance(), true;
        return Fail("expected the end of the line");
    }

    bool Line() {
        Spaces();
        if (Peek() == '[') return Header();
        if (AtEnd() || Peek() == '#' || Peek() == '\n' || Peek() == '\r') return LineEnd();
        return KeyValue(0) && LineEnd();
    }

    bool Header() {
        Advance();
        const bool array = Peek() == '[';
        if (array) Advance();
        Spaces();
        if (Peek() == ']') return Fail("a table header needs a name");
        if (!Key()) return false;
        Spaces();
        if (Peek() != ']') return Fail("expected ']' to close the table header");
        Advance();
        if (array) {
            if (Peek() != ']') return Fail("expected ']]' to close the table header");
            Advance();
        }
        return LineEnd();
    }

    bool Key() {
        for (;;) {
            Spaces();
            if (!SimpleKey()) return false;
            Spaces();
            if (Peek() != '.') return true;
            Advance();
        }
    }

    bool SimpleKey() {
        const char c = Peek();
        if (c == '"' || c == '\'') {
            if (Peek(1) == c && Peek(2) == c) return Fail("a key cannot be a multi-line string");
            return String();
        }
        if (static_cast<unsigned char>(c) >= 0x80)
            return Fail("a bare key may hold only A-Z a-z 0-9 _ - (quote a key with other characters)");
        if (!BareKeyChar(c)) return Fail("expected a key");
        while (BareKeyChar(Peek())) Advance();
        return true;
    }

    bool KeyValue(int depth) {
        if (!Key()) return false;
        Spaces();
        if (Peek() != '=') return Fail("expected '=' after the key");
        Advance();
        Spaces();
        return Value(depth);
    }

    bool Value(int depth) {
        const char c = Peek();
        if (c == '"' || c == '\'') return String();
        if (c == '[') return List(depth + 1);
        if (c == '{') return InlineTable(depth + 1);
        if (static_cast<unsigned char>(c) >= 0x80 || !ScalarChar(c)) return Fail("expected a value");
        return Scalar();
    }

    // A number, boolean, date or time. A date may be followed by a space and a time; a space
    // and anything else ends the value. A date joined to its time by T must have the time's
    // hours right after the T: the library takes the T as the start of a time unchecked.
    bool Scalar() {
        const size_t start = m_pos;
        const auto datePrefix = [&] {
            const std::string_view d = m_text.substr(start, 10);
            return d.size() == 10 && Digit(d[0]) && Digit(d[3]) && d[4] == '-' && d[7] == '-' && Digit(d[9]);
        };
        if (datePrefix()) {
            for (int i = 0; i < 10; ++i) Advance();
            if ((Peek() == 'T' || Peek() == 't')) {
                Advance();
                if (!(Digit(Peek()) && Digit(Peek(1)) && Peek(2) == ':'))
                    return Fail("a date followed by T must be followed by a time (hh:mm:ss)");
            }
        }
        while (ScalarChar(Peek())) Advance();
        const std::string_view token = m_text.substr(start, m_pos - start);
        const bool date = token.size() == 10 && datePrefix();
        if (!date || Peek() != ' ' || !Digit(Peek(1))) return true;
        Advance();
        if (!(Digit(Peek()) && Digit(Peek(1)) && Peek(2) == ':'))
            return Fail("a date followed by a space must be followed by a time (hh:mm:ss)");
        while (ScalarChar(Peek())) Advance();
        return true;
    }

    bool String() {
        const char quote = Peek();
        const bool multi = Peek(1) == quote && Peek(2) == quote;
        if (multi) {
            Advance();
            Advance();
            Advance();
            return MultiLineString(quote);
        }
        Advance();
        for (;;) {
            if (AtEnd()) return Fail("the string is not closed");
            const char c = Peek();
            if (c == '\n' || c == '\r') return Fail("a line break inside a string");
            Advance();
            if (c == quote) return true;
            if (c == '\\' && quote == '"' && !AtEnd() && Peek() != '\n') Advance();
        }
    }

    bool MultiLineString(char quote) {
        for (;;) {
            if (AtEnd()) return Fail("the string is not closed");
            if (Peek() == quote && Peek(1) == quote && Peek(2) == quote) {
                Advance();
                Advance();
                Advance();
                // Up to two more quotes belong to the string.
                for (int k = 0; k < 2 && Peek() == quote; ++k) Advance();
                return true;
            }
            const char c = Peek();
            Advance();
            if (c == '\\' && quote == '"' && !AtEnd()) Advance();
        }
    }

    bool List(int depth) {
        if (depth > kDepthMax) return Fail("lists and tables nest too deep");
        Advance();
        for (;;) {
            Blank();
            if (Peek() == ']') return Advance(), true;
            if (AtEnd()) return Fail("the list is not closed");
            if (Peek() == '}' || Peek() == ',') return Fail("expected a value or ']' in the list");
            if (!Value(depth)) return false;
            Blank();
            if (Peek() == ',') {
                Advance();
                continue;
            }
            if (Peek() == ']') return Advance(), true;
            return Fail(AtEnd() ? "the list is not closed" : "expected ',' or ']' in the list");
        }
    }

    bool InlineTable(int depth) {
        if (depth > kDepthMax) return Fail("lists and tables nest too deep");
        Advance();
        Spaces();
        if (Peek() == '}') return Advance(), true;
        for (;;) {
            Spaces();
            if (!KeyValue(depth)) return false;
            Spaces();
            if (Peek() == ',') {
                Advance();
                continue;
            }
            if (Peek() == '}') return Advance(), true;
            return Fail(AtEnd() ? "the inline table is not closed" : "expected ',' or '}' in the inline table");
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
    size_t m_line = 1;
    size_t m_col = 1;
    size_t m_last_line = 1;     // where the last character consumed stood
    size_t m_last_col = 1;
    TomlGuardError m_error;
};

} // namespace

bool TomlGuardCheck(std::string_view text, TomlGuardError* error) { return Walker(text).Document(error); }

} // namespace cli
