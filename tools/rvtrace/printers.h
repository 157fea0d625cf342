#pragma once
// What rvtrace prints: the header and the events, as text or in the Chrome trace-event
// format, after the filters.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "timeline.h"

namespace rvtrace {

struct Options {
    std::vector<std::uint32_t> threads;   // empty: all threads
    int max_depth = -1;                   // --level: scopes nested deeper are left out
    bool errors_only = false;
    bool json = false;
};

// Whether the filters let the event through. Time stamps are never shown as events.
bool Shown(const Event &event, const Options &options);

class Printer {
public:
    virtual ~Printer() = default;
    virtual void Header(const std::vector<std::string> &lines) = 0;
    virtual void Print(const Event &event) = 0;
    virtual void Finish(const std::map<std::uint32_t, std::vector<std::string>> &open_scopes) = 0;
};

class TextPrinter : public Printer {
public:
    TextPrinter(std::ostream &out, const Options &options) : out_(out), options_(options) {}
    void Header(const std::vector<std::string> &lines) override;
    void Print(const Event &event) override;
    void Finish(const std::map<std::uint32_t, std::vector<std::string>> &open_scopes) override;

private:
    std::ostream &out_;
    const Options &options_;
};

class JsonPrinter : public Printer {
public:
    JsonPrinter(std::ostream &out, const Options &options) : out_(out), options_(options) {}
    void Header(const std::vector<std::string> &lines) override;
    void Print(const Event &event) override;
    void Finish(const std::map<std::uint32_t, std::vector<std::string>> &open_scopes) override;

private:
    void Emit(const std::string &name, const char *phase, const Event &event, const std::string &extra = "");

    std::ostream &out_;
    const Options &options_;
    bool first_ = true;
    bool have_origin_ = false;
    std::int64_t origin_us_ = 0;
    std::map<std::uint32_t, std::int64_t> last_ts_;   // per thread, so a thread's events never go back in time
    std::vector<std::string> header_;
};

// JSON string contents: quotes, backslashes and control characters escaped; bytes that
// are not UTF-8 taken as Latin-1.
std::string JsonEscape(const std::string &text);

}  // namespace rvtrace
