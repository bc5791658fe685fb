#include "removal/removalrun.h"
#include "support/recordingwindow.h"
#include "support/testfiles.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using namespace std::string_literals;

using Calls = std::vector<std::string>;

test::RecordingWindow windowSearching(const std::string &text)
{
    test::RecordingWindow window;
    window.searchText = [text](int) { return text; };
    return window;
}

Calls passFor(int n)
{
    return {"setStatusText Noch " + std::to_string(n) + " Zeilen zu bearbeiten.",
            "repaintStatusBarNow", "readSearchText", "readCaseFlag"};
}

TEST(Run, AnEmptySearchTextDoesNothingAtAll)
{
    test::RecordingWindow window;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::NothingDone);
    EXPECT_EQ(window.calls, Calls{"readSearchText"});
}

TEST(Run, ACancelledDialogEndsInTheNotFoundMessageWithAnEmptyPath)
{
    test::RecordingWindow window = windowSearching("x");
    EXPECT_EQ(runLineRemoval(window), RunOutcome::NotFound);
    EXPECT_EQ(window.calls, (Calls{"readSearchText", "chooseFile",
                                   "showMessage Konnte die Datei () nicht finden."}));
}

TEST(Run, AMissingFileEndsInTheNotFoundMessageAndWritesNothing)
{
    test::TempDir dir;
    const std::string path = dir.file("fehlt.txt");
    test::RecordingWindow window = windowSearching("x");
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::NotFound);
    EXPECT_EQ(window.calls, (Calls{"readSearchText", "chooseFile",
                                   "showMessage Konnte die Datei (" + path + ") nicht finden."}));
    EXPECT_FALSE(test::exists(path + "2"));
}

TEST(Run, AnEmptyFileGivesAnEmptyOutputAndNoCountdown)
{
    test::TempDir dir;
    const std::string path = dir.file("leer");
    test::writeFile(path, "");
    test::RecordingWindow window = windowSearching("x");
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
    EXPECT_EQ(window.calls, (Calls{"readSearchText", "chooseFile", "repaintMainWindowNow",
                                   "disableButton", "setStatusText Fertig."}));
    EXPECT_EQ(test::readFile(path + "2"), "");
}

TEST(Run, OneLineCountsDownFromZeroInTheFixedOrder)
{
    test::TempDir dir;
    const std::string path = dir.file("eins");
    test::writeFile(path, "eine Zeile");
    test::RecordingWindow window = windowSearching("nichts");
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
    Calls expected{"readSearchText", "chooseFile", "repaintMainWindowNow"};
    for (const std::string &call : passFor(0)) {
        expected.push_back(call);
    }
    expected.insert(expected.end(), {"disableButton", "setStatusText Fertig."});
    EXPECT_EQ(window.calls, expected);
    EXPECT_EQ(test::readFile(path + "2"), "eine Zeile\r\n");
    EXPECT_EQ(test::readFile(path), "eine Zeile");
}

TEST(Run, CountsDownEveryLineAcrossDigitBoundaries)
{
    test::TempDir dir;
    const std::string path = dir.file("viele");
    std::string text;
    for (int i = 0; i < 1001; ++i) {
        text += "z\n";
    }
    test::writeFile(path, text);
    test::RecordingWindow window = windowSearching("z");
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
    Calls expected{"readSearchText", "chooseFile", "repaintMainWindowNow"};
    for (int n = 1000; n >= 0; --n) {
        for (const std::string &call : passFor(n)) {
            expected.push_back(call);
        }
    }
    expected.insert(expected.end(), {"disableButton", "setStatusText Fertig."});
    EXPECT_EQ(window.calls, expected);
    EXPECT_EQ(test::readFile(path + "2"), "");
}

struct FilterCase
{
    const char *name;
    const char *text;
    bool matchCase;
    const char *file;
    const char *output;
};

void PrintTo(const FilterCase &c, std::ostream *out)
{
    *out << c.name;
}

class Filtering : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(Filtering, WritesTheLinesThatDoNotHoldTheText)
{
    const FilterCase &c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("liste.txt");
    test::writeFile(path, c.file);
    test::RecordingWindow window = windowSearching(c.text);
    window.caseFlag = c.matchCase;
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
    EXPECT_EQ(test::readFile(path + "2"), c.output);
    EXPECT_EQ(test::readFile(path), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Filtering,
    ::testing::Values(
        FilterCase{"IgnoringCase", "muster", false, "ein Muster\nkeins\nMUSTER\nmuSter muster\n",
                   "keins\r\n"},
        FilterCase{"RespectingCase", "Muster", true, "ein Muster\nkeins\nMUSTER\n",
                   "keins\r\nMUSTER\r\n"},
        FilterCase{"UmlautsMatchOnlyThemselves", "ä", false, "Ä groß\nä klein\nae\n",
                   "Ä groß\r\nae\r\n"},
        FilterCase{"SharpSNeverMatchesSS", "ß", false, "STRASSE\nStraße\n", "STRASSE\r\n"},
        FilterCase{"SSNeverMatchesSharpS", "ss", false, "STRASSE\nStraße\n", "Straße\r\n"},
        FilterCase{"Utf8TextNeverMatchesLatin1", "ä", false, "M\xE4rz\n", "M\xE4rz\r\n"},
        FilterCase{"BlanksAreSearchedLikeText", "  ", false, "a  b\na b\n\n", "a b\r\n\r\n"},
        FilterCase{"EmptyLinesAreKept", "x", false, "\n\nx\n", "\r\n\r\n"},
        FilterCase{"NoLineMatches", "zz", false, "a\rb\n", "a\r\nb\r\n"},
        FilterCase{"KeptLinesAreNotUpperCased", "q", false, "abc\r\nQ\r\n", "abc\r\n"}),
    [](const auto &param) { return std::string(param.param.name); });

// The fake window with a case flag that, like the text, may differ at every read.
class ChangingCaseWindow : public test::RecordingWindow
{
public:
    /// The case flag each read returns; the argument counts the reads so far.
    std::function<bool(int readsOfFlag)> caseFlagFor = [](int) { return false; };

    bool readCaseFlag() override
    {
        RecordingWindow::readCaseFlag();
        return caseFlagFor(m_flagReads++);
    }

private:
    int m_flagReads = 0;
};

struct Setting
{
    std::string text;
    bool matchCase;
};

// The plain rule, one line at a time: the text occurs in the line, with a to z folded onto A to
// Z on both sides unless the case must match.
bool referenceHolds(std::string line, std::string text, bool matchCase)
{
    if (!matchCase) {
        for (std::string *s : {&line, &text}) {
            for (char &c : *s) {
                if (c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                }
            }
        }
    }
    return !text.empty() && line.find(text) != std::string::npos;
}

// Where a long output first differs from the expected one, by line, rather than a diff of two
// megabytes that would take minutes to compute.
std::string firstDifference(const std::string &actual, const std::string &expected)
{
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(mismatch.second - expected.begin());
    const std::size_t newline = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
    const std::size_t from = newline == std::string::npos ? 0 : newline + 1;
    const auto lineAt = [from](const std::string &text) {
        return from >= text.size() ? std::string("<the end>")
                                   : "\"" + text.substr(from, text.find('\r', from) - from) + "\"";
    };
    const auto line =
        std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(from), '\n');
    return "line " + std::to_string(line) + " of the output is " + lineAt(actual) + ", expected " +
           lineAt(expected);
}

// A file long enough for every line to be searched ahead for the first text and flag; during
// the walk the flag changes both ways, the text changes and comes back, and for a stretch the
// flag flips at every line. Each line must be judged by what was read in its own pass.
TEST(Run, TheSearchTextAndCaseFlagAreReadAfreshForEveryLine)
{
    constexpr int kLines = 80000;
    static_assert(kLines >= 1 << 16, "short of the lines that are searched ahead");
    const char *const kinds[] = {"alpha", "Alpha", "ALPHA", "beta", "BETA", "gamma"};
    std::vector<std::string> lines;
    std::string file;
    for (int i = 0; i < kLines; ++i) {
        lines.push_back(std::string(kinds[i % 6]) + " " + std::to_string(i));
        file += lines.back() + "\n";
    }
    // By line, in the walk's order from the last line to the first.
    auto settingFor = [](int line) -> Setting {
        if (line >= 70000) {
            return {"alpha", false}; // the first pass's, searched ahead
        }
        if (line >= 60000) {
            return {"alpha", true}; // the flag on
        }
        if (line >= 50000) {
            return {"alpha", false}; // and off again: back to the first
        }
        if (line >= 40000) {
            return {"BETA", true}; // another text, case matching
        }
        if (line >= 30000) {
            return {"BETA", false}; // the flag off under the other text
        }
        if (line >= 20000) {
            return {"alpha", line % 2 == 0}; // the first text, the flag flipping at every line
        }
        if (line >= 10000) {
            return {"ALPHA", false}; // the first text in other letters, the same under folding
        }
        return {"alpha", false}; // the first once more
    };
    test::TempDir dir;
    const std::string path = dir.file("lang");
    test::writeFile(path, file);

    ChangingCaseWindow window;
    // Read 0 of the text is the start check; text read r >= 1 and flag read r - 1 belong to
    // line kLines - r.
    window.searchText = [&](int reads) { return settingFor(kLines - std::max(reads, 1)).text; };
    window.caseFlagFor = [&](int reads) { return settingFor(kLines - 1 - reads).matchCase; };
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);

    std::string expected;
    int kept = 0;
    for (int i = 0; i < kLines; ++i) {
        const Setting setting = settingFor(i);
        if (!referenceHolds(lines[static_cast<std::size_t>(i)], setting.text, setting.matchCase)) {
            expected += lines[static_cast<std::size_t>(i)] + "\r\n";
            ++kept;
        }
    }
    // Every setting deletes some kinds of line and keeps others (gamma always), so a stretch
    // judged by another setting shows.
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, kLines);
    const std::string output = test::readFile(path + "2");
    EXPECT_TRUE(output == expected) << firstDifference(output, expected);
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "readSearchText"), kLines + 1);
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "readCaseFlag"), kLines);
}

// A long file, where the lines may be marked ahead, with the text and the case flag changing
// during the walk: every line must be judged by what was read in its own pass.
TEST(Run, ChangesDuringALongWalkAreHonouredLineByLine)
{
    constexpr int kLines = 100000;
    std::string text;
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        lines.push_back(i % 3 == 0 ? "Alpha " + std::to_string(i) : "beta " + std::to_string(i));
        text += lines.back() + "\n";
    }
    test::TempDir dir;
    const std::string path = dir.file("lang");
    test::writeFile(path, text);

    // Read 0 is the start check; read r >= 1 belongs to line kLines - r.
    auto textFor = [](int reads) {
        const int line = kLines - reads;
        return std::string(line > 60000 || line < 20000 ? "alpha" : "BETA");
    };
    test::RecordingWindow window;
    window.searchText = textFor;
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);

    std::string expected;
    for (int i = 0; i < kLines; ++i) {
        std::string needle = textFor(kLines - i);
        const bool alpha = needle == "alpha";
        const bool holds = alpha ? lines[i].rfind("Alpha", 0) == 0 : lines[i].rfind("beta", 0) == 0;
        if (!holds) {
            expected += lines[i] + "\r\n";
        }
    }
    const std::string output = test::readFile(path + "2");
    EXPECT_TRUE(output == expected) << firstDifference(output, expected);
}

// The search ahead splits the lines into as many slices as it has threads; a count that does not
// divide leaves lines behind the last whole slice, and the last lines of the file stand there.
// 65,543 lines leave some over for every count of threads from 2 to 8. The lines there alternate,
// so that marks left unwritten show whatever they hold.
TEST(Run, TheLastLinesBehindTheWholeSlicesAreSearchedAheadToo)
{
    constexpr int kLines = 65543;
    static_assert(kLines >= 1 << 16, "short of the lines that are searched ahead");
    auto holds = [](int i) { return i >= kLines - 8 && i % 2 == 0; };
    std::string file;
    std::string expected;
    for (int i = 0; i < kLines; ++i) {
        const std::string line = (holds(i) ? "ein Muster " : "Zeile ") + std::to_string(i);
        file += line + "\n";
        if (!holds(i)) {
            expected += line + "\r\n";
        }
    }
    static_assert((kLines - 1) % 2 == 0, "the last line holds the text");
    test::TempDir dir;
    const std::string path = dir.file("lang");
    test::writeFile(path, file);
    test::RecordingWindow window = windowSearching("muster");
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
    const std::string output = test::readFile(path + "2");
    EXPECT_TRUE(output == expected) << firstDifference(output, expected);
}

// The lines searched ahead are searched as the run of bytes they lie in, line breaks included:
// a text that holds a line break occurs there across lines, and in no line. Every kind of break
// stands between the lines, and the lines on either side hold the text in part or whole.
TEST(Run, ATextSearchedAheadOccursOnlyWithinALine)
{
    constexpr int kLines = 70000;
    auto lineAt = [](int i) {
        return std::string(i % 1000 == 999 ? "ganz Muster drin"
                           : i % 2         ? "er vorn"
                                           : "hinten Must");
    };
    const char *const breaks[] = {"\n", "\r\n", "\r"};
    std::string file;
    for (int i = 0; i < kLines; ++i) {
        file += lineAt(i) + breaks[i % 3];
    }
    test::TempDir dir;
    const std::string path = dir.file("lang");
    test::writeFile(path, file);
    for (const std::string text : {"muster", "must\ner", "must\r\ner", "must\rer", "\n", "\r"}) {
        std::string expected;
        for (int i = 0; i < kLines; ++i) {
            if (!referenceHolds(lineAt(i), text, false)) {
                expected += lineAt(i) + "\r\n";
            }
        }
        test::RecordingWindow window = windowSearching(text);
        window.chosenPath = path;
        EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
        const std::string output = test::readFile(path + "2");
        EXPECT_TRUE(output == expected)
            << "text of " << text.size() << " bytes: " << firstDifference(output, expected);
    }
}

struct EmptiedCase
{
    const char *name;
    int lines;
    int emptyFrom; // the first pass, counted from 0, that reads an empty text
};

void PrintTo(const EmptiedCase &c, std::ostream *out)
{
    *out << c.name;
}

class EmptiedDuringTheWalk : public ::testing::TestWithParam<EmptiedCase>
{
};

// A text that becomes empty during the walk occurs in no line from then on, however short the
// line and whatever bytes it holds: the lines that pass after it are all kept. In a long file
// the lines were marked ahead for the first text, or, when the first pass already reads the
// empty text, for that.
TEST_P(EmptiedDuringTheWalk, KeepsEveryLineFromThenOn)
{
    const EmptiedCase &c = GetParam();
    const std::string kinds[] = {"x", "a\0\0b"s, "x\0"s, "", "\0"s, "ein x"};
    std::vector<std::string> lines;
    std::string file;
    for (int i = 0; i < c.lines; ++i) {
        lines.push_back(kinds[i % std::size(kinds)]);
        file += lines.back() + "\n";
    }
    test::TempDir dir;
    const std::string path = dir.file("liste.txt");
    test::writeFile(path, file);
    test::RecordingWindow window;
    // Read 0 is the start check; read r >= 1 belongs to pass r - 1.
    window.searchText = [&](int reads) {
        return reads == 0 || reads - 1 < c.emptyFrom ? std::string("x") : std::string();
    };
    window.chosenPath = path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);

    std::string expected;
    for (int i = 0; i < c.lines; ++i) {
        const int pass = c.lines - 1 - i;
        const std::string &line = lines[static_cast<std::size_t>(i)];
        if (pass >= c.emptyFrom || line.find('x') == std::string::npos) {
            expected += line + "\r\n";
        }
    }
    const std::string output = test::readFile(path + "2");
    EXPECT_TRUE(output == expected) << firstDifference(output, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptiedDuringTheWalk,
                         ::testing::Values(EmptiedCase{"ShortFileHalfWay", 12, 6},
                                           EmptiedCase{"ShortFileFromTheFirstPass", 12, 0},
                                           EmptiedCase{"LongFileHalfWay", 70000, 35000},
                                           EmptiedCase{"LongFileFromTheFirstPass", 70000, 0}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(Run, AFailedSaveShowsTheNotSavedMessageAndFinishesNormally)
{
    test::TempDir dir;
    const std::string path = dir.file("liste.txt");
    test::writeFile(path, "a\nb\n");
    test::makeFolder(path + "2");
    test::RecordingWindow window = windowSearching("a");
    window.chosenPath = path;
    std::string statusWhileMessageUp;
    window.onMessage = [&] {
        for (auto it = window.calls.rbegin(); it != window.calls.rend(); ++it) {
            if (it->rfind("setStatusText", 0) == 0) {
                statusWhileMessageUp = *it;
                break;
            }
        }
    };
    EXPECT_EQ(runLineRemoval(window), RunOutcome::NotSaved);
    const Calls tail(window.calls.end() - 3, window.calls.end());
    EXPECT_EQ(tail, (Calls{"showMessage Konnte die Datei (" + path + ") nicht speichern.",
                           "disableButton", "setStatusText Fertig."}));
    EXPECT_EQ(statusWhileMessageUp, "setStatusText Noch 0 Zeilen zu bearbeiten.");
    EXPECT_EQ(test::readFile(path), "a\nb\n");
}

TEST(Run, AWindowFailureDuringTheWalkIsANotFoundAndWritesNothing)
{
    test::TempDir dir;
    const std::string path = dir.file("f");
    test::writeFile(path, "a\nb\nc\n");
    test::RecordingWindow window = windowSearching("a");
    window.chosenPath = path;
    window.failingOperation = "repaintStatusBarNow";
    window.failAfter = 1;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::NotFound);
    EXPECT_EQ(window.calls.back(), "showMessage Konnte die Datei (" + path + ") nicht finden.");
    EXPECT_EQ(window.calls[window.calls.size() - 2], "repaintStatusBarNow");
    EXPECT_FALSE(test::exists(path + "2"));
    for (const std::string &call : window.calls) {
        EXPECT_NE(call, "disableButton");
    }
}

TEST(Run, AFailingMessageBoxDoesNotEscapeTheRun)
{
    test::RecordingWindow window = windowSearching("a");
    window.failingOperation = "showMessage";
    EXPECT_EQ(runLineRemoval(window), RunOutcome::NotFound);
}

TEST(Run, TheOutputNameIsTheFullPathWithTwoAppended)
{
    test::TempDir dir;
    const std::string earlier = dir.file("liste.txt2");
    test::writeFile(earlier, "a\n");
    test::writeFile(earlier + "2", "to be replaced");
    test::RecordingWindow window = windowSearching("b");
    window.chosenPath = earlier;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
    EXPECT_EQ(test::readFile(dir.file("liste.txt22")), "a\r\n");

    test::writeFile(dir.file("README"), "a");
    window.chosenPath = dir.file("README");
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
    EXPECT_EQ(test::readFile(dir.file("README2")), "a\r\n");
}

} // namespace
} // namespace korvani
