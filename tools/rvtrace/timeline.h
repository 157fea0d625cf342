#pragma once
// Rebuilds what the records imply: per thread, the nesting of scopes (a closing record
// belongs to the latest open scope of its thread), and the time of every record from the
// time stamps before it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "trace_reader.h"

namespace rvtrace {

struct Event {
    enum class Kind { kOpen, kClose, kMessage, kError, kWorkerStart, kContinuation, kDate, kTime };
    Kind kind = Kind::kMessage;
    std::uint32_t thread = 0;
    // Scopes: 1 for an outermost scope. Lines: the depth of the scope they are written in
    // (0 outside every scope).
    int depth = 0;
    std::string text;             // the record's text; for a close, the name of its scope
    bool timed = false;           // a time stamp came before it
    std::int64_t time_us = 0;     // local time, microseconds since 1 January 1970
    std::int64_t duration_us = -1;   // closes: time since the open, when both are timed
    bool unmatched = false;       // a close without an open scope on its thread
    std::vector<std::string> scopes;   // lines: the open scopes of the thread, outermost first
};

class Timeline {
public:
    Event Apply(const Record &record);
    // Scopes still open at the end, per thread.
    std::map<std::uint32_t, std::vector<std::string>> OpenScopes() const;

private:
    struct OpenScope {
        std::string name;
        bool timed;
        std::int64_t time_us;
    };
    std::map<std::uint32_t, std::vector<OpenScope>> threads_;
    bool have_date_ = false;
    bool have_time_ = false;
    std::int64_t day_us_ = 0;
    std::int64_t time_of_day_us_ = 0;
};

// "12:34:56.789", or "--:--:--.---" for an untimed event.
std::string FormatTimeOfDay(const Event &event);

}  // namespace rvtrace
