// The names of a reader's "in use" mark: the key's own name as every earlier version made
// it, and fallbacks that no other key's names can ever meet.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "camera/reader_use_mark.h"
#include "support/squatter.h"

TEST(ReaderUseMarkName, TheOwnNameIsTheKeysAndFallbacksAreNumbered)
{
    EXPECT_EQ(rv::ReaderUseMarkName("1ace&000d&0100&{ab}"), L"Global\\1ace&000d&0100&{ab}");
    EXPECT_EQ(rv::ReaderUseMarkName("a\\b%c"), L"Global\\a%5Cb%25c");
    EXPECT_EQ(rv::ReaderUseMarkName("1ace&000d&0100&{ab}", 1), L"Global\\1ace&000d&0100&{ab}%#1");
    EXPECT_EQ(rv::ReaderUseMarkName("a\\b%c", 15), L"Global\\a%5Cb%25c%#15");
    // The tests of other processes spell the names themselves.
    for (int index = 0; index < rv::kReaderUseMarkNames; ++index)
        EXPECT_EQ(rv::ReaderUseMarkName("k", index), rvtest::UseMarkName("k", index)) << index;
}

// Keys chosen to meet if the fallbacks' ending could be spelt by a key: a reader would then
// find another reader's mark among its own names and be refused.
TEST(ReaderUseMarkName, NoTwoKeysShareAName)
{
    const char *const keys[] = {"a", "a%#1", "a#1", "a%", "a%#", "a%25", "a%1", "a%%#1", "a\\#1", "a%5C#1"};
    std::set<std::wstring> names;
    int made = 0;
    for (const char *key : keys) {
        for (int index = 0; index < rv::kReaderUseMarkNames; ++index) {
            names.insert(rv::ReaderUseMarkName(key, index));
            ++made;
        }
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(made));
}

// A key that escapes to more than the object manager takes (127 backslashes: 381
// characters) keeps every one of its names within the limit and apart from each other.
TEST(ReaderUseMarkName, ALongKeysNamesFitAndStayApart)
{
    const std::string backslashes(127, '\\');
    const std::string other = std::string(126, '\\') + "x";
    std::set<std::wstring> names;
    for (const std::string &key : {backslashes, other}) {
        for (int index = 0; index < rv::kReaderUseMarkNames; ++index) {
            const std::wstring name = rv::ReaderUseMarkName(key.c_str(), index);
            EXPECT_LE(name.size(), static_cast<std::size_t>(MAX_PATH - 1)) << index;
            EXPECT_EQ(name.rfind(L"Global\\%5C%5C", 0), 0u) << index;
            names.insert(name);
        }
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(2 * rv::kReaderUseMarkNames));
}
