#include "removal/hex.h"
#include "text/wtf8.h"

#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace korvani {
namespace {

// A name as the system's 16-bit units, its WTF-8 bytes, and the units a user is shown.
struct Encoding
{
    const char *label;
    std::u16string units;
    std::string bytes; // hex pairs
    std::u16string shown;
};

void PrintTo(const Encoding &encoding, std::ostream *out)
{
    *out << encoding.label;
}

const Encoding kEncodings[] = {
    {"Empty", u"", "", u""},
    {"Ascii", u"C:\\a.txt", "43 3A 5C 61 2E 74 78 74", u"C:\\a.txt"},
    {"Umlaut", u"\u00E4", "C3 A4", u"\u00E4"},
    {"ThreeBytes", u"\u65E5", "E6 97 A5", u"\u65E5"},
    {"RealReplacementCharacter", u"\uFFFD", "EF BF BD", u"\uFFFD"},
    {"LastBelowTheSurrogates", u"\uD7FF", "ED 9F BF", u"\uD7FF"},
    {"FirstAboveTheSurrogates", u"\uE000", "EE 80 80", u"\uE000"},
    {"Pair", u"\xD83D\xDCC4", "F0 9F 93 84", u"\xD83D\xDCC4"},
    {"FirstPair", u"\xD800\xDC00", "F0 90 80 80", u"\xD800\xDC00"},
    {"LastPair", u"\xDBFF\xDFFF", "F4 8F BF BF", u"\xDBFF\xDFFF"},
    {"LoneHigh", u"\xD800", "ED A0 80", u"\uFFFD"},
    {"LastLoneHigh", u"\xDBFF", "ED AF BF", u"\uFFFD"},
    {"LoneLow", u"\xDC00", "ED B0 80", u"\uFFFD"},
    {"LastLoneLow", u"\xDFFF", "ED BF BF", u"\uFFFD"},
    {"LowBeforeHighIsNoPair", u"\xDC00\xD800", "ED B0 80 ED A0 80", u"\uFFFD\uFFFD"},
    {"TwoHighs", u"\xD800\xD800", "ED A0 80 ED A0 80", u"\uFFFD\uFFFD"},
    {"HighBeforeAPair", u"\xD83D\xD83D\xDCC4", "ED A0 BD F0 9F 93 84", u"\uFFFD\xD83D\xDCC4"},
    {"HighAfterAPair", u"\xD83D\xDCC4\xD83D", "F0 9F 93 84 ED A0 BD", u"\xD83D\xDCC4\uFFFD"},
    {"LowAfterAPair", u"\xD83D\xDCC4\xDCC4", "F0 9F 93 84 ED B3 84", u"\xD83D\xDCC4\uFFFD"},
    {"Mixed", u"a\xD800\u00E4\xDFFF\xD83D\xDCC4\uFFFDz",
     "61 ED A0 80 C3 A4 ED BF BF F0 9F 93 84 EF BF BD 7A",
     u"a\uFFFD\u00E4\uFFFD\xD83D\xDCC4\uFFFDz"},
};

class Encodings : public ::testing::TestWithParam<Encoding>
{
};

TEST_P(Encodings, GoBothWaysUnchangedAndShowEachLoneSurrogateAsOneReplacement)
{
    const Encoding &encoding = GetParam();
    const std::string bytes = test::hex(encoding.bytes);
    EXPECT_EQ(wtf8::fromUtf16(encoding.units), bytes);
    EXPECT_EQ(wtf8::toUtf16(bytes), encoding.units);
    EXPECT_EQ(wtf8::toShownUtf16(bytes), encoding.shown);
    // Text that is searched or shown holds the same replacements, as valid UTF-8.
    EXPECT_EQ(wtf8::utf8FromUtf16(encoding.units), wtf8::fromUtf16(encoding.shown));
    EXPECT_EQ(wtf8::toUtf16(wtf8::utf8FromUtf16(encoding.units)), encoding.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, Encodings, ::testing::ValuesIn(kEncodings),
                         [](const auto &row) { return std::string(row.param.label); });

// A lone surrogate must never be spelled like U+FFFD, or the name of one file would open its
// sibling: no two of the names above share their bytes.
TEST(Wtf8, DifferentNamesNeverShareTheirBytes)
{
    std::set<std::string> seen;
    for (const Encoding &encoding : kEncodings) {
        EXPECT_TRUE(seen.insert(wtf8::fromUtf16(encoding.units)).second) << encoding.label;
    }
    EXPECT_NE(wtf8::fromUtf16(u"x\xD800.txt"), wtf8::fromUtf16(u"x\uFFFD.txt"));
    EXPECT_NE(wtf8::fromUtf16(u"x\xDC00.txt"), wtf8::fromUtf16(u"x\uFFFD.txt"));
}

// Bytes that are not WTF-8: no path, and what a user would be shown instead.
struct Broken
{
    const char *label;
    std::string bytes; // hex pairs
    std::u16string shown;
};

void PrintTo(const Broken &broken, std::ostream *out)
{
    *out << broken.label;
}

class NotWtf8 : public ::testing::TestWithParam<Broken>
{
};

TEST_P(NotWtf8, NamesNothingAndShowsReplacements)
{
    const std::string bytes = test::hex(GetParam().bytes);
    EXPECT_EQ(wtf8::toUtf16(bytes), std::nullopt);
    EXPECT_EQ(wtf8::toShownUtf16(bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotWtf8,
    ::testing::Values(
        // A pair has its four bytes; its two halves' three bytes each would be a second spelling.
        Broken{"PairAsTwoSurrogates", "ED A0 BD ED B3 84", u"\uFFFD\uFFFD"},
        Broken{"FirstPairAsTwoSurrogates", "ED A0 80 ED B0 80", u"\uFFFD\uFFFD"},
        Broken{"TruncatedSequence", "61 C3", u"a\uFFFD"},
        Broken{"TruncatedSurrogate", "ED A0 61", u"\uFFFDa"},
        Broken{"TruncatedFourBytes", "F0 9F 93 7A", u"\uFFFDz"},
        Broken{"LoneContinuation", "80", u"\uFFFD"}, Broken{"Overlong", "C0 AF", u"\uFFFD\uFFFD"},
        Broken{"OverlongThreeBytes", "E0 80 AF", u"\uFFFD\uFFFD\uFFFD"},
        Broken{"OverlongFourBytes", "F0 8F BF BF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Broken{"BeyondTheLastCodePoint", "F4 90 80 80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Broken{"NoLeadByteAboveF4", "F5 80", u"\uFFFD\uFFFD"},
        Broken{"Latin1Umlaut", "4D FC 6C", u"M\uFFFDl"},
        Broken{"BrokenThenValid", "C3 28 C3 A4", u"\uFFFD(\u00E4"}),
    [](const auto &row) { return std::string(row.param.label); });

} // namespace
} // namespace korvani
