#pragma once
// Formatting of message lines: a UTF-8 printf-style format whose %s and %c arguments are
// 8-bit, each byte standing for the character of the same value, into UTF-8 text of at
// most 399 bytes.
#include <windows.h>

#include <cstdarg>
#include <cstddef>

namespace rv::trace {

constexpr std::size_t kMessageUnits = 400;   // UTF-16 buffers, terminator included
constexpr std::size_t kMessageBytes = 400;   // UTF-8 result, terminator included

// Inserts h after the percent sign of every "%s", then of every "%c", so that the wide
// format reads those arguments as 8-bit. False when the result would not fit in capacity
// units (terminator included).
bool MarkNarrowConversions(wchar_t *format, std::size_t capacity);

// printf into out (capacity units, terminator included); the result is cut at
// capacity - 1 units, never inside a surrogate pair. Strings and characters without an l
// or w size are 8-bit and widened byte for byte; %n is not supported and writes nothing.
std::size_t FormatWide(const wchar_t *format, va_list args, wchar_t *out, std::size_t capacity);

// The whole message line: returns the length of the UTF-8 text in out. A null or empty
// format, or one that does not fit its buffers, gives the empty text.
std::size_t FormatTraceMessage(const char *format, va_list args, char (&out)[kMessageBytes]);

}  // namespace rv::trace
