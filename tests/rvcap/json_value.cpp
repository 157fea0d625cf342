/*
 * Parses JSON text by recursive descent into a tree of values. One cursor moves through the text:
 * Value looks at the first character, hands strings, numbers and words to their own methods, and
 * calls itself for the contents of arrays and objects. A method that succeeds leaves the cursor
 * just past what it read, and one that fails returns false, which every caller passes straight up.
 * ParseJson starts the descent and then makes sure that only blanks are left.
 */
#include "json_value.h"

#include <cstdlib>

namespace rvtest {
namespace {

// The text is held by reference, so it must outlive the parser.
struct Parser {
    const std::string &s;
    size_t at = 0;
    std::string error;

    // Keeps the first message only, with the offset the cursor had then. It returns false so that
    // a caller can report and leave in one statement.
    bool Fail(const std::string &what)
    {
        if (error.empty())
            error = "at " + std::to_string(at) + ": " + what;
        return false;
    }
    void Blanks()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
            ++at;
    }
    // Compares as many characters as the word has, so text that ends early, such as "tru", fails
    // too. What follows the word is left to the caller: in "truex" the x is refused as text after
    // the value.
    bool Literal(const char *word)
    {
        const std::string w = word;
        if (s.compare(at, w.size(), w) != 0)
            return Fail("expected " + w);
        at += w.size();
        return true;
    }
    // String passes the value of four hexadecimal digits, at most 0xFFFF, so three bytes are
    // enough. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
    static void AppendUtf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Appends to the output without clearing it, so callers pass an empty string. The closing
    // quote is consumed but not stored.
    bool String(std::string &out)
    {
        if (at >= s.size() || s[at] != '"')
            return Fail("expected a string");
        ++at;
        while (at < s.size() && s[at] != '"') {
            // Unsigned, because a UTF-8 byte above 0x7F could be negative as a plain char and be
            // taken for a control character.
            const unsigned char c = static_cast<unsigned char>(s[at]);
            if (c < 0x20)
                return Fail("a control character inside a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                ++at;
                continue;
            }
            if (++at >= s.size())
                return Fail("an escape cut short");
            const char e = s[at++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (at + 4 > s.size())
                    return Fail("a \\u escape cut short");
                char *end = nullptr;
                const std::string hex = s.substr(at, 4);
                const unsigned code = static_cast<unsigned>(std::strtoul(hex.c_str(), &end, 16));
                // strtoul stops at the first character it cannot use: for "12g4" the end is two
                // characters in, and the escape is refused.
                if (end != hex.c_str() + 4)
                    return Fail("a \\u escape without four hexadecimal digits");
                AppendUtf8(out, code);
                at += 4;
                break;
            }
            default:
                return Fail(std::string("an unknown escape \\") + e);
            }
        }
        if (at >= s.size())
            return Fail("an unterminated string");
        ++at;
        return true;
    }
    // Checks the grammar by hand before converting, since strtod alone would also take forms such
    // as "inf", "0x10" or ".5", which JSON does not have.
    bool Number(double &out)
    {
        const size_t begin = at;
        if (at < s.size() && s[at] == '-')
            ++at;
        if (at >= s.size() || !isdigit(static_cast<unsigned char>(s[at])))
            return Fail("expected a digit");
        // A zero may stand only alone before the fraction or exponent: "0.5" and "-0" pass, "01"
        // and "-01" do not.
        if (s[at] == '0' && at + 1 < s.size() && isdigit(static_cast<unsigned char>(s[at + 1])))
            return Fail("a number with a leading zero");
        while (at < s.size() && isdigit(static_cast<unsigned char>(s[at])))
            ++at;
        if (at < s.size() && s[at] == '.') {
            ++at;
            if (at >= s.size() || !isdigit(static_cast<unsigned char>(s[at])))
                return Fail("a fraction without digits");
            while (at < s.size() && isdigit(static_cast<unsigned char>(s[at])))
                ++at;
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-'))
                ++at;
            if (at >= s.size() || !isdigit(static_cast<unsigned char>(s[at])))
                return Fail("an exponent without digits");
            while (at < s.size() && isdigit(static_cast<unsigned char>(s[at])))
                ++at;
        }
        out = std::strtod(s.substr(begin, at - begin).c_str(), nullptr);
        return true;
    }
    // Expects a fresh value, because members and items are added to what is there. The kind is set
    // before the contents are read, so a failure can leave a partly filled tree.
    bool Value(JsonValue &v)
    {
        Blanks();
        if (at >= s.size())
            return Fail("expected a value");
        const char c = s[at];
        if (c == '{') {
            v.kind = JsonValue::Kind::kObject;
            ++at;
            Blanks();
            // The empty object is settled before the loop, which insists on a key. For that reason
            // a comma before the closing brace fails with "expected a string".
            if (at < s.size() && s[at] == '}') {
                ++at;
                return true;
            }
            for (;;) {
                Blanks();
                std::string key;
                if (!String(key))
                    return false;
                Blanks();
                if (at >= s.size() || s[at] != ':')
                    return Fail("expected ':'");
                ++at;
                // Must come before the lookup below, which creates the member.
                if (v.members.count(key))
                    return Fail("the key '" + key + "' twice");
                if (!Value(v.members[key]))
                    return false;
                Blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') {
                    ++at;
                    return true;
                }
                return Fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::kArray;
            ++at;
            Blanks();
            if (at < s.size() && s[at] == ']') {
                ++at;
                return true;
            }
            for (;;) {
                // The element is added first and filled in place. In "[1,]" the second element
                // starts at the bracket and fails with "expected a digit".
                v.items.emplace_back();
                if (!Value(v.items.back()))
                    return false;
                Blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') {
                    ++at;
                    return true;
                }
                return Fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::kString;
            return String(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = JsonValue::Kind::kBool;
            v.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v.kind = JsonValue::Kind::kNull;
            return Literal("null");
        }
        // Anything that starts no other kind ends up here, so a stray letter is reported as a
        // missing digit.
        v.kind = JsonValue::Kind::kNumber;
        return Number(v.number);
    }
};

}  // namespace

bool ParseJson(const std::string &text, JsonValue &value, std::string &error)
{
    Parser parser{text, 0, {}};
    // Clears what an earlier parse left, on which Value depends.
    value = JsonValue{};
    if (!parser.Value(value)) {
        error = parser.error;
        return false;
    }
    parser.Blanks();
    // For "1 2" the cursor stands at offset 2 here, and the text is refused although its first
    // value was good.
    if (parser.at != text.size()) {
        error = "at " + std::to_string(parser.at) + ": text after the value";
        return false;
    }
    return true;
}

}  // namespace rvtest
