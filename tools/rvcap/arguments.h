#pragma once
// The words after a command's name: positional arguments and "--name VALUE" (or
// "--name=VALUE") options. Anything a command does not accept is a usage failure that
// names the command.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rvcap {

struct OptionSpec {
    const char *name;   // without the dashes
    bool takes_value;
};

class Arguments {
public:
    // Throws the usage failure for an unknown option or a missing value. "--help" and
    // "-h" are accepted by every command.
    Arguments(const char *command, const std::vector<std::string> &words,
              std::initializer_list<OptionSpec> options);

    bool HelpWanted() const { return help_; }
    const std::vector<std::string> &Positional() const { return positional_; }
    // Throws the usage failure unless there are between MIN and MAX positional words.
    void RequirePositional(size_t min, size_t max) const;

    bool Has(const char *option) const { return values_.count(option) != 0; }
    std::optional<std::string> Value(const char *option) const;
    long long Decimal(const char *option, long long fallback, long long min, long long max) const;
    long long Hex(const char *option, long long fallback, long long max) const;

    // A usage failure of this command: "COMMAND: WHAT (see rvcap COMMAND --help)".
    [[noreturn]] void Misuse(const std::string &what) const;

private:
    std::string command_;
    bool help_ = false;
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
};

}  // namespace rvcap
