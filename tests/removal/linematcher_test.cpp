#include "removal/linematcher.h"
#include "removal/simd.h"

#include <random>
#include <string>
#include <string_view>

using namespace std::string_literals;
using namespace std::string_view_literals;

#include <ostream>

#include <gtest/gtest.h>

namespace korvani::detail {
namespace {

// Every x86-64 processor has SSE2; a compiler that does not announce it the way GCC does (MSVC)
// must not lose the fast paths.
#if defined(__x86_64__) || defined(_M_X64)
static_assert(KORVANI_HAVE_SSE2, "the SSE2 paths are missing from an x86-64 build");
#endif

// The rule as it reads: upper-case copies of both when case is ignored, then a plain find.
bool referenceMatch(std::string text, std::string line, bool matchCase)
{
    if (!matchCase) {
        upperCaseAscii(text);
        upperCaseAscii(line);
    }
    return !text.empty() && line.find(text) != std::string::npos;
}

struct MatchCase
{
    std::string_view text;
    std::string_view line;
    bool matchCase;
    bool matches;
};

// Bytes outside printable ASCII as \xNN, so that every test name is plain text.
std::string printable(std::string_view bytes)
{
    std::string shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            const char digits[] = "0123456789ABCDEF";
            shown += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        }
    }
    return shown;
}

void PrintTo(const MatchCase &c, std::ostream *out)
{
    *out << "text '" << printable(c.text) << "' in '" << printable(c.line) << "'"
         << (c.matchCase ? ", case" : "");
}

class Matching : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(Matching, AgreesWithTheRule)
{
    const MatchCase &c = GetParam();
    LineMatcher matcher;
    matcher.prepare(c.text, c.matchCase);
    EXPECT_EQ(matcher.matches(c.line), c.matches);
    EXPECT_EQ(referenceMatch(std::string(c.text), std::string(c.line), c.matchCase), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Matching,
    ::testing::Values(
        MatchCase{"muster", "Ein MuStEr hier", false, true},
        MatchCase{"muster", "Ein MuStEr hier", true, false},
        MatchCase{"MuStEr", "Ein MuStEr hier", true, true},
        MatchCase{"ä", "GROSSES Ä", false, false}, MatchCase{"Ä", "kleines ä", false, false},
        MatchCase{"ß", "STRASSE", false, false}, MatchCase{"SS", "Straße", false, false},
        MatchCase{"straße", "STRAßE", false, true}, MatchCase{"  ", "a  b", false, true},
        MatchCase{"   ", "a  b", false, false}, MatchCase{"lang", "la", false, false},
        MatchCase{"x", "", false, false}, MatchCase{"", "anything", false, false},
        // Bytes next to the letters that must not fold: @ [ ` {
        MatchCase{"@", "`", false, false}, MatchCase{"[", "{", false, false},
        MatchCase{"{", "[", false, false},
        // An umlaut as one Latin-1 byte never matches its UTF-8 form.
        MatchCase{"ä", "M\xE4rz", false, false},
        // Only a to z fold: bytes that differ by 0x20 above ASCII, as the Latin-1 letters do,
        // stay apart, in short lines and in lines long enough for the block scan.
        MatchCase{"ä", "\xE3\xA4\x80", false, false}, MatchCase{"\xC4", "\xE4", false, false},
        MatchCase{"\xE4", "\xC4", false, false},
        MatchCase{"ä", "................................\xE3\xA4\x80", false, false},
        MatchCase{"\xC4", "................................\xE4", false, false},
        // The empty text occurs nowhere, not even beside the NUL that ends a C string.
        MatchCase{"", "a\0\0b"sv, false, false}, MatchCase{"", "a\0\0b"sv, true, false},
        MatchCase{"", "x\0"sv, false, false}, MatchCase{"", "x\0"sv, true, false},
        MatchCase{"", "", false, false},
        MatchCase{"ae", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxAE", false, true},
        MatchCase{"abcdefghijklmnopqrstuvwxyz", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!", false,
                  true}));

// \p size bytes drawn from \p alphabet.
std::string randomText(std::mt19937 &random, const std::string &alphabet, std::size_t size)
{
    std::string text(size, ' ');
    for (char &c : text) {
        c = alphabet[random() % alphabet.size()];
    }
    return text;
}

// Every length and position, to cover the block scanning, its overlapping last block and the tail.
TEST(MatchingModel, RandomTextsAndLinesAgreeWithTheRule)
{
    std::mt19937 random(1);
    const std::string alphabet = "aAbB\xC3\xA4@`[{ \0"s;
    auto draw = [&](std::size_t size) { return randomText(random, alphabet, size); };
    LineMatcher matcher;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = draw(1 + random() % 4);
        const std::string line = draw(random() % 70);
        const bool matchCase = random() % 2 == 0;
        matcher.prepare(text, matchCase);
        ASSERT_EQ(matcher.matches(line), referenceMatch(text, line, matchCase))
            << "text '" << text << "' line '" << line << "' case " << matchCase;
    }
}

// find() gives the first place of a match, so that many lines can be searched as one run of bytes.
TEST(MatchingModel, FindGivesTheFirstPlaceTheRuleFinds)
{
    std::mt19937 random(2);
    const std::string alphabet = "aAbB\xC3\xA4@`[{ \0\n"s;
    auto draw = [&](std::size_t size) { return randomText(random, alphabet, size); };
    LineMatcher matcher;
    for (int round = 0; round < 20000; ++round) {
        std::string text = draw(1 + random() % 4);
        std::string bytes = draw(random() % 90);
        const bool matchCase = random() % 2 == 0;
        matcher.prepare(text, matchCase);
        const std::size_t found = matcher.find(bytes);
        if (!matchCase) {
            upperCaseAscii(text);
            upperCaseAscii(bytes);
        }
        ASSERT_EQ(found, bytes.find(text)) << "text '" << printable(text) << "' in '"
                                           << printable(bytes) << "' case " << matchCase;
    }
}

TEST(Preparing, KnowsWhenAFreshReadDiffers)
{
    LineMatcher matcher;
    EXPECT_FALSE(matcher.isPreparedFor("", false));
    matcher.prepare("abc", false);
    EXPECT_TRUE(matcher.isPreparedFor("abc", false));
    EXPECT_FALSE(matcher.isPreparedFor("abc", true));
    EXPECT_FALSE(matcher.isPreparedFor("ABC", false));
}

// Every byte of a fresh read counts, the first and the last too, whatever the length.
TEST(Preparing, AFreshReadThatDiffersInAnyOneByteIsAnotherText)
{
    const std::string longText(40, 'q');
    // The long text with a last or a first byte of its own.
    const std::string lastDiffers = std::string(39, 'q').append(1, 'r');
    const std::string firstDiffers = std::string(1, 'r').append(39, 'q');
    struct Case
    {
        std::string prepared;
        std::string read;
    };
    const Case cases[] = {
        {"abc", "abd"}, {"abc", "xbc"},          {"abc", "aXc"},           {"a", "b"},
        {"a", "ab"},    {longText, lastDiffers}, {longText, firstDiffers},
    };
    for (const Case &c : cases) {
        for (const bool matchCase : {false, true}) {
            LineMatcher matcher;
            matcher.prepare(c.prepared, matchCase);
            EXPECT_TRUE(matcher.isPreparedFor(c.prepared, matchCase)) << c.prepared;
            EXPECT_FALSE(matcher.isPreparedFor(c.read, matchCase))
                << "prepared for '" << c.prepared << "', read '" << c.read << "'";
        }
    }
}

} // namespace
} // namespace korvani::detail
