#pragma once
// UTF-16 to UTF-8 into fixed, NUL-terminated byte fields.
#include <windows.h>

#include <cstddef>

namespace rv {

// Converts a NUL-terminated wide text into dest (width bytes, NUL included). A text whose
// UTF-8 form does not fit is cut after its last whole character; the field always ends in
// NUL. Returns true when the whole text fit.
bool WideToUtf8Field(const wchar_t *text, char *dest, std::size_t width);

template <std::size_t N>
bool WideToUtf8Field(const wchar_t *text, char (&dest)[N])
{
    return WideToUtf8Field(text, dest, N);
}

// Case-insensitive (ASCII letters) equality of two NUL-terminated byte texts.
bool EqualsIgnoringAsciiCase(const char *a, const char *b);

}  // namespace rv
