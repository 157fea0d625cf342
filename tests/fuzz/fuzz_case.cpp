/*
 * Turns a case into text and back, and reduces it to the labels by which coverage is counted. Text
 * and Description write their sections through the same code, so Parse reads the layout that the
 * simulator is given; Text merely leaves `$P` in place for the process that later runs the case.
 * Parse walks the lines with one piece of state, the section it is in, and hands over a case only
 * when the whole text was good. Behaviours works on the case itself and needs no text.
 */
#include "fuzz_case.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace fuzz {
namespace {

void AppendSection(std::string &text, const char *name, const std::vector<KeyValue> &keys)
{
    text += name;
    text += '\n';
    for (const KeyValue &kv : keys)
        text += kv.key + " = " + kv.value + "\n";
}

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again. Text depends on this: it replaces `$P` with `$P`, which would otherwise
    // never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Trim(const std::string &text)
{
    // `\r` counts as blank, so a file with Windows line ends parses the same even when it was read
    // in binary mode.
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    const std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The kind of a value, for counting behaviours: texts by their length class, numbers by
// their value; the rest as written.
std::string ValueKind(const KeyValue &kv)
{
    // Lengths keep their number: `serial_length = 300` and `serial_length = 0` are two behaviours,
    // while two different serials both count as `serial=text`.
    if (kv.key.size() > 7 && kv.key.compare(kv.key.size() - 7, 7, "_length") == 0)
        return kv.value;
    static const char *const kTexts[] = {"friendly_name", "device_desc", "manufacturer", "serial",
                                         "hardware_id",   "parent_id",   "path"};
    for (const char *text : kTexts) {
        if (kv.key == text)
            return kv.value == "none" ? "none" : "text";
    }
    if (kv.key == "vid" || kv.key == "pid" || kv.key == "parent_vid" || kv.key == "parent_pid" ||
        kv.key == "rev")
        return kv.value == "none" ? "none" : "id";
    if (kv.key.rfind("sensor.", 0) == 0 || kv.key.rfind("flash.", 0) == 0)
        return "set";
    return kv.value;
}

}  // namespace

std::string ProcessToken()
{
    char text[16];
    // Six hex digits from the low 24 bits of the process id: 0x1234 gives `001234`, and 0x12345678
    // gives `345678`.
    std::snprintf(text, sizeof text, "%06lX", static_cast<unsigned long>(GetCurrentProcessId() & 0xFFFFFF));
    return text;
}

std::string Case::Description(const std::string &process_token) const
{
    std::string text;
    if (!machine.empty())
        AppendSection(text, "[machine]", machine);
    // A reader without keys still gets its header; dropping it would change the number of readers.
    for (const auto &reader : readers)
        AppendSection(text, "[reader]", reader);
    return Replace(text, "$P", process_token);
}

std::string Case::Text() const
{
    std::string text = "# rvuvc fuzz case\nseed = " + std::to_string(seed) + "\n";
    text += Description("$P");
    text += "[program]\n";
    for (const Step &s : steps) {
        text += std::to_string(s.thread) + " " + s.op + " " + s.handle + " " + std::to_string(s.a) + " " +
                std::to_string(s.b) + "\n";
    }
    return text;
}

bool Case::Parse(const std::string &text, Case &out, std::string &error)
{
    Case c;
    enum class In { Top, Machine, Reader, Program } in = In::Top;
    std::istringstream lines(text);
    std::string raw;
    // Blank lines and comments are counted too, so the number in an error message is the one an
    // editor shows.
    for (int line = 1; std::getline(lines, raw); ++line) {
        const std::string content = Trim(raw);
        if (content.empty() || content[0] == '#')
            continue;
        if (content == "[machine]") {
            in = In::Machine;
        } else if (content == "[reader]") {
            in = In::Reader;
            // Every header opens a new reader, and the keys that follow go to the last one, so
            // `back()` below has an element whenever the state is Reader.
            c.readers.emplace_back();
        } else if (content == "[program]") {
            in = In::Program;
        } else if (in == In::Program) {
            std::istringstream words(content);
            Step s;
            if (!(words >> s.thread >> s.op >> s.handle >> s.a >> s.b) || s.thread < 0) {
                error = "line " + std::to_string(line) + ": not a step: " + content;
                return false;
            }
            c.steps.push_back(s);
        } else {
            // The split is at the first `=`, so a value may itself contain one.
            const std::size_t equals = content.find('=');
            if (equals == std::string::npos) {
                error = "line " + std::to_string(line) + ": expected key = value";
                return false;
            }
            KeyValue kv{Trim(content.substr(0, equals)), Trim(content.substr(equals + 1))};
            if (in == In::Top && kv.key == "seed")
                c.seed = std::stoull(kv.value);
            else if (in == In::Machine)
                c.machine.push_back(kv);
            else if (in == In::Reader)
                c.readers.back().push_back(kv);
            else {
                error = "line " + std::to_string(line) + ": '" + kv.key + "' outside every section";
                return false;
            }
        }
    }
    // `out` is written only here; after an error the caller's case is unchanged.
    out = std::move(c);
    return true;
}

int Case::Threads() const
{
    // Thread numbers are indexes: steps on threads 0 and 3 alone give 4. A case without steps has
    // one thread.
    int threads = 1;
    for (const Step &s : steps)
        threads = std::max(threads, s.thread + 1);
    return threads;
}

std::set<std::string> Behaviours(const Case &c)
{
    std::set<std::string> behaviours;
    for (const KeyValue &kv : c.machine) {
        if (kv.key == "fail") {
            // A list such as `fail = a, b` counts as `fail=a` and `fail=b`, so a new combination
            // of known failures is no new behaviour.
            std::istringstream names(kv.value);
            std::string name;
            while (std::getline(names, name, ','))
                behaviours.insert("fail=" + Trim(name));
        } else {
            behaviours.insert(kv.key + "=" + kv.value);
        }
    }
    for (const auto &reader : c.readers) {
        for (const KeyValue &kv : reader)
            behaviours.insert(kv.key + "=" + ValueKind(kv));
    }
    // Only the letter of the handle counts: `i0` and `i3` are the same kind.
    for (const Step &s : c.steps)
        behaviours.insert(s.op + "/" + s.handle.substr(0, 1));
    return behaviours;
}

}  // namespace fuzz
