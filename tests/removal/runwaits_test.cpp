// Where the run waits for its long work: the load, the search ahead over every line, the save and
// the release of the lines run inside the window's waitWhile, in their places among the other
// window operations, and a window that runs that work on a thread of its own gets every outcome
// as one that runs it inline.

#include "removal/removalrun.h"
#include "support/recordingwindow.h"
#include "support/testfiles.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using Calls = std::vector<std::string>;

void appendPass(Calls &calls, int n)
{
    calls.insert(calls.end(), {"setStatusText Noch " + std::to_string(n) + " Zeilen zu bearbeiten.",
                               "repaintStatusBarNow", "readSearchText", "readCaseFlag"});
}

std::string linesOf(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += i % 2 == 0 ? "Muster\n" : "frei\n";
    }
    return text;
}

std::string keptOf(int count)
{
    std::string text;
    for (int i = 1; i < count; i += 2) {
        text += "frei\r\n";
    }
    return text;
}

struct WaitCase
{
    const char *name;
    int lines;
    bool searchedAhead; // whether the file is long enough for the search ahead
};

class RunWaits : public testing::TestWithParam<WaitCase>
{
};

TEST_P(RunWaits, TheLoadTheSearchAheadTheSaveAndTheReleaseAreWaitedForInTheirPlaces)
{
    const WaitCase &c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("liste.txt");
    test::writeFile(path, linesOf(c.lines));
    test::RecordingWindow window;
    window.searchText = [](int) { return std::string("muster"); };
    window.chosenPath = path;
    window.recordWaits = true;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);

    Calls expected{"readSearchText", "chooseFile", "waitWhile", "repaintMainWindowNow"};
    appendPass(expected, c.lines - 1);
    if (c.searchedAhead) {
        // The first pass has read the text and the flag the lines are searched for.
        expected.push_back("waitWhile");
    }
    for (int n = c.lines - 2; n >= 0; --n) {
        appendPass(expected, n);
    }
    expected.insert(expected.end(),
                    {"waitWhile", "disableButton", "setStatusText Fertig.", "waitWhile"});
    ASSERT_EQ(window.calls.size(), expected.size());
    EXPECT_TRUE(window.calls == expected);
    EXPECT_EQ(test::readFile(path + "2"), keptOf(c.lines));
}

INSTANTIATE_TEST_SUITE_P(Run, RunWaits,
                         testing::Values(WaitCase{"short", 3, false},
                                         WaitCase{"justBelowTheSearchAhead", 65535, false},
                                         WaitCase{"searchedAhead", 65536, true}),
                         [](const testing::TestParamInfo<WaitCase> &param) {
                             return std::string(param.param.name);
                         });

struct AsideCase
{
    const char *name;
    bool fileExists;
    bool outputBlocked;
    RunOutcome outcome;
    std::size_t works; // how many pieces of work ran aside
    const char *message;
};

class RunAside : public testing::TestWithParam<AsideCase>
{
};

TEST_P(RunAside, WorkOnAnotherThreadEndsAsItWouldInline)
{
    const AsideCase &c = GetParam();
    constexpr int kLines = 70000;
    test::TempDir dir;
    const std::string path = dir.file("liste.txt");
    if (c.fileExists) {
        test::writeFile(path, linesOf(kLines));
    }
    if (c.outputBlocked) {
        test::makeFolder(path + "2");
    }
    test::RecordingWindow window;
    window.searchText = [](int) { return std::string("muster"); };
    window.chosenPath = path;
    window.workAside = true;
    EXPECT_EQ(runLineRemoval(window), c.outcome);

    ASSERT_EQ(window.workThreads.size(), c.works);
    for (const std::thread::id &thread : window.workThreads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    Calls shown;
    for (const std::string &call : window.calls) {
        if (call.rfind("showMessage ", 0) == 0) {
            shown.push_back(call.substr(12));
        }
    }
    const std::string message = c.message[0] == '\0' ? "" : "Konnte die Datei (" + path + c.message;
    EXPECT_EQ(shown, message.empty() ? Calls{} : Calls{message});
    if (c.outcome == RunOutcome::Completed) {
        EXPECT_EQ(test::readFile(path + "2"), keptOf(kLines));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Run, RunAside,
    testing::Values(AsideCase{"completed", true, false, RunOutcome::Completed, 4, ""},
                    AsideCase{"notFound", false, false, RunOutcome::NotFound, 1, ") nicht finden."},
                    AsideCase{"notSaved", true, true, RunOutcome::NotSaved, 4,
                              ") nicht speichern."}),
    [](const testing::TestParamInfo<AsideCase> &param) { return std::string(param.param.name); });

} // namespace
} // namespace korvani
