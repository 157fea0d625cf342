#include "trace/trace_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "common/utf.h"

namespace rv::trace {
namespace {

// wcsstr for two units, without the call into the C library it costs per line.
wchar_t *FindPair(wchar_t *text, const wchar_t *pair)
{
    for (; text[0]; ++text) {
        if (text[0] == pair[0] && text[1] == pair[1])
            return text;
    }
    return nullptr;
}

bool InsertAfterPercent(wchar_t *format, std::size_t capacity, const wchar_t *pair)
{
    for (wchar_t *found = FindPair(format, pair); found; found = FindPair(format, pair)) {
        const std::size_t length = std::wcslen(format);
        if (length + 2 > capacity)
            return false;
        std::memmove(found + 2, found + 1, (length - static_cast<std::size_t>(found + 1 - format) + 1) * sizeof(wchar_t));
        found[1] = L'h';
    }
    return true;
}

// Output buffer that silently stops at its last unit. An 8-bit one holds ASCII only: a
// character beyond it makes the text foreign, and the line is formatted in UTF-16 instead.
template <class Unit>
class COutput {
public:
    COutput(Unit *buffer, std::size_t capacity) : buffer_(buffer), limit_(capacity - 1) {}

    void Put(wchar_t c)
    {
        if constexpr (sizeof(Unit) == 1) {
            if (c >= 0x80) {
                foreign_ = true;
                return;
            }
        }
        if (length_ < limit_)
            buffer_[length_++] = static_cast<Unit>(c);
        else
            cut_ = true;
    }
    void PutAscii(const char *text, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            Put(static_cast<unsigned char>(text[i]));
    }
    void Pad(int count)
    {
        for (int i = 0; i < count; ++i)
            Put(L' ');
    }
    bool Foreign() const { return foreign_; }
    std::size_t Finish()
    {
        // A cut must not leave half of a surrogate pair behind.
        if constexpr (sizeof(Unit) == 2) {
            if (cut_ && length_ > 0 && IS_HIGH_SURROGATE(buffer_[length_ - 1]))
                --length_;
        }
        buffer_[length_] = Unit{0};
        return length_;
    }

private:
    Unit *buffer_;
    std::size_t limit_;
    std::size_t length_ = 0;
    bool cut_ = false;
    bool foreign_ = false;
};

enum class LengthModifier { Default, Char, Short, Long, LongLong, SizeT, Int32, LongDouble, Wide };

struct CConversion {
    char flags[8] = {};
    int width = -1;
    int precision = -1;
    bool left = false;
    LengthModifier size = LengthModifier::Default;
    wchar_t type = 0;
};

// Larger widths and precisions than the output can hold change nothing visible.
int Capped(int value) { return value > 1000 ? 1000 : value; }

bool IsFlag(int c) { return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0'; }

template <class Unit>
const Unit *ParseConversion(const Unit *p, va_list &args, CConversion &conv)
{
    std::size_t nflags = 0;
    for (; IsFlag(*p); ++p) {
        if (*p == L'-')
            conv.left = true;
        if (nflags + 1 < sizeof conv.flags && !std::strchr(conv.flags, static_cast<char>(*p)))
            conv.flags[nflags++] = static_cast<char>(*p);
    }
    if (*p == L'*') {
        int width = va_arg(args, int);
        if (width < 0) {
            conv.left = true;
            if (!std::strchr(conv.flags, '-') && nflags + 1 < sizeof conv.flags)
                conv.flags[nflags++] = '-';
            width = width == INT32_MIN ? INT32_MAX : -width;
        }
        conv.width = Capped(width);
        ++p;
    } else if (*p >= L'0' && *p <= L'9') {
        int width = 0;
        for (; *p >= L'0' && *p <= L'9'; ++p)
            width = Capped(width * 10 + (*p - L'0'));
        conv.width = width;
    }
    if (*p == L'.') {
        ++p;
        if (*p == L'*') {
            const int precision = va_arg(args, int);
            conv.precision = precision < 0 ? -1 : Capped(precision);
            ++p;
        } else {
            int precision = 0;
            for (; *p >= L'0' && *p <= L'9'; ++p)
                precision = Capped(precision * 10 + (*p - L'0'));
            conv.precision = precision;
        }
    }
    if (p[0] == L'h' && p[1] == L'h') {
        conv.size = LengthModifier::Char;
        p += 2;
    } else if (p[0] == L'h') {
        conv.size = LengthModifier::Short;
        ++p;
    } else if (p[0] == L'l' && p[1] == L'l') {
        conv.size = LengthModifier::LongLong;
        p += 2;
    } else if (p[0] == L'l') {
        conv.size = LengthModifier::Long;
        ++p;
    } else if (p[0] == L'w') {
        conv.size = LengthModifier::Wide;
        ++p;
    } else if (p[0] == L'L') {
        conv.size = LengthModifier::LongDouble;
        ++p;
    } else if (p[0] == L'q') {
        conv.size = LengthModifier::LongLong;
        ++p;
    } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        conv.size = LengthModifier::LongLong;
        p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
        conv.size = LengthModifier::Int32;
        p += 3;
    } else if (p[0] == L'I' || p[0] == L'j' || p[0] == L'z' || p[0] == L't') {
        conv.size = LengthModifier::SizeT;
        ++p;
    }
    conv.type = *p;
    return *p ? p + 1 : p;
}

// A narrow printf spec of the conversion's flags, width and precision, with the given
// size letters and conversion letter.
void NarrowSpec(const CConversion &conv, const char *size, char type, char (&spec)[48])
{
    char width[16] = "";
    char precision[16] = "";
    if (conv.width >= 0)
        std::snprintf(width, sizeof width, "%d", conv.width);
    if (conv.precision >= 0)
        std::snprintf(precision, sizeof precision, ".%d", conv.precision);
    std::snprintf(spec, sizeof spec, "%%%s%s%s%s%c", conv.flags, width, precision, size, type);
}

template <class Unit>
void PutNarrow(COutput<Unit> &out, const char *spec, ...)
{
    char text[1200];
    va_list args;
    va_start(args, spec);
    const int n = std::vsnprintf(text, sizeof text, spec, args);
    va_end(args);
    if (n > 0)
        out.PutAscii(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1);
}

// Most conversions of trace lines are a bare %d, %u or %x: their digits are written here,
// as printf writes them, without building a spec and calling into the C library.
bool IsBare(const CConversion &conv) { return conv.flags[0] == '\0' && conv.width < 0 && conv.precision < 0; }

template <class Unit>
void PutDigits(COutput<Unit> &out, bool negative, unsigned long long magnitude, wchar_t type)
{
    const unsigned base = type == L'o' ? 8 : (type == L'x' || type == L'X') ? 16 : 10;
    const char *digits = type == L'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[24];
    std::size_t n = 0;
    do {
        text[n++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    if (negative)
        out.Put(L'-');
    while (n)
        out.Put(static_cast<unsigned char>(text[--n]));
}

template <class Unit, class Integer>
void PutIntegerValue(COutput<Unit> &out, const CConversion &conv, Integer value)
{
    if (IsBare(conv)) {
        bool negative = false;
        if constexpr (std::is_signed_v<Integer>)
            negative = value < 0;
        const unsigned long long magnitude = static_cast<unsigned long long>(value);
        PutDigits(out, negative, negative ? 0ull - magnitude : magnitude, conv.type);
        return;
    }
    char spec[48];
    NarrowSpec(conv, "ll", static_cast<char>(conv.type), spec);
    PutNarrow(out, spec, value);
}

template <class Unit>
void PutInteger(COutput<Unit> &out, const CConversion &conv, va_list &args)
{
    if (conv.type == L'd' || conv.type == L'i') {
        long long value;
        switch (conv.size) {
        case LengthModifier::Char: value = static_cast<signed char>(va_arg(args, int)); break;
        case LengthModifier::Short: value = static_cast<short>(va_arg(args, int)); break;
        case LengthModifier::Long: value = va_arg(args, long); break;
        case LengthModifier::LongLong: value = va_arg(args, long long); break;
        case LengthModifier::SizeT: value = va_arg(args, std::intptr_t); break;
        default: value = va_arg(args, int); break;
        }
        PutIntegerValue(out, conv, value);
    } else {
        unsigned long long value;
        switch (conv.size) {
        case LengthModifier::Char: value = static_cast<unsigned char>(va_arg(args, unsigned)); break;
        case LengthModifier::Short: value = static_cast<unsigned short>(va_arg(args, unsigned)); break;
        case LengthModifier::Long: value = va_arg(args, unsigned long); break;
        case LengthModifier::LongLong: value = va_arg(args, unsigned long long); break;
        case LengthModifier::SizeT: value = va_arg(args, std::uintptr_t); break;
        default: value = va_arg(args, unsigned); break;
        }
        PutIntegerValue(out, conv, value);
    }
}

template <class Unit>
void PutFloat(COutput<Unit> &out, const CConversion &conv, va_list &args)
{
    char spec[48];
    if (conv.size == LengthModifier::LongDouble) {
        NarrowSpec(conv, "L", static_cast<char>(conv.type), spec);
        PutNarrow(out, spec, va_arg(args, long double));
    } else {
        NarrowSpec(conv, "", static_cast<char>(conv.type), spec);
        PutNarrow(out, spec, va_arg(args, double));
    }
}

// Strings and characters are padded here; 8-bit ones are widened byte for byte.
template <class Unit, class Char>
void PutText(COutput<Unit> &out, const CConversion &conv, const Char *text, std::size_t n)
{
    const int pad = conv.width > static_cast<int>(n) ? conv.width - static_cast<int>(n) : 0;
    if (!conv.left)
        out.Pad(pad);
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (sizeof(Char) == 1)
            out.Put(static_cast<unsigned char>(text[i]));
        else
            out.Put(text[i]);
    }
    if (conv.left)
        out.Pad(pad);
}

template <class Unit>
std::size_t BoundedLength(const Unit *text, int precision)
{
    std::size_t n = 0;
    while ((precision < 0 || n < static_cast<std::size_t>(precision)) && text[n])
        ++n;
    return n;
}

bool IsWide(const CConversion &conv) { return conv.size == LengthModifier::Long || conv.size == LengthModifier::Wide; }

template <class Unit>
void PutString(COutput<Unit> &out, const CConversion &conv, va_list &args)
{
    if (IsWide(conv)) {
        const wchar_t *text = va_arg(args, const wchar_t *);
        if (!text)
            text = L"(null)";
        PutText(out, conv, text, BoundedLength(text, conv.precision));
    } else {
        const char *text = va_arg(args, const char *);
        if (!text)
            text = "(null)";
        PutText(out, conv, text, BoundedLength(text, conv.precision));
    }
}

template <class Unit>
void PutCharacter(COutput<Unit> &out, const CConversion &conv, va_list &args)
{
    const int value = va_arg(args, int);
    if (IsWide(conv)) {
        const wchar_t c = static_cast<wchar_t>(value);
        PutText(out, conv, &c, 1);
    } else {
        const char c = static_cast<char>(value);
        PutText(out, conv, &c, 1);
    }
}

// MultiByteToWideChar of the whole format with its terminator: an ASCII format is widened
// unit for unit here, which gives the same units; any other goes to the system. Tells
// whether the format holds "%s" or "%c" (when it is ASCII; any other is marked anyway).
bool WidenFormat(const char *format, wchar_t (&wide)[kMessageUnits], bool &to_mark)
{
    to_mark = false;
    for (std::size_t i = 0; i < kMessageUnits; ++i) {
        const unsigned char c = static_cast<unsigned char>(format[i]);
        if (c >= 0x80) {
            to_mark = true;
            return MultiByteToWideChar(CP_UTF8, 0, format, -1, wide, kMessageUnits) > 0;
        }
        wide[i] = c;
        if (c == '\0')
            return true;
        if ((c == 's' || c == 'c') && i > 0 && format[i - 1] == '%')
            to_mark = true;
    }
    return false;  // no room for the terminator
}

// WideCharToMultiByte to UTF-8 up to the text's terminator, for an ASCII text: its units
// as bytes. False, with out untouched, when the text holds any other unit.
bool NarrowAscii(const wchar_t *text, char (&out)[kMessageBytes], std::size_t &n)
{
    std::size_t length = 0;
    for (; length < kMessageBytes && text[length]; ++length) {
        if (text[length] >= 0x80)
            return false;
    }
    if (length == kMessageBytes)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<char>(text[i]);
    out[length] = '\0';
    n = length;
    return true;
}

// printf of format into out; the format's units and the output's are of one kind.
template <class Unit>
std::size_t FormatUnits(const Unit *format, va_list args, COutput<Unit> &out)
{
    va_list rest;
    va_copy(rest, args);
    for (const Unit *p = format; *p;) {
        if (*p != L'%') {
            out.Put(static_cast<wchar_t>(*p++));
            continue;
        }
        const Unit *start = p;
        CConversion conv;
        p = ParseConversion(p + 1, rest, conv);
        switch (conv.type) {
        case L'%': out.Put(L'%'); break;
        case L'd': case L'i': case L'u': case L'o': case L'x': case L'X':
            PutInteger(out, conv, rest);
            break;
        case L'e': case L'E': case L'f': case L'F': case L'g': case L'G': case L'a': case L'A':
            PutFloat(out, conv, rest);
            break;
        case L's': case L'S': PutString(out, conv, rest); break;
        case L'c': case L'C': PutCharacter(out, conv, rest); break;
        case L'p': {
            // As the system printf shows pointers: all 16 hex digits, upper case.
            CConversion pointer = conv;
            pointer.precision = 16;
            char spec[48];
            NarrowSpec(pointer, "ll", 'X', spec);
            PutNarrow(out, spec, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(va_arg(rest, void *))));
            break;
        }
        case L'n':
            // Writing through a caller's pointer from a trace line is never wanted.
            (void)va_arg(rest, void *);
            break;
        default:
            // Not a conversion: shown as written.
            for (const Unit *q = start; q < p; ++q)
                out.Put(static_cast<wchar_t>(*q));
            break;
        }
    }
    va_end(rest);
    return out.Finish();
}

// An ASCII format without "%s" or "%c" (nothing to mark), terminator within the buffer:
// formatted straight into 8-bit units, which are the UTF-8 of the same text as long as
// every character is ASCII.
bool FormatsAsAscii(const char *format)
{
    for (std::size_t i = 0; i < kMessageUnits; ++i) {
        const unsigned char c = static_cast<unsigned char>(format[i]);
        if (c == '\0')
            return true;
        if (c >= 0x80 || (c == '%' && (format[i + 1] == 's' || format[i + 1] == 'c')))
            return false;
    }
    return false;
}

}  // namespace

bool MarkNarrowConversions(wchar_t *format, std::size_t capacity)
{
    return InsertAfterPercent(format, capacity, L"%s") && InsertAfterPercent(format, capacity, L"%c");
}

std::size_t FormatWide(const wchar_t *format, va_list args, wchar_t *out_buffer, std::size_t capacity)
{
    COutput<wchar_t> out(out_buffer, capacity);
    return FormatUnits(format, args, out);
}

std::size_t FormatTraceMessage(const char *format, va_list args, char (&out)[kMessageBytes])
{
    out[0] = '\0';
    if (!format || !*format)
        return 0;
    if (FormatsAsAscii(format)) {
        va_list attempt;
        va_copy(attempt, args);
        COutput<char> ascii(out, kMessageBytes);
        FormatUnits(format, attempt, ascii);
        va_end(attempt);
        // A character 0 ends the text here as it ends the UTF-8 conversion.
        if (!ascii.Foreign())
            return std::strlen(out);
    }
    wchar_t wide_format[kMessageUnits];
    bool to_mark = false;
    if (!WidenFormat(format, wide_format, to_mark))
        return 0;
    if (to_mark && !MarkNarrowConversions(wide_format, kMessageUnits))
        return 0;
    wchar_t text[kMessageUnits];
    FormatWide(wide_format, args, text, kMessageUnits);
    std::size_t n = 0;
    if (NarrowAscii(text, out, n))
        return n;
    rv::WideToUtf8Field(text, out, kMessageBytes);
    return std::strlen(out);
}

}  // namespace rv::trace
