#include "removal/checkedsize.h"
#include "removal/errors.h"
#include "removal/hex.h"
#include "removal/linecutter.h"
#include "removal/linelist.h"
#include "support/listlines.h"
#include "support/testfiles.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using test::hex;
using test::hexLines;
using test::linesOf;

// One row of the cutting table, both columns as text: "61 0D" with "61" means that the bytes "a\r"
// load as the single line "a".
struct CutCase
{
    // Written as hex pairs because a NUL in a plain literal would end the C string early.
    const char *fileBytes;
    const char *lines;
};

// Names the failing row by its input; without this the test framework would print the raw bytes of
// two pointers.
void PrintTo(const CutCase &c, std::ostream *out)
{
    *out << "file bytes [" << c.fileBytes << "]";
}

class Cutting : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(Cutting, FileLoadsAsTheseLines)
{
    test::TempDir dir;
    const std::string path = dir.file("input.txt");
    test::writeFile(path, hex(GetParam().fileBytes));

    TLineList list;
    list.LoadFromFile(path);
    EXPECT_EQ(linesOf(list), hexLines(GetParam().lines));

    // The same bytes given as text in memory must be cut exactly like the file.
    TLineList inMemory;
    inMemory.setText(hex(GetParam().fileBytes));
    EXPECT_EQ(linesOf(inMemory), hexLines(GetParam().lines));
}

// A break is CR LF, a lone CR or a lone LF, taken from the left with CR LF preferred, and a break
// at the very end opens no further line. So "61 0A 0D 62" is an LF and then a CR with an empty
// line between them, while "61 0D 0D 0A" is a CR and then one CR LF.
INSTANTIATE_TEST_SUITE_P(
    BreaksAndBytes, Cutting,
    ::testing::Values(
        CutCase{"", ""}, CutCase{"61 62 63", "61 62 63"}, CutCase{"61 62 63 0D 0A", "61 62 63"},
        CutCase{"61 62 63 0D 0A 64 65 66", "61 62 63; 64 65 66"},
        CutCase{"61 62 63 0A 0A 64 65 66 0A", "61 62 63; empty; 64 65 66"},
        CutCase{"61 0D 62 0A 63 0D 0A 64", "61; 62; 63; 64"},
        CutCase{"61 0A 0D 62", "61; empty; 62"}, CutCase{"61 0D 0D 0A", "61; empty"},
        CutCase{"0D 0A", "empty"}, CutCase{"0A", "empty"}, CutCase{"0D 0A 0D 0A", "empty; empty"},
        CutCase{"0A 0A 62", "empty; empty; 62"},
        // NUL is an ordinary byte; a byte-order mark is part of the first line.
        CutCase{"61 00 62 0D 0A 00", "61 00 62; 00"}, CutCase{"EF BB BF 61 0D 0A", "EF BB BF 61"},
        // UTF-16 is cut at its bytes 0D and 0A alone.
        CutCase{"FF FE 61 00 0D 00 0A 00 62 00", "FF FE 61 00; 00; 00 62 00"},
        // A lone CR at the end and a CR LF split across the 16-byte blocks.
        CutCase{"61 0D", "61"},
        CutCase{"30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 0D 0A 46",
                "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45; 46"},
        CutCase{"30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 0D 0D 0A 0A",
                "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45; empty; empty"}));

// The cutting rule as it reads, byte by byte: views into \p text.
std::vector<std::string_view> referenceCut(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t p = 0;
    // Stops when nothing follows a break, which is why a final break adds no empty line and an
    // empty text gives no lines.
    while (p < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", p);
        // Without another break the line is the whole rest of the text.
        lines.push_back(text.substr(p, end == std::string_view::npos ? end : end - p));
        if (end == std::string_view::npos) {
            break;
        }
        p = end + 1;
        // The length check covers a CR that is the last byte. In "a\r\nb" the break is found at 1,
        // p becomes 2, and the LF there moves it to 3, the start of "b".
        if (text[end] == '\r' && p < text.size() && text[p] == '\n') {
            ++p;
        }
    }
    return lines;
}

// The block scanner must agree with the byte-by-byte rule on every mix of breaks at every offset.
TEST(CuttingModel, RandomBytesAgreeWithTheSimpleRule)
{
    std::mt19937 random(20261222);
    // Two in five bytes are breaks, so pairs and runs are frequent. The NUL and the byte above 7F
    // would expose a scanner that stops at NUL or compares bytes with the wrong sign.
    const char alphabet[] = {'\r', '\n', 'a', '\0', '\xC3'};
    for (int round = 0; round < 2000; ++round) {
        // Lengths 0 to 79 take in the empty text, several 16-byte blocks and every length of
        // remainder behind them.
        std::string text(random() % 80, 'x');
        for (char &c : text) {
            c = alphabet[random() % sizeof alphabet];
        }
        const std::vector<std::string_view> expected = referenceCut(text);
        TLineList list;
        list.setText(text);
        ASSERT_EQ(linesOf(list), std::vector<std::string>(expected.begin(), expected.end()))
            << "round " << round;
    }
}

// Past some size the text is cut by several threads at once; their seams must not show.
TEST(CuttingModel, LargeTextsCutInSlicesAgreeWithTheSimpleRule)
{
    std::mt19937 random(3);
    // Four in five bytes are breaks, so a CR LF is likely to lie across a seam, where a slice that
    // began at the LF would count one line too many.
    const char alphabet[] = {'\r', '\n', '\r', '\n', 'a'};
    std::string text(std::size_t{20} << 20, 'x');
    for (char &c : text) {
        c = alphabet[random() % sizeof alphabet];
    }
    const std::vector<std::string_view> expected = referenceCut(text);
    TLineList list;
    list.setText(text);
    // Must be fatal, because the loop below indexes the list by the expected count.
    ASSERT_EQ(static_cast<std::size_t>(list.Count()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Compared line by line, so that a failure names the first wrong line instead of printing
        // the whole text.
        ASSERT_EQ(list.Get(static_cast<std::int32_t>(i)), expected[i]) << "line " << i;
    }
}

// A mapped file's breaks are counted block by block as its seal is taken, and its slices are
// placed by those counts: a CR LF across two blocks, a line across several, and any end must
// give the lines of the simple rule.
struct LoadedText
{
    const char *name;
    std::string (*make)();
};

void PrintTo(const LoadedText &text, std::ostream *out)
{
    *out << text.name;
}

constexpr std::size_t kLoadedSize = std::size_t{20} << 20;
constexpr std::size_t kSealBlock = std::size_t{256} << 10;

class LoadedInSlices : public testing::TestWithParam<LoadedText>
{
};

TEST_P(LoadedInSlices, FileLoadsAsTheSimpleRuleCutsIt)
{
    const std::string text = GetParam().make();
    test::TempDir dir;
    test::writeFile(dir.file("text"), text);
    TLineList list;
    list.LoadFromFile(dir.file("text"));
    const std::vector<std::string_view> expected = referenceCut(text);
    ASSERT_EQ(static_cast<std::size_t>(list.Count()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(list.Get(static_cast<std::int32_t>(i)), expected[i]) << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadedInSlices,
    testing::Values(
        LoadedText{"BreaksOfEveryKindEverywhere",
                   [] {
                       std::mt19937 random(11);
                       const char alphabet[] = {'\r', '\n', '\r', '\n', 'a'};
                       std::string text(kLoadedSize, 'x');
                       for (char &c : text) {
                           c = alphabet[random() % sizeof alphabet];
                       }
                       return text;
                   }},
        LoadedText{"ACrLfAcrossEveryBlockBoundaryAndALoneCrAtTheEnd",
                   [] {
                       std::string text(kLoadedSize, 'a');
                       for (std::size_t at = kSealBlock; at < text.size(); at += kSealBlock) {
                           text[at - 1] = '\r';
                           text[at] = '\n';
                           text[at + 1000] = '\r'; // lone CRs and LFs within the blocks too
                           text[at + 2000] = '\n';
                       }
                       text.back() = '\r';
                       return text;
                   }},
        LoadedText{"LinesLongerThanABlockAndNoBreakAtTheEnd",
                   [] {
                       std::string text(kLoadedSize + 12345, 'b');
                       const char *breaks[] = {"\r\n", "\n", "\r"};
                       int kind = 0;
                       for (std::size_t at = 700000; at + 2 < text.size(); at += 700001) {
                           text.replace(at, std::strlen(breaks[kind % 3]), breaks[kind % 3]);
                           ++kind;
                       }
                       return text;
                   }},
        LoadedText{"NoBreakAtAll", [] { return std::string(kLoadedSize, 'z'); }},
        LoadedText{"OnlyLineFeeds", [] { return std::string(kLoadedSize, '\n'); }}),
    [](const auto &row) { return std::string(row.param.name); });

// A list keeps a line in eight bytes, its offset and length packed, and sets aside the lines
// that do not fit: those a terabyte or more into the text, and those of 16 MiB or more. The
// limits are lowered here, so that lines on either side of them come out of one small text, cut
// in slices, and must read, go and save as any other.
struct AsideCase
{
    const char *name;
    std::uint64_t offsetLimit;
    std::uint64_t lengthLimit;
};

void PrintTo(const AsideCase &c, std::ostream *out)
{
    *out << c.name;
}

class LinesKeptAside : public testing::TestWithParam<AsideCase>
{
public:
    LinesKeptAside()
        : m_offsetLimit(detail::entryOffsetLimit()), m_lengthLimit(detail::entryLengthLimit())
    {
    }
    ~LinesKeptAside() override
    {
        detail::entryOffsetLimit() = m_offsetLimit;
        detail::entryLengthLimit() = m_lengthLimit;
    }

private:
    std::uint64_t m_offsetLimit;
    std::uint64_t m_lengthLimit;
};

TEST_P(LinesKeptAside, ReadGoAndSaveAsEveryOtherLine)
{
    // Lines of 0 to 99 bytes with every kind of break, most of them past the lowered limits.
    std::mt19937 random(29);
    const char *breaks[] = {"\r\n", "\n", "\r"};
    std::string text;
    while (text.size() < kLoadedSize) {
        text.append(random() % 100, static_cast<char>('a' + random() % 26));
        text.append(breaks[random() % 3]);
    }
    text.append("no break");
    detail::entryOffsetLimit() = GetParam().offsetLimit;
    detail::entryLengthLimit() = GetParam().lengthLimit;
    const std::vector<std::string_view> cut = referenceCut(text);
    const std::vector<std::string> expected(cut.begin(), cut.end());

    test::TempDir dir;
    test::writeFile(dir.file("text"), text);
    TLineList loaded;
    loaded.LoadFromFile(dir.file("text"));
    TLineList set;
    set.setText(text);
    for (TLineList *list : {&loaded, &set}) {
        ASSERT_EQ(linesOf(*list), expected);
        // Every third line goes as the walk deletes, then a few anywhere, which moves the
        // entries behind them up.
        std::vector<std::string> model;
        for (auto n = static_cast<std::int32_t>(expected.size()) - 1; n >= 0; --n) {
            list->deleteIf(n, n % 3 == 0);
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i % 3 != 0) {
                model.push_back(expected[i]);
            }
        }
        for (int k = 0; k < 5; ++k) {
            const auto index = static_cast<std::int32_t>(random() % model.size());
            list->Delete(index);
            model.erase(model.begin() + index);
        }
        ASSERT_EQ(linesOf(*list), model);
        std::string output;
        for (const std::string &line : model) {
            output += line + "\r\n";
        }
        list->SaveToFile(dir.file("out"));
        EXPECT_EQ(test::readFile(dir.file("out")), output);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LinesKeptAside,
                         testing::Values(AsideCase{"LongLines", detail::kEntryOffsetLimit, 60},
                                         AsideCase{"LinesFarIntoTheText", std::uint64_t{7} << 20,
                                                   detail::kEntryLengthMask},
                                         AsideCase{"Both", std::uint64_t{13} << 20, 1}),
                         [](const auto &row) { return std::string(row.param.name); });

// At the entry's own limit: a line one byte shorter than the length bits can hold fits, the
// lines of that length and longer are kept aside.
TEST(LinesKeptAside, LinesAroundTheLengthAnEntryHoldsKeepEveryByte)
{
    constexpr std::size_t kMost = detail::kEntryLengthMask;
    const std::vector<std::string> lines = {std::string(kMost - 1, 'a'), std::string(kMost, 'b'),
                                            "", std::string(kMost + 1, 'c'), "d"};
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    TLineList list;
    list.setText(text);
    ASSERT_EQ(list.Count(), 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(list.Get(i) == lines[static_cast<std::size_t>(i)]) << "line " << i;
    }
    list.Delete(0);
    EXPECT_TRUE(list.Get(2) == lines[3]);
}

// Bytes that another program changes between the count and the cut may hold more lines the
// second time: the cut must stop at the room it was given, never write past it.
TEST(CuttingModel, ACutNeverStoresMoreViewsThanItHasRoomFor)
{
    std::mt19937 random(19);
    const char alphabet[] = {'\r', '\n', 'a', 'b'};
    for (int round = 0; round < 500; ++round) {
        std::string text(random() % 100, 'x');
        for (char &c : text) {
            c = alphabet[random() % sizeof alphabet];
        }
        const std::size_t lines = detail::countLines(text.data(), text.size());
        // Tries every room from none at all up to exactly enough.
        for (std::size_t room = 0; room <= lines; ++room) {
            const std::string_view canary = "canary";
            // Four views more than the room, all pointing at the canary, catch a write past the
            // room while it still lands inside the vector.
            std::vector<std::string_view> views(room + 4, canary);
            const std::size_t found =
                detail::cutLines(text.data(), text.size(), views.data(), room);
            // One more than the room means that the text holds more lines than fit. "a\nb\nc" has
            // three lines: with room for 1 the result is 2, with room for 3 it is 3.
            ASSERT_EQ(found, room < lines ? room + 1 : lines) << "round " << round;
            for (std::size_t i = room; i < views.size(); ++i) {
                // Compares the pointers, not the characters: a view cut from the text can never
                // point at the canary.
                ASSERT_EQ(views[i].data(), canary.data()) << "round " << round << ", room " << room;
            }
        }
    }
}

// The scanner takes 16 bytes at a time and looks one byte past them: every way a break can fall
// around those blocks, in texts of many of them, against the simple rule, with exactly the room
// the lines need and with one view less.
TEST(CuttingModel, BreaksAroundTheScannersBlocksAgreeWithTheSimpleRule)
{
    std::mt19937 random(64);
    const char alphabets[][4] = {
        {'\r', '\n', 'a', 'b'}, {'\r', 'a', 'b', 'c'}, {'\n', '\r', '\n', 'x'}};
    for (int round = 0; round < 4000; ++round) {
        const char *alphabet = alphabets[round % 3];
        std::string text(60 + random() % 300, 'x');
        for (char &c : text) {
            c = random() % 3 == 0 ? alphabet[random() % 4] : 'y';
        }
        if (round % 5 == 0) {
            // A CR LF straddling a block's end, or a lone CR right at it.
            for (std::size_t at = 15; at + 1 < text.size(); at += 16) {
                text[at] = '\r';
                text[at + 1] = round % 10 == 0 ? '\n' : 'z';
            }
        }
        const std::vector<std::string_view> expected = referenceCut(text);
        std::vector<std::string_view> views(expected.size() + 2);
        ASSERT_EQ(detail::cutLines(text.data(), text.size(), views.data(), expected.size()),
                  expected.size())
            << "round " << round;
        views.resize(expected.size());
        ASSERT_EQ(views, expected) << "round " << round;
        if (!expected.empty()) {
            ASSERT_EQ(detail::cutLines(text.data(), text.size(), views.data(), expected.size() - 1),
                      expected.size())
                << "round " << round;
        }
    }
}

// One row of the saving table: the lines in the notation of hexLines, and the bytes expected in
// the file.
struct SaveCase
{
    const char *lines;
    const char *written;
};

void PrintTo(const SaveCase &c, std::ostream *out)
{
    *out << "lines [" << c.lines << "]";
}

class Saving : public ::testing::TestWithParam<SaveCase>
{
};

TEST_P(Saving, LinesAreWrittenWithCrLfAfterEach)
{
    test::TempDir dir;
    const std::string input = dir.file("in");
    const std::string output = dir.file("out");
    std::string text;
    for (const std::string &line : hexLines(GetParam().lines)) {
        // An empty line becomes a lone LF here, so a row of one empty line is not the same as a
        // row without lines.
        text += line + "\n";
    }
    TLineList list;
    list.setText(text);
    list.SaveToFile(output);
    EXPECT_EQ(test::readFile(output), hex(GetParam().written));
}

// No lines give an empty file, while one empty line gives the two bytes of its break. The last
// line gets a break like the others.
INSTANTIATE_TEST_SUITE_P(Table, Saving,
                         ::testing::Values(SaveCase{"", ""}, SaveCase{"61 62 63", "61 62 63 0D 0A"},
                                           SaveCase{"61; empty; 62", "61 0D 0A 0D 0A 62 0D 0A"},
                                           SaveCase{"empty", "0D 0A"},
                                           SaveCase{"61 62 63; 64 65 66",
                                                    "61 62 63 0D 0A 64 65 66 0D 0A"},
                                           SaveCase{"61 00 62; 00", "61 00 62 0D 0A 00 0D 0A"}));

TEST(Saving, ReplacesEveryByteOfAnExistingFile)
{
    test::TempDir dir;
    const std::string output = dir.file("out");
    // Far longer than the five bytes that replace it, so an output that was not cut to length
    // would still end in z.
    test::writeFile(output, std::string(100, 'z'));
    TLineList list;
    list.setText("abc");
    list.SaveToFile(output);
    EXPECT_EQ(test::readFile(output), "abc\r\n");

    TLineList empty;
    // A list without lines has nothing to write but must still empty the file.
    empty.SaveToFile(output);
    EXPECT_EQ(test::readFile(output), "");
}

TEST(Saving, LoadThenSaveTurnsEveryBreakIntoCrLf)
{
    test::TempDir dir;
    const std::string input = dir.file("in");
    // Holds each kind of break once and none at the end, so the final line has to gain one.
    test::writeFile(input, "a\rb\nc\r\nd");
    {
        TLineList list;
        list.LoadFromFile(input);
        list.SaveToFile(input + "2");
    }
    // Read back once the list has let go of it: on Windows no other open may share it before.
    EXPECT_EQ(test::readFile(input + "2"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(test::readFile(input), "a\rb\nc\r\nd");
}

TEST(Saving, WritesLargeFilesAcrossManyPieces)
{
    // Many of the output's write pieces, with lines that straddle the piece boundaries, and far
    // enough for the pieces written to be sent to the disk while later ones are copied.
    std::string text;
    std::mt19937 random(7);
    while (text.size() < (std::size_t{40} << 20)) {
        // Lines run from 0 to 2999 bytes, so their ends drift against any fixed piece size.
        text.append(random() % 3000, static_cast<char>('a' + random() % 26));
        text += (random() % 2) ? "\n" : "\r\n";
    }
    test::TempDir dir;
    const std::string input = dir.file("big");
    test::writeFile(input, text);
    TLineList list;
    list.LoadFromFile(input);
    list.SaveToFile(input + "2");
    std::string expected;
    // Built from the loaded list and not from the text, so this checks the writing alone; the
    // cutting has its own tests.
    for (const std::string &line : linesOf(list)) {
        expected += line + "\r\n";
    }
    EXPECT_EQ(test::readFile(input + "2"), expected);
}

// The output is copied together in blocks of about 2 MiB; lines of every size around that, one
// far longer than a block among them, must come out whole and in order.
TEST(Saving, LinesOfAnySizeAroundTheWriteBlocksArriveWholeAndInOrder)
{
    const std::size_t block = std::size_t{2} << 20;
    // The first line with its break ends 8 bytes short of a block, so the 20-byte line behind it
    // does not fit into what is left.
    std::vector<std::string> lines{std::string(block - 10, 'a'), std::string(20, 'z')};
    for (int i = 0; i < 300000; ++i) {
        lines.push_back(std::to_string(i));
    }
    // Longer than three blocks, so it cannot be gathered in one.
    lines.push_back(std::string(3 * block, 'b'));
    // With its CR LF this line is exactly one block long, and the next one is a single byte
    // longer.
    lines.push_back(std::string(block - 2, 'c'));
    lines.push_back(std::string(block - 1, 'd'));
    lines.push_back("end");
    std::string text;
    std::string expected;
    for (const std::string &line : lines) {
        text += line + "\n";
        expected += line + "\r\n";
    }
    test::TempDir dir;
    TLineList list;
    list.setText(text);
    list.SaveToFile(dir.file("out"));
    const std::string written = test::readFile(dir.file("out"));
    // A lost or doubled piece shows in the size first, and the comparison below then fails without
    // printing megabytes.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(Indexing, GetAndDeleteRejectIndexesOutsideTheList)
{
    TLineList list;
    // In an empty list even index 0 is outside.
    for (const std::int32_t index : {-1, 0, 1}) {
        EXPECT_THROW(list.Get(index), IndexError);
        EXPECT_THROW(list.Delete(index), IndexError);
    }
    list.setText("a\nb\nc\n");
    // Index 3 equals the count and is the first one past the end. The two extremes catch a check
    // whose arithmetic overflows.
    for (const std::int32_t index : {-1, 3, INT32_MIN, INT32_MAX}) {
        try {
            // Caught by hand, because the index in the exception and in its message is checked
            // too.
            list.Delete(index);
            ADD_FAILURE() << "Delete(" << index << ") did not fail";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.index(), index);
            EXPECT_NE(std::string(error.what()).find(std::to_string(index)), std::string::npos);
        }
        EXPECT_THROW(list.Get(index), IndexError);
    }
    // The refused deletions must not have moved or removed a line.
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Deleting, LinesBehindMoveForward)
{
    TLineList list;
    list.setText("one\ntwo\nthree\n");
    list.Delete(0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), "two");
    // Indexes count the lines that are left, so this removes "three", which moved from 2 to 1.
    list.Delete(1);
    EXPECT_EQ(linesOf(list), std::vector<std::string>{"two"});
}

// The lines "0" to \p size - 1 set in \p list, each ended by \p lineBreak, and the same lines in
// \p model, a vector that erases for real.
void setNumberedLines(TLineList &list, std::vector<std::string> &model, int size,
                      const char *lineBreak)
{
    std::string text;
    model.clear();
    for (int i = 0; i < size; ++i) {
        model.push_back(std::to_string(i));
        text += model.back() + lineBreak;
    }
    list.setText(text);
}

// Deletions in any order, against a vector that erases for real.
TEST(Deleting, AnyOrderAgreesWithAPlainVector)
{
    std::mt19937 random(42);
    for (int round = 0; round < 200; ++round) {
        const int size = 1 + static_cast<int>(random() % 60);
        TLineList list;
        std::vector<std::string> model;
        setNumberedLines(list, model, size, "\n");
        while (!model.empty()) {
            const auto index = static_cast<std::int32_t>(random() % model.size());
            list.Delete(index);
            model.erase(model.begin() + index);
            ASSERT_EQ(linesOf(list), model);
        }
    }
}

// The walk's deletion, its condition drawn at random, against the same vector: from the last
// line to the first, as the walk takes them, and anywhere, with lines asked for in between (the
// entries closing up then), so that both of its ways are taken.
TEST(Deleting, DeleteIfAgreesWithAPlainVectorInEveryOrder)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const int size = 1 + static_cast<int>(random() % 300);
        TLineList list;
        std::vector<std::string> model;
        setNumberedLines(list, model, size, "\r\n");
        const bool walk = round % 2 == 0;
        for (int step = 0; step < size && !model.empty(); ++step) {
            const auto index = static_cast<std::int32_t>(
                walk ? static_cast<int>(model.size()) - 1 - step % static_cast<int>(model.size())
                     : static_cast<int>(random() % model.size()));
            if (!walk && random() % 4 == 0) {
                (void)list.Get(static_cast<std::int32_t>(random() % model.size()));
            }
            const bool condition = random() % 2 == 0;
            list.deleteIf(index, condition);
            if (condition) {
                model.erase(model.begin() + index);
            }
            ASSERT_EQ(list.Count(), static_cast<std::int32_t>(model.size()));
        }
        ASSERT_EQ(linesOf(list), model);
    }
}

TEST(Deleting, DeleteIfRejectsIndexesOutsideTheListWhateverTheCondition)
{
    TLineList list;
    list.setText("a\nb\nc\n");
    list.Delete(1);
    for (const bool condition : {false, true}) {
        for (const std::int32_t index : {-1, 2, INT32_MIN, INT32_MAX}) {
            EXPECT_THROW(list.deleteIf(index, condition), IndexError) << index << condition;
        }
    }
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"a", "c"}));
}

TEST(Loading, AFailedLoadKeepsTheListAsItWas)
{
    test::TempDir dir;
    TLineList list;
    list.setText("kept\n");
    EXPECT_THROW(list.LoadFromFile(dir.file("missing")), OpenError);
    EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
}

TEST(Loading, ReplacesWhatTheListHeld)
{
    test::TempDir dir;
    test::writeFile(dir.file("f"), "new\n");
    TLineList list;
    // Two old lines against one new one, so a line left over would show.
    list.setText("old\nold\n");
    list.LoadFromFile(dir.file("f"));
    EXPECT_EQ(linesOf(list), std::vector<std::string>{"new"});
}

TEST(Loading, ReadsAFileOfSeveralMegabytesCompletely)
{
    std::string text;
    for (int i = 0; text.size() < (std::size_t{5} << 20); ++i) {
        text += "Zeile " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    test::TempDir dir;
    test::writeFile(dir.file("f"), text);
    TLineList list;
    list.LoadFromFile(dir.file("f"));
    ASSERT_GT(list.Count(), 0);
    EXPECT_EQ(list.Get(0), "Zeile 0");
    // Each line carries its own number, so a line lost or doubled anywhere before the end would
    // make the last number disagree with the count.
    EXPECT_EQ(list.Get(list.Count() - 1), "Zeile " + std::to_string(list.Count() - 1));
}

TEST(Paths, NamesOutsideAsciiLoadAndSave)
{
    test::TempDir dir;
    // Both the folder and the file have letters outside ASCII, so a wrong conversion in either
    // part of the path makes the load or the save fail.
    const std::string folder = dir.file("Bücher äöüß");
    test::makeFolder(folder);
    const std::string path = folder + "/Straße.txt";
    test::writeFile(path, "x\n");
    TLineList list;
    list.LoadFromFile(path);
    list.SaveToFile(path + "2");
    EXPECT_EQ(test::readFile(path + "2"), "x\r\n");
}

TEST(Failures, OpenAndCreateFailuresNameThePath)
{
    test::TempDir dir;
    TLineList list;
    const std::string missing = dir.file("nothing here.txt");
    try {
        list.LoadFromFile(missing);
        ADD_FAILURE() << "load did not fail";
    } catch (const OpenError &error) {
        EXPECT_EQ(error.path(), missing);
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos);
    }
    const std::string unreachable = dir.file("no folder/out.txt");
    try {
        list.SaveToFile(unreachable);
        ADD_FAILURE() << "save did not fail";
    } catch (const CreateError &error) {
        EXPECT_EQ(error.path(), unreachable);
        EXPECT_NE(std::string(error.what()).find(unreachable), std::string::npos);
    }
    // A save into a missing folder fails and must not create the folder on the way.
    EXPECT_FALSE(test::exists(dir.file("no folder")));
}

TEST(Failures, EmptyPathAndFolderAreOpenFailures)
{
    test::TempDir dir;
    TLineList list;
    EXPECT_THROW(list.LoadFromFile(""), OpenError);
    // POSIX systems let a folder be opened for reading and fail only at the read, so this has to
    // end as an open failure all the same.
    EXPECT_THROW(list.LoadFromFile(dir.folder()), OpenError);
}

TEST(Failures, AFolderAtTheOutputNameIsACreateFailure)
{
    test::TempDir dir;
    test::makeFolder(dir.file("out"));
    TLineList list;
    list.setText("a\n");
    EXPECT_THROW(list.SaveToFile(dir.file("out")), CreateError);
    EXPECT_THROW(list.SaveToFile(""), CreateError);
}

// ---- The most lines a list holds ----

// Lowers the line limit for the life of a test, so that the refusal is reached with small files.
class LineLimit : public testing::Test
{
protected:
    // The limit is one setting for the whole process, reached by reference, so it is saved before
    // a test changes it.
    LineLimit() : m_saved(detail::lineLimit()) {}
    ~LineLimit() override { detail::lineLimit() = m_saved; }

private:
    std::size_t m_saved;
};

// Sees the untouched default, which holds only while the other tests of this fixture restore it.
// Count() is a signed 32-bit number and could not tell of more lines.
TEST_F(LineLimit, IsTheLargestSigned32BitCount)
{
    EXPECT_EQ(detail::lineLimit(), std::size_t{2147483647});
    EXPECT_EQ(TLineList::kMaxLines, 2147483647);
}

TEST_F(LineLimit, ALoadOfOneLineMoreIsRefusedAndTheListKept)
{
    struct Case
    {
        std::string text;
        std::size_t lines;
    };
    std::string large; // cut in slices by several threads, each well under the limit
    for (int i = 0; large.size() < (std::size_t{20} << 20); ++i) {
        // Lines end in CR and CR LF by turns, so each has exactly one CR, and counting those gives
        // the number of lines.
        large += i % 2 ? "Zeile\r\n" : "Zeile\r";
    }
    // The counts follow the cutting rule: "\r\r\n\r" is CR, CR LF, CR and so three empty lines.
    const Case cases[] = {
        {"a\r\nb\rc\nd", 4},
        {"\n\n\n", 3},
        {"\r\r\n\r", 3},
        {large, static_cast<std::size_t>(std::count(large.begin(), large.end(), '\r'))},
    };
    test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        test::writeFile(dir.file("f"), c.text);
        TLineList list;
        // Exactly at the limit both ways in must still succeed.
        detail::lineLimit() = c.lines;
        list.LoadFromFile(dir.file("f"));
        EXPECT_EQ(static_cast<std::size_t>(list.Count()), c.lines);
        list.setText(c.text);
        EXPECT_EQ(static_cast<std::size_t>(list.Count()), c.lines);

        // One line fewer is allowed now, so the same text is one too many. The smallest limit set
        // here is 2, which leaves room for the single line "kept".
        detail::lineLimit() = c.lines - 1;
        list.setText("kept");
        EXPECT_THROW(list.LoadFromFile(dir.file("f")), OutOfMemoryError);
        EXPECT_THROW(list.setText(c.text), OutOfMemoryError);
        EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
    }
}

// Buffer sizes at the edge of size_t, where a 32-bit build's sizes wrap: a wrapped size would
// allocate a small buffer that is then overrun, so past the edge is running out of memory.
TEST(BufferSizes, ArithmeticPastTheAddressSpaceRunsOutOfMemoryInsteadOfWrapping)
{
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // The largest value itself is still a valid size.
    EXPECT_EQ(detail::checkedAdd(kMax - 1, 1), kMax);
    EXPECT_THROW(detail::checkedAdd(kMax, 1), OutOfMemoryError);
    // Both operands are half the range, so their sum is one past the largest value and would wrap
    // to 0.
    EXPECT_THROW(detail::checkedAdd(kMax / 2 + 1, kMax / 2 + 1), OutOfMemoryError);
    // The most 16-byte items whose total still fits; one item more must fail.
    EXPECT_EQ(detail::checkedMultiply(kMax / 16, 16), kMax / 16 * 16);
    // A zero factor is valid, and a check that divides by it would crash.
    EXPECT_EQ(detail::checkedMultiply(0, kMax), 0u);
    EXPECT_THROW(detail::checkedMultiply(kMax / 16 + 1, 16), OutOfMemoryError);
    // The shift is half the bits of size_t, so with 64 bits this is 2^32 times 2^32, whose product
    // wraps to exactly 0 and would look like a tiny buffer.
    EXPECT_THROW(detail::checkedMultiply(std::size_t{1} << (sizeof(std::size_t) * 4),
                                         std::size_t{1} << (sizeof(std::size_t) * 4)),
                 OutOfMemoryError);
    // Only where size_t is narrower than 64 bits can a 64-bit size be too large. Elsewhere adding
    // 1 would itself wrap to 0, so the largest value is checked to pass through unchanged.
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
        EXPECT_THROW(detail::checkedSize(std::uint64_t{kMax} + 1), OutOfMemoryError);
    } else {
        EXPECT_EQ(detail::checkedSize(std::uint64_t{kMax}), kMax);
    }
}

} // namespace
} // namespace korvani
