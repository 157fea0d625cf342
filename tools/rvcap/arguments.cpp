/*
 * Sorts the words after a command's name in one left-to-right pass in the constructor, into a help
 * flag, a list of positional words and a map from option name to text. Later calls only read that
 * result. Numbers are parsed when a command asks for them, so a malformed one is reported at that
 * point, not during construction. Rejected input ends in Misuse, which does not return, so the
 * code after a call to it can rely on the check having passed.
 */
#include "arguments.h"

#include <cstdio>

#include "failures.h"
#include "numbers.h"

namespace rvcap {

Arguments::Arguments(const char *command, const std::vector<std::string> &words,
                     std::initializer_list<OptionSpec> options)
    : command_(command)
{
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (word == "--help" || word == "-h") {
            help_ = true;
            continue;
        }
        // Anything not starting with "--", and the bare "--" itself, counts as positional; so "-5"
        // or "-x" is a positional word, not an unknown option.
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            positional_.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> inline_value;
        // Splits at the first '=' only: "--out=a=b" gives the name "out" and the value "a=b", and
        // "--out=" gives an empty value. The value is copied out before resize cuts it off the
        // name.
        if (auto equals = name.find('='); equals != std::string::npos) {
            inline_value = name.substr(equals + 1);
            name.resize(equals);
        }
        const OptionSpec *spec = nullptr;
        for (const auto &option : options)
            if (name == option.name)
                spec = &option;
        if (!spec)
            Misuse("unknown option --" + name);
        if (!spec->takes_value) {
            if (inline_value)
                Misuse("--" + name + " takes no value");
            // The empty text only marks the option as present, for Has.
            values_[name] = "";
        } else if (inline_value) {
            values_[name] = *inline_value;
        } else if (i + 1 < words.size()) {
            // Takes the next word whatever it looks like, even "--help", and advances i so the
            // loop does not read it again. A repeated option keeps its last value.
            values_[name] = words[++i];
        } else {
            Misuse("--" + name + " needs a value");
        }
    }
}

void Arguments::RequirePositional(size_t min, size_t max) const
{
    if (positional_.size() < min)
        Misuse("too few arguments");
    // Indexes count from 0, so positional_[max] is the first word too many.
    if (positional_.size() > max)
        Misuse("unexpected argument \"" + positional_[max] + "\"");
}

std::optional<std::string> Arguments::Value(const char *option) const
{
    auto found = values_.find(option);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

long long Arguments::Decimal(const char *option, long long fallback, long long min, long long max) const
{
    auto text = Value(option);
    // The fallback is returned as given, without a check against min and max.
    if (!text)
        return fallback;
    auto value = ParseDecimal(*text, min, max);
    if (!value)
        Misuse("--" + std::string(option) + " needs a decimal number from " + std::to_string(min) +
               " to " + std::to_string(max) + ", not \"" + *text + "\"");
    return *value;
}

long long Arguments::Hex(const char *option, long long fallback, long long max) const
{
    auto text = Value(option);
    if (!text)
        return fallback;
    auto value = ParseHex(*text, max);
    if (!value) {
        char range[32];
        std::snprintf(range, sizeof range, "0 to %llx", max);
        Misuse("--" + std::string(option) + " needs a hexadecimal number from " + range + ", not \"" +
               *text + "\"");
    }
    return *value;
}

void Arguments::Misuse(const std::string &what) const
{
    Fail(Exit::kUsage, (command_ + ": " + what + " (see rvcap " + command_ + " --help)").c_str());
}

}  // namespace rvcap
