// The layer's results: the library's values as std::error_code, and time-outs as durations.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "rvuvc.hpp"

namespace {

// Pairs a result with a fragment that is searched for in its message, so the rest of a sentence
// can be reworded without touching this table.
struct Value {
    int result;
    const char *expected_text;  // a word the sentence must hold
};

// Every value rvuvc.h names has a sentence of its own.
const Value kPublicValues[] = {
    {CAMERA_OK, "success"},
    {CAMERA_ALREADY_OPEN, "open already"},
    {CAMERA_FAILED, "failed"},
    {CAMERA_UNKNOWN_HANDLE, "no registered camera"},
    {CAMERA_IN_USE, "in use"},
    {CAMERA_IMAGE_TIMEOUT, "time-out"},
    {CAMERA_XU_NO_RESULT, "2000 ms"},
    {CAMERA_XU_NO_WORKER, "no worker"},
};

}  // namespace

TEST(CppErrors, EveryPublicValueHasItsOwnMessage)
{
    // A set keeps equal strings once, so two values sharing a sentence would leave it smaller than
    // the table and fail the size check below.
    std::set<std::string> sentences;
    for (const Value &value : kPublicValues) {
        const std::string text = rvuvc::category().message(value.result);
        EXPECT_NE(text.find(value.expected_text), std::string::npos) << value.result << ": " << text;
        sentences.insert(text);
    }
    EXPECT_EQ(sentences.size(), std::size(kPublicValues));
    // A value without a sentence still gets a message, which carries the number itself.
    EXPECT_EQ(rvuvc::category().message(-77), "rvuvc result -77");
    EXPECT_STREQ(rvuvc::category().name(), "rvuvc");
}

TEST(CppErrors, EnumValuesAreTheLibrarysAndCompareWithCodes)
{
    // The enum converts to std::error_code implicitly, and the code must carry both the library's
    // number and the layer's category.
    const std::error_code in_use = rvuvc::errc::in_use;
    EXPECT_EQ(in_use.value(), CAMERA_IN_USE);
    EXPECT_EQ(&in_use.category(), &rvuvc::category());
    EXPECT_EQ(in_use, rvuvc::errc::in_use);
    EXPECT_NE(in_use, rvuvc::errc::failed);
    // The literal does not fit a signed int. The cast gives the negative number -2147467259, which
    // is the form the code stores.
    EXPECT_EQ(std::error_code(rvuvc::errc::xu_no_worker).value(), static_cast<int>(0x80004005));
    // Both time-outs are std::errc::timed_out to portable code; no other value is.
    EXPECT_EQ(std::error_code(rvuvc::errc::image_timeout), std::errc::timed_out);
    // std::errc is a condition, so this comparison asks the categories whether the two are
    // equivalent and does not compare numbers.
    EXPECT_EQ(std::error_code(rvuvc::errc::xu_no_result), std::errc::timed_out);
    EXPECT_NE(std::error_code(rvuvc::errc::failed), std::errc::timed_out);
}

TEST(CppErrors, ResultsOfZeroOrMoreAreSuccesses)
{
    // Register values and flash bytes are successes, whatever their value.
    for (int result : {0, 1, 0x5A, 255})
        EXPECT_FALSE(rvuvc::detail::from_result(result)) << result;
    // Negative results pass through unchanged, including ones without a named value. 0x80070102
    // becomes -2147024638 as an int.
    for (int result : {-1, -2, -3, -1460, static_cast<int>(0x80070102)})
        EXPECT_EQ(rvuvc::detail::from_result(result).value(), result);
}

TEST(CppErrors, DurationsBecomeMillisecondsRoundedUpAndNeverUnlimited)
{
    using namespace std::chrono;
    // Rounding up keeps a short wait from turning into none: 1500 microseconds give 2 ms, while
    // negative durations give 0. A year is 31,536,000,000 ms, too much for 32 bits, so it is
    // capped at 4294967294, one below the value Windows reads as INFINITE.
    struct Case {
        unsigned int expected;
        unsigned int got;
    } cases[] = {
        {0, rvuvc::detail::to_timeout_ms(milliseconds(0))},
        {0, rvuvc::detail::to_timeout_ms(milliseconds(-5))},
        {1, rvuvc::detail::to_timeout_ms(microseconds(1))},
        {2, rvuvc::detail::to_timeout_ms(microseconds(1500))},
        {2000, rvuvc::detail::to_timeout_ms(seconds(2))},
        {2000, rvuvc::detail::to_timeout_ms(duration<double>(2.0))},
        {4294967294u, rvuvc::detail::to_timeout_ms(hours(24 * 365))},
        {4294967294u, rvuvc::detail::to_timeout_ms(milliseconds(0xFFFFFFFFLL))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}
