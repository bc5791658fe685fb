// The line breaks of a message box's text.

#include "common/messagetext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row: message is the input and shown the exact text expected from it.
struct Case
{
    const char *name;
    std::string message;
    std::string shown;
};

class MessageLineFeeds : public testing::TestWithParam<Case>
{
};

TEST_P(MessageLineFeeds, EveryBreakBecomesOneLineFeed)
{
    EXPECT_EQ(korvani::messageWithLineFeeds(GetParam().message), GetParam().shown);
}

// Only CR followed by LF counts as a single break: "\r\r\n" is a lone CR and a pair, hence two
// feeds, and "\n\r" is two as well. The last row gives its length, 6 bytes, because a plain
// literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Breaks, MessageLineFeeds,
    testing::Values(Case{"Empty", "", ""}, Case{"NoBreak", "Fertig.", "Fertig."},
                    Case{"LoneCr", "a\rb", "a\nb"}, Case{"CrLf", "a\r\nb", "a\nb"},
                    Case{"LoneLf", "a\nb", "a\nb"}, Case{"LfCrIsTwo", "a\n\rb", "a\n\nb"},
                    Case{"CrCrLfIsTwo", "a\r\r\nb", "a\n\nb"}, Case{"TrailingCr", "a\r", "a\n"},
                    Case{"UmlautsAndNulKept", std::string("\xC3\xA4\r\0\xC3\x9F", 6),
                         std::string("\xC3\xA4\n\0\xC3\x9F", 6)}),
    [](const testing::TestParamInfo<Case> &row) { return std::string(row.param.name); });

} // namespace
