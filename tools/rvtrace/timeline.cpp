/*
 * Turns records into events, using a stack of open scopes per thread and one clock shared by all
 * threads. Date and time records set the clock, opening records push a scope and closing records
 * pop one, so Apply must be given the records in file order. OpenScopes lists what is still on the
 * stacks.
 */
#include "timeline.h"

#include <cstdio>

namespace rvtrace {
namespace {

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts a leap day at the end of its year. 1 January 1970
    // becomes month 10 of 1969: era 4, year 369, day 306, so 584388 + 135080 - 719468 = 0.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int year_of_era = year - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

constexpr std::int64_t kDayUs = 86400LL * 1000000;

}  // namespace

Event Timeline::Apply(const Record &record)
{
    Event event;
    event.thread = record.thread;
    event.text = record.text;
    auto &stack = threads_[record.thread];

    switch (record.type) {
    case 't': {
        int month = 0, day = 0, year = 0;
        // Month comes first and the year counts from 2000; a stamp that does not parse leaves the
        // clock unchanged.
        if (std::sscanf(record.text.c_str(), "%d/%d/%d", &month, &day, &year) == 3) {
            day_us_ = DaysFromCivil(2000 + year, month, day) * kDayUs;
            have_date_ = true;
        }
        event.kind = Event::Kind::kDate;
        break;
    }
    case 'T': {
        int hour = 0, minute = 0, second = 0, millisecond = 0;
        if (std::sscanf(record.text.c_str(), "%d:%d:%d.%d", &hour, &minute, &second, &millisecond) == 4) {
            time_of_day_us_ = ((hour * 60LL + minute) * 60 + second) * 1000000 + millisecond * 1000LL;
            have_time_ = true;
        }
        event.kind = Event::Kind::kTime;
        break;
    }
    case '>': event.kind = Event::Kind::kOpen; break;
    case '<': event.kind = Event::Kind::kClose; break;
    case 'U': event.kind = Event::Kind::kMessage; break;
    case 'E': event.kind = Event::Kind::kError; break;
    case 'G': event.kind = Event::Kind::kWorkerStart; break;
    default: event.kind = Event::Kind::kContinuation; break;
    }
    // Set after the switch, so a time stamp carries its own new time. A date alone does not make
    // an event timed.
    event.timed = have_time_;
    event.time_us = (have_date_ ? day_us_ : 0) + time_of_day_us_;

    switch (event.kind) {
    case Event::Kind::kOpen:
        // Depth is taken after the push here and before the pop on a close, so both ends of a
        // scope report the same depth.
        stack.push_back({record.text, event.timed, event.time_us});
        event.depth = static_cast<int>(stack.size());
        break;
    case Event::Kind::kClose:
        if (stack.empty()) {
            event.unmatched = true;
            break;
        }
        event.depth = static_cast<int>(stack.size());
        event.text = stack.back().name;
        if (event.timed && stack.back().timed)
            event.duration_us = event.time_us - stack.back().time_us;
        stack.pop_back();
        break;
    default:
        event.depth = static_cast<int>(stack.size());
        for (const auto &scope : stack)
            event.scopes.push_back(scope.name);
        break;
    }
    return event;
}

std::map<std::uint32_t, std::vector<std::string>> Timeline::OpenScopes() const
{
    std::map<std::uint32_t, std::vector<std::string>> open;
    for (const auto &[thread, stack] : threads_)
        for (const auto &scope : stack)
            open[thread].push_back(scope.name);
    return open;
}

std::string FormatTimeOfDay(const Event &event)
{
    if (!event.timed)
        return "--:--:--.---";
    // The second modulo keeps the result positive for times before 1970. 45296789 ms prints as
    // 12:34:56.789.
    const std::int64_t ms = ((event.time_us % kDayUs) + kDayUs) % kDayUs / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return text;
}

}  // namespace rvtrace
