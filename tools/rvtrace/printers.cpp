/*
 * Writes timeline events as indented text or as Chrome trace-event JSON. Both printers take
 * Header, then Print for each event, then Finish, and both ask Shown first, so the options filter
 * alike in either format. TextPrinter needs only the event at hand. JsonPrinter carries state
 * between events: the time origin, the last timestamp of each thread and whether a comma is due.
 * It also holds the header lines back until Finish, which completes the document.
 */
#include "printers.h"

#include <algorithm>
#include <cstdio>

namespace rvtrace {
namespace {

std::string Indent(int levels) { return std::string(static_cast<std::size_t>(levels > 0 ? 2 * levels : 0), ' '); }

std::string ThreadColumn(std::uint32_t thread)
{
    char text[16];
    std::snprintf(text, sizeof text, "%8lu", static_cast<unsigned long>(thread));
    return text;
}

std::string ScopePath(const std::vector<std::string> &scopes)
{
    std::string path;
    for (const auto &scope : scopes)
        path += (path.empty() ? "" : " > ") + scope;
    return path;
}

// Length of the UTF-8 sequence at text[i], or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(const std::string &text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    // A sequence cut off by the end of the text counts as none; the loop below relies on all n
    // bytes being there.
    if (n == 0 || i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, surrogates or values past U+10FFFF.
    if ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0) ||
        (lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) >= 0x90))
        return 0;
    return n;
}

}  // namespace

bool Shown(const Event &event, const Options &options)
{
    // Time events are not output of their own in either format.
    if (event.kind == Event::Kind::kTime)
        return false;
    // Dates and continuation marks pass the thread filter, whichever threads were asked for.
    if (!options.threads.empty() && event.kind != Event::Kind::kDate && event.kind != Event::Kind::kContinuation &&
        std::find(options.threads.begin(), options.threads.end(), event.thread) == options.threads.end())
        return false;
    // Decided before the depth test, so --errors shows an error however deep it is nested, even
    // together with --level.
    if (options.errors_only)
        return event.kind == Event::Kind::kError;
    // A negative max_depth sets no limit. With 2, an event of depth 2 is shown and one of depth 3
    // is not.
    if (options.max_depth >= 0 && event.depth > options.max_depth)
        return false;
    return true;
}

std::string JsonEscape(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escape[8];
            // A line feed becomes a backslash and u000a: six characters and the NUL, which fit
            // into the eight.
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = Utf8SequenceLength(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            // A byte that begins no sequence is taken as the code point of the same number and
            // written in two bytes: a lone 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

void TextPrinter::Header(const std::vector<std::string> &lines)
{
    for (const auto &line : lines)
        out_ << line << '\n';
}

void TextPrinter::Print(const Event &event)
{
    if (!Shown(event, options_))
        return;
    if (event.kind == Event::Kind::kDate) {
        out_ << "-- date " << event.text << '\n';
        return;
    }
    if (event.kind == Event::Kind::kContinuation) {
        out_ << "== trace continued " << event.text << '\n';
        return;
    }
    out_ << FormatTimeOfDay(event) << ' ' << ThreadColumn(event.thread) << "  ";
    if (options_.errors_only) {
        out_ << "ERROR " << event.text;
        if (!event.scopes.empty())
            out_ << "   [" << ScopePath(event.scopes) << ']';
        out_ << '\n';
        return;
    }
    switch (event.kind) {
    case Event::Kind::kOpen:
        // The outermost scope has depth 1 and starts at the margin, hence the 1 taken off. A
        // message inside it is indented by four, in line with the names of scopes one level
        // deeper.
        out_ << Indent(event.depth - 1) << "> " << event.text;
        break;
    case Event::Kind::kClose:
        if (event.unmatched) {
            out_ << "< (no open scope on this thread)";
            break;
        }
        out_ << Indent(event.depth - 1) << "< " << event.text;
        // A negative duration means none is known. The division drops the fraction, so 1999 us
        // prints as 1 ms.
        if (event.duration_us >= 0)
            out_ << "  (" << event.duration_us / 1000 << " ms)";
        break;
    case Event::Kind::kMessage:
        out_ << Indent(event.depth) << "  " << event.text;
        break;
    case Event::Kind::kError:
        out_ << Indent(event.depth) << "  ERROR " << event.text;
        break;
    default:
        // Worker starts arrive here; times, dates and continuations have been dealt with above,
        // and a new kind would need its own case.
        out_ << Indent(event.depth) << "  worker started: " << event.text;
        break;
    }
    out_ << '\n';
}

void TextPrinter::Finish(const std::map<std::uint32_t, std::vector<std::string>> &open_scopes)
{
    // Under --errors the output holds error lines only, so the list of open scopes is left out.
    if (options_.errors_only)
        return;
    for (const auto &[thread, scopes] : open_scopes) {
        if (scopes.empty() ||
            (!options_.threads.empty() &&
             std::find(options_.threads.begin(), options_.threads.end(), thread) == options_.threads.end()))
            continue;
        out_ << "-- thread " << thread << " ends inside: " << ScopePath(scopes) << '\n';
    }
}

void JsonPrinter::Header(const std::vector<std::string> &lines)
{
    // The lines are written by Finish, as the events array has to come first in this layout.
    header_ = lines;
    out_ << "{\"traceEvents\":[";
}

void JsonPrinter::Emit(const std::string &name, const char *phase, const Event &event, const std::string &extra)
{
    // The first timed event that is shown becomes time 0, so the origin depends on the filters.
    if (event.timed && !have_origin_) {
        origin_us_ = event.time_us;
        have_origin_ = true;
    }
    std::int64_t ts = event.timed ? event.time_us - origin_us_ : 0;
    auto &last = last_ts_[event.thread];
    // Keeps timestamps from running backwards within a thread: after 500, an event at 480 is
    // written as 500. An untimed event starts from 0 and so takes over the thread's last time, or
    // 0 if there is none.
    ts = std::max(ts, last);
    last = ts;
    // The comma goes before every event but the first, because no event knows whether another will
    // follow.
    out_ << (first_ ? "\n" : ",\n") << "{\"name\":\"" << JsonEscape(name) << "\",\"ph\":\"" << phase
         << "\",\"ts\":" << ts << ",\"pid\":1,\"tid\":" << event.thread << extra << '}';
    first_ = false;
}

void JsonPrinter::Print(const Event &event)
{
    // Dates have no place among the JSON events and are dropped, though text output shows them.
    if (!Shown(event, options_) || event.kind == Event::Kind::kDate)
        return;
    switch (event.kind) {
    case Event::Kind::kOpen: Emit(event.text, "B", event); break;
    case Event::Kind::kClose:
        // A close without its open would confuse the viewer's nesting.
        if (!event.unmatched)
            Emit(event.text, "E", event);
        break;
    // An instant event; the scope "t" ties the mark to its thread, while the "g" of a continuation
    // spans the whole view.
    case Event::Kind::kMessage: Emit(event.text, "i", event, ",\"s\":\"t\",\"cat\":\"message\""); break;
    case Event::Kind::kError: Emit("ERROR " + event.text, "i", event, ",\"s\":\"t\",\"cat\":\"error\""); break;
    case Event::Kind::kWorkerStart: Emit("worker started", "i", event, ",\"s\":\"t\",\"cat\":\"worker\""); break;
    default: Emit("trace continued " + event.text, "i", event, ",\"s\":\"g\",\"cat\":\"continuation\""); break;
    }
}

void JsonPrinter::Finish(const std::map<std::uint32_t, std::vector<std::string>> &)
{
    out_ << "\n],\"displayTimeUnit\":\"ms\",\"otherData\":{\"header\":\"";
    std::string header;
    for (const auto &line : header_)
        header += line + "\n";
    // The header lines are joined into one string and escaped together, which turns their line
    // breaks into escapes as a JSON string requires.
    out_ << JsonEscape(header) << "\"}}\n";
}

}  // namespace rvtrace
