// Message formatting: printf conversions, 8-bit string and character arguments, the limits
// of 399 UTF-16 units and 399 UTF-8 bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "trace/trace_format.h"

namespace {

std::string Format(const char *format, ...)
{
    char out[rv::trace::kMessageBytes];
    va_list args;
    va_start(args, format);
    const std::size_t n = rv::trace::FormatTraceMessage(format, args, out);
    va_end(args);
    EXPECT_EQ(n, std::string(out).size());
    EXPECT_LE(n, 399u);
    return std::string(out, n);
}

bool IsValidUtf8(const std::string &text)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) >
               0 ||
           text.empty();
}

}  // namespace

TEST(TraceMessageFormat, ConversionsBehaveAsInPrintf)
{
    EXPECT_EQ(Format("%d %i %u %x %X %o", -12, 34, 4000000000u, 0xBEEFu, 0xBEEFu, 8u), "-12 34 4000000000 beef BEEF 10");
    EXPECT_EQ(Format("[%5d|%-5d|%05d|%+d|% d]", 42, 42, 42, 42, 42), "[   42|42   |00042|+42| 42]");
    EXPECT_EQ(Format("[%*d|%-*d|%.*d]", 4, 7, 3, 7, 3, 7), "[   7|7  |007]");
    EXPECT_EQ(Format("%#x %#o", 255u, 8u), "0xff 010");
    EXPECT_EQ(Format("%hd %hhd %hu", 70000, 300, 70000), "4464 44 4464");
    EXPECT_EQ(Format("%ld %lld %I64d %llu", -5L, -6000000000LL, 7000000000LL, 18446744073709551615ull),
              "-5 -6000000000 7000000000 18446744073709551615");
    EXPECT_EQ(Format("%zu %Iu", static_cast<size_t>(1) << 40, static_cast<size_t>(3)), "1099511627776 3");
    EXPECT_EQ(Format("%.2f %e %g %5.1f", 3.14159, 1234.5, 0.0001, 2.75), "3.14 1.234500e+03 0.0001   2.8");
    EXPECT_EQ(Format("100%% sure"), "100% sure");
    EXPECT_EQ(Format("%p", reinterpret_cast<void *>(0x1234)), "0000000000001234");
}

// Bare integer conversions take a path of their own: every size and base at its limits, as
// the C library prints them.
TEST(TraceMessageFormat, BareIntegersAtTheirLimitsAsTheCLibraryPrintsThem)
{
    struct Case {
        const char *format;
        long long value;
    };
    const Case cases[] = {
        {"%d", 0}, {"%d", INT_MIN}, {"%d", INT_MAX}, {"%i", -1}, {"%u", UINT_MAX}, {"%x", 0}, {"%x", UINT_MAX},
        {"%X", 0xABCDEF}, {"%o", 0}, {"%o", UINT_MAX}, {"%hd", SHRT_MIN}, {"%hhd", -128}, {"%hhu", 255},
        {"%lld", LLONG_MIN}, {"%lld", LLONG_MAX}, {"%llu", -1}, {"%llx", LLONG_MIN}, {"%I64X", -1}, {"%zd", -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        char expected[64];
        const bool wide_argument = std::strstr(c.format, "ll") || std::strstr(c.format, "I64") || std::strstr(c.format, "z");
        if (wide_argument) {
            std::snprintf(expected, sizeof expected, c.format, c.value);
            EXPECT_EQ(Format(c.format, c.value), expected);
        } else {
            std::snprintf(expected, sizeof expected, c.format, static_cast<int>(c.value));
            EXPECT_EQ(Format(c.format, static_cast<int>(c.value)), expected);
        }
    }
    // A character 0 ends the text, as it ends the UTF-8 conversion.
    EXPECT_EQ(Format("a%cb", 0), "a");
    EXPECT_EQ(Format("\xC3\xA9%cb", 0), "\xC3\xA9");
}

TEST(TraceMessageFormat, StringsAndCharactersAre8Bit)
{
    const char latin1[] = {'c', 'a', 'f', static_cast<char>(0xE9), '\0'};
    EXPECT_EQ(Format("%s", latin1), "caf\xC3\xA9");
    EXPECT_EQ(Format("%c%c", 'A', 0xE9), "A\xC3\xA9");
    // Already marked, or wide: the same characters.
    EXPECT_EQ(Format("%hs|%hc|%ls", latin1, 0xE9, L"ok"), "caf\xC3\xA9|\xC3\xA9|ok");
    // A UTF-8 argument is taken byte by byte too: each byte becomes its own character.
    EXPECT_EQ(Format("%s", "\xC3\xA9"), "\xC3\x83\xC2\xA9");
    // The format itself is UTF-8.
    EXPECT_EQ(Format("caf\xC3\xA9 %d", 1), "caf\xC3\xA9 1");
    EXPECT_EQ(Format("[%6s|%-6s|%.2s|%3c]", "ab", "ab", "abcdef", 'x'), "[    ab|ab    |ab|  x]");
    EXPECT_EQ(Format("%s", static_cast<const char *>(nullptr)), "(null)");
    EXPECT_EQ(Format("%ls %lc", L"wide\u00E9", L'\u20AC'), "wide\xC3\xA9 \xE2\x82\xAC");
    // The marking finds the two characters "%s" wherever they stand, so an escaped percent
    // sign followed by s gets its h as well.
    EXPECT_EQ(Format("%%s"), "%hs");
    EXPECT_EQ(Format("%d%s%c", 1, "two", '3'), "1two3");
}

TEST(TraceMessageFormat, NoConversionWritesThroughAPointer)
{
    int target = 1234;
    EXPECT_EQ(Format("ab%ncd", &target), "abcd");
    EXPECT_EQ(target, 1234);
}

TEST(TraceMessageFormat, EmptyAndUnfittingFormatsGiveEmptyText)
{
    EXPECT_EQ(Format(nullptr), "");
    EXPECT_EQ(Format(""), "");
    // 400 units do not fit the buffer with its terminator.
    EXPECT_EQ(Format(std::string(400, 'f').c_str()), "");
    EXPECT_EQ(Format(std::string(399, 'f').c_str()), std::string(399, 'f'));
    // The inserted h of a %s must fit as well.
    EXPECT_EQ(Format((std::string(397, 'f') + "%s").c_str(), "x"), "");
    EXPECT_EQ(Format((std::string(396, 'f') + "%s").c_str(), "x"), std::string(396, 'f') + "x");
}

TEST(TraceMessageFormat, LongResultsAreCutOnWholeCharacters)
{
    EXPECT_EQ(Format("%s", std::string(600, 'a').c_str()), std::string(399, 'a'));
    EXPECT_EQ(Format("%500d", 1), std::string(399, ' '));
    EXPECT_EQ(Format("x%-450u|", 7u), "x7" + std::string(397, ' '));
    // 0xE9 takes two UTF-8 bytes: 399 bytes would end inside a character.
    const std::string e9(300, static_cast<char>(0xE9));
    const std::string cut = Format("%s", e9.c_str());
    EXPECT_EQ(cut.size(), 398u);
    EXPECT_TRUE(IsValidUtf8(cut));
    EXPECT_EQ(Format("a%s", e9.c_str()).size(), 399u);
    // 399 UTF-16 units would end inside a surrogate pair.
    std::wstring faces;
    for (int i = 0; i < 250; ++i)
        faces += L"\U0001F600";
    const std::string emoji = Format("%ls", faces.c_str());
    EXPECT_TRUE(IsValidUtf8(emoji));
    EXPECT_EQ(emoji.size(), 396u);   // 99 whole four-byte characters
}

TEST(TraceMessageFormat, MarkingInsertsHBeforeSThenC)
{
    wchar_t format[16] = L"%s-%c-%s";
    ASSERT_TRUE(rv::trace::MarkNarrowConversions(format, 16));
    EXPECT_STREQ(format, L"%hs-%hc-%hs");
    wchar_t tight[8] = L"%s%s%c";   // 6 units + terminator; two more do not fit
    EXPECT_FALSE(rv::trace::MarkNarrowConversions(tight, 8));
}
