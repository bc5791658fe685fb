// The output written while the walk counts down: the run must look and end exactly as if the save
// had written it, the save must take it only when the walk deleted just the marked lines, and
// whatever becomes of the walk, nothing written ahead may stay behind or replace the earlier
// output. The seams tell the writes ahead (on threads of their own) from the save's (on the
// thread the window's waits run on, the test's own here).

#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/removalrun.h"
#include "removal/unix/posixcalls.h"
#include "support/recordingwindow.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using Calls = std::vector<std::string>;

// Enough lines for the walk to search them all ahead and for more write blocks than are copied
// ahead of the first write, not a multiple of the blocks' line count, and a line longer than a
// write block, written straight from the mapping.
constexpr int kLines = 70001;
constexpr int kLongLine = 3000;
constexpr const char *kSearchText = "muster";

std::string lineText(int i)
{
    if (i == kLongLine) {
        return "lang " + std::string(std::size_t{3} << 20, '-');
    }
    return (i % 9 == 0    ? "Muster "
            : i % 13 == 0 ? "MUSTERMANN "
                          : "Zeile ") +
           std::to_string(i) + std::string(static_cast<std::size_t>(300 + i % 37), '.');
}

// The marks as the list takes them, shared with whoever made them.
std::shared_ptr<const std::uint8_t[]> sharedMarks(const std::vector<std::uint8_t> &marks)
{
    std::shared_ptr<std::uint8_t[]> shared(new std::uint8_t[marks.size()]);
    std::copy(marks.begin(), marks.end(), shared.get());
    return shared;
}

std::string chosenText()
{
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        text += lineText(i);
        text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
    }
    return text;
}

// What the seams saw, and what they are to do.
struct Seen
{
    std::thread::id saveThread;
    std::atomic<int> aheadWrites{0};
    std::atomic<int> saveWrites{0};
    std::atomic<int> unnamedOpens{0};
    bool failUnnamed = false;      // every new output cannot be made
    bool failFirstUnnamed = false; // only the first
    bool failAheadWrites = false;  // writes made ahead fail as on a full disk
    bool failAllWrites = false;    // every write does
    void (*atFirstAheadWrite)() = nullptr;

    std::mutex mutex;
    std::condition_variable wroteAhead;
    std::condition_variable saveBegan;
    bool saving = false;
    bool waitedInVain = false;
};

Seen *g_seen = nullptr;

bool onSaveThread()
{
    return std::this_thread::get_id() == g_seen->saveThread;
}

ssize_t seenWrite(int fd, const void *data, size_t size)
{
    if (onSaveThread()) {
        ++g_seen->saveWrites;
    } else if (g_seen->aheadWrites++ == 0) {
        if (g_seen->atFirstAheadWrite != nullptr) {
            g_seen->atFirstAheadWrite();
        }
        const std::lock_guard<std::mutex> lock(g_seen->mutex);
        g_seen->wroteAhead.notify_all();
    }
    if (g_seen->failAllWrites || (g_seen->failAheadWrites && !onSaveThread())) {
        errno = ENOSPC;
        return -1;
    }
    return posix::realSystemCalls().write(fd, data, size);
}

int seenOpenUnnamed(const char *folder, int flags, mode_t mode)
{
    const int opened = g_seen->unnamedOpens++;
    if (g_seen->failUnnamed || (g_seen->failFirstUnnamed && opened == 0)) {
        errno = ENOSPC;
        return -1;
    }
    return posix::realSystemCalls().openUnnamed(folder, flags, mode);
}

// A file system without unnamed files: the new output has a ".part" name from the start, which a
// dropped output must not leave behind.
int noUnnamedFiles(const char *, int, mode_t)
{
    ++g_seen->unnamedOpens;
    errno = EOPNOTSUPP;
    return -1;
}

// Gives the chosen file's first stamp for ever, so that only its bytes can tell of a change.
struct stat g_frozen;
bool g_frozenYet = false;

int frozenFstat(int fd, struct stat *info)
{
    const int result = posix::realSystemCalls().fstat(fd, info);
    if (result != 0) {
        return result;
    }
    if (!g_frozenYet) {
        g_frozenYet = true;
        g_frozen = *info;
    } else if (info->st_dev == g_frozen.st_dev && info->st_ino == g_frozen.st_ino) {
        *info = g_frozen;
    }
    return result;
}

std::string g_chosen;

// Another program writes through a shared mapping of its own, changing no time: the last kept
// line, copied only after the first write, comes to hold the search text.
void writeThroughASharedMapping()
{
    const int fd = ::open(g_chosen.c_str(), O_RDWR | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        throw std::runtime_error("cannot open the chosen file to change it");
    }
    void *mapped = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE,
                          MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        throw std::runtime_error("cannot map the chosen file to change it");
    }
    char *const bytes = static_cast<char *>(mapped);
    char *line = bytes + info.st_size - 5;
    while (line != bytes && std::memcmp(line, "Zeile", 5) != 0) {
        --line;
    }
    std::memcpy(line, "MUSTE", 5);
    ::munmap(mapped, static_cast<size_t>(info.st_size));
}

// The walk's deletions by an independent filter: line n goes when the text read for it occurs in
// it, with a to z folded unless the flag read for it is set.
std::string expectedOutput(const std::function<std::string(int)> &textFor,
                           const std::function<bool(int)> &flagFor)
{
    auto fold = [](std::string s) {
        for (char &c : s) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 0x20);
            }
        }
        return s;
    };
    std::string out;
    for (int i = 0; i < kLines; ++i) {
        const std::string line = lineText(i);
        const std::string text = textFor(i);
        const bool goes = flagFor(i) ? line.find(text) != std::string::npos
                                     : fold(line).find(fold(text)) != std::string::npos;
        if (!goes) {
            out += line + "\r\n";
        }
    }
    return out;
}

// The calls of a run that loads and walks every line and then ends as \p ending says.
Calls callsOfAWalk(const Calls &ending)
{
    Calls calls{"readSearchText", "chooseFile", "repaintMainWindowNow"};
    for (int n = kLines - 1; n >= 0; --n) {
        calls.insert(calls.end(),
                     {"setStatusText Noch " + std::to_string(n) + " Zeilen zu bearbeiten.",
                      "repaintStatusBarNow", "readSearchText", "readCaseFlag"});
    }
    calls.insert(calls.end(), ending.begin(), ending.end());
    return calls;
}

class EarlySaveTest : public testing::Test
{
protected:
    EarlySaveTest()
    {
        m_seen.saveThread = std::this_thread::get_id();
        g_seen = &m_seen;
        g_chosen = m_chosen;
        g_frozenYet = false;
        test::writeFile(m_chosen, m_text);
        posix::systemCalls().write = seenWrite;
        posix::systemCalls().openUnnamed = seenOpenUnnamed;
    }
    ~EarlySaveTest() override { g_seen = nullptr; }

    // A run over the chosen file whose text and flag for line n are those \p textFor and
    // \p flagFor give; the first read, before the dialog, gives the text for the last line.
    RunOutcome run(
        test::RecordingWindow &window,
        std::function<std::string(int)> textFor = [](int) { return kSearchText; },
        std::function<bool(int)> flagFor = [](int) { return false; })
    {
        // Read 0 is the one before the dialog; read r is the one for line kLines - r.
        window.searchText = [textFor](int reads) {
            return textFor(reads == 0 ? kLines - 1 : kLines - reads);
        };
        m_flagFor = std::move(flagFor);
        window.chosenPath = m_chosen;
        return runLineRemoval(window);
    }

    // The folder's names besides the chosen file and the output.
    std::vector<std::string> leftBeside() const
    {
        std::vector<std::string> left;
        for (const std::string &name : test::namesIn(m_dir.folder())) {
            if (name != "liste.txt" && name != "liste.txt2") {
                left.push_back(name);
            }
        }
        return left;
    }

    Seen m_seen;
    test::TempDir m_dir;
    const std::string m_chosen = m_dir.file("liste.txt");
    const std::string m_output = m_chosen + "2";
    const std::string m_text = chosenText();
    const std::string m_earlier = "die frühere Ausgabe\r\n";
    std::function<bool(int)> m_flagFor;

private:
    test::ScopedCalls<posix::SystemCalls> m_calls{posix::systemCalls()};
};

// A window that reads its case flag per line from the test.
class FlagWindow : public test::RecordingWindow
{
public:
    explicit FlagWindow(const std::function<bool(int)> &flagFor) : m_flagFor(flagFor) {}
    bool readCaseFlag() override
    {
        RecordingWindow::readCaseFlag();
        return m_flagFor(kLines - ++m_reads);
    }

private:
    const std::function<bool(int)> &m_flagFor;
    int m_reads = 0;
};

const Calls kCompleted{"disableButton", "setStatusText Fertig."};

struct WalkCase
{
    const char *name;
    std::function<std::string(int)> textFor;
    std::function<bool(int)> flagFor;
    bool writtenAhead; // the save finds the output written and only puts it in place
};

void PrintTo(const WalkCase &c, std::ostream *out)
{
    *out << c.name;
}

class Walks : public EarlySaveTest, public testing::WithParamInterface<WalkCase>
{
};

TEST_P(Walks, EndAsASaveOfTheWholeOutputWould)
{
    const WalkCase &c = GetParam();
    test::writeFile(m_output, m_earlier);
    FlagWindow window(m_flagFor);
    EXPECT_EQ(run(window, c.textFor, c.flagFor), RunOutcome::Completed);
    EXPECT_EQ(window.calls, callsOfAWalk(kCompleted));
    EXPECT_TRUE(test::readFile(m_output) == expectedOutput(c.textFor, c.flagFor));
    EXPECT_EQ(test::readFile(m_chosen), m_text);
    if (c.writtenAhead) {
        EXPECT_GT(m_seen.aheadWrites.load(), 0);
        EXPECT_EQ(m_seen.saveWrites.load(), 0) << "the save wrote the output again";
        EXPECT_EQ(m_seen.unnamedOpens.load(), 1);
    } else {
        EXPECT_GT(m_seen.saveWrites.load(), 0) << "the save took an output of other lines";
    }
    EXPECT_TRUE(leftBeside().empty()) << leftBeside().front();
}

INSTANTIATE_TEST_SUITE_P(
    EarlySave, Walks,
    testing::Values(
        WalkCase{"SteadyTextAndFlag", [](int) { return kSearchText; }, [](int) { return false; },
                 true},
        // Read anew for every line, a text that deletes the same lines is the same walk.
        WalkCase{"TextInOtherCaseDeletingTheSameLines",
                 [](int n) { return n % 2 == 0 ? "MUSTER" : kSearchText; },
                 [](int) { return false; }, true},
        WalkCase{"TextChangedForTheFirstLineOnly",
                 [](int n) { return n == 0 ? "nichts" : kSearchText; }, [](int) { return false; },
                 false},
        WalkCase{"TextChangedHalfway",
                 [](int n) { return n < kLines / 2 ? "Zeile 1" : kSearchText; },
                 [](int) { return false; }, false},
        WalkCase{"FlagSetHalfway", [](int) { return kSearchText; },
                 [](int n) { return n < kLines / 2; }, false},
        WalkCase{"FlagSetForALineThatThenStays", [](int) { return "Muster"; },
                 [](int n) { return n == kLines - 1; }, false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(EarlySaveTest, AnOutputThatCannotBeMadeAheadIsMadeByTheSave)
{
    m_seen.failFirstUnnamed = true;
    test::RecordingWindow window;
    EXPECT_EQ(run(window), RunOutcome::Completed);
    EXPECT_EQ(window.calls, callsOfAWalk(kCompleted));
    EXPECT_EQ(m_seen.unnamedOpens.load(), 2);
    EXPECT_EQ(m_seen.aheadWrites.load(), 0);
    EXPECT_TRUE(test::readFile(m_output) ==
                expectedOutput([](int) { return kSearchText; }, [](int) { return false; }));
}

// Without an earlier output to write in place, an output that cannot be made is not saved.
TEST_F(EarlySaveTest, AnOutputThatCannotBeMadeAtAllEndsNotSavedAfterTheWalk)
{
    m_seen.failUnnamed = true;
    test::RecordingWindow window;
    EXPECT_EQ(run(window), RunOutcome::NotSaved);
    Calls ending{"showMessage " + notSavedMessage(m_chosen)};
    ending.insert(ending.end(), kCompleted.begin(), kCompleted.end());
    EXPECT_EQ(window.calls, callsOfAWalk(ending));
    EXPECT_FALSE(test::exists(m_output));
    EXPECT_TRUE(leftBeside().empty()) << leftBeside().front();
}

TEST_F(EarlySaveTest, AFailedWriteAheadLeavesTheOutputToTheSave)
{
    m_seen.failAheadWrites = true;
    test::writeFile(m_output, m_earlier);
    test::RecordingWindow window;
    EXPECT_EQ(run(window), RunOutcome::Completed);
    EXPECT_EQ(window.calls, callsOfAWalk(kCompleted));
    EXPECT_GT(m_seen.aheadWrites.load(), 0);
    EXPECT_GT(m_seen.saveWrites.load(), 0);
    EXPECT_TRUE(test::readFile(m_output) ==
                expectedOutput([](int) { return kSearchText; }, [](int) { return false; }));
    EXPECT_TRUE(leftBeside().empty()) << leftBeside().front();
}

TEST_F(EarlySaveTest, AFullDiskEndsNotSavedKeepingTheEarlierOutputAndNothingBeside)
{
    m_seen.failAllWrites = true;
    posix::systemCalls().openUnnamed = noUnnamedFiles;
    test::writeFile(m_output, m_earlier);
    test::RecordingWindow window;
    EXPECT_EQ(run(window), RunOutcome::NotSaved);
    Calls ending{"showMessage " + notSavedMessage(m_chosen)};
    ending.insert(ending.end(), kCompleted.begin(), kCompleted.end());
    EXPECT_EQ(window.calls, callsOfAWalk(ending));
    EXPECT_EQ(test::readFile(m_output), m_earlier);
    EXPECT_TRUE(leftBeside().empty()) << leftBeside().front();
}

// A window whose status bar fails once the output is being written ahead: the walk ends
// not-found while the new output, named ".part" on this file system, exists.
class WindowFailingOnceWrittenAhead : public test::RecordingWindow
{
public:
    void repaintStatusBarNow() override
    {
        RecordingWindow::repaintStatusBarNow();
        if (++m_repaints == 1) {
            return; // the search ahead, and with it the writing, begins in the first pass
        }
        std::unique_lock<std::mutex> lock(g_seen->mutex);
        if (!g_seen->wroteAhead.wait_for(lock, std::chrono::seconds(10),
                                         [] { return g_seen->aheadWrites.load() > 0; })) {
            throw std::logic_error("nothing was written ahead");
        }
        throw std::runtime_error("the status bar is gone");
    }

private:
    int m_repaints = 0;
};

TEST_F(EarlySaveTest, AWalkThatFailsLeavesNothingBehindAndTheEarlierOutputAsItWas)
{
    posix::systemCalls().openUnnamed = noUnnamedFiles;
    test::writeFile(m_output, m_earlier);
    WindowFailingOnceWrittenAhead window;
    EXPECT_EQ(run(window), RunOutcome::NotFound);
    EXPECT_GT(m_seen.aheadWrites.load(), 0);
    EXPECT_EQ(window.calls.back(), "showMessage " + notFoundMessage(m_chosen));
    EXPECT_EQ(test::readFile(m_output), m_earlier);
    EXPECT_TRUE(leftBeside().empty()) << leftBeside().front();
}

// Writing ahead slower than the walk: the first write, and the change with it, comes only once
// the save has begun.
void changeOnceTheSaveHasBegun()
{
    {
        std::unique_lock<std::mutex> lock(g_seen->mutex);
        g_seen->waitedInVain = !g_seen->saveBegan.wait_for(lock, std::chrono::seconds(10),
                                                           [] { return g_seen->saving; });
    }
    writeThroughASharedMapping();
}

// The run's third wait is its save's: the first loads, the second searches ahead.
class WindowTellingOfTheSave : public test::RecordingWindow
{
public:
    void waitWhile(const std::function<void()> &work) override
    {
        if (++m_waits == 3) {
            const std::lock_guard<std::mutex> lock(g_seen->mutex);
            g_seen->saving = true;
            g_seen->saveBegan.notify_all();
        }
        RecordingWindow::waitWhile(work);
    }

private:
    int m_waits = 0;
};

TEST_F(EarlySaveTest, AChangeWhileWritingAheadEndsTheRunNotFoundWithoutOutput)
{
    posix::systemCalls().fstat = frozenFstat;
    for (void (*change)() : {writeThroughASharedMapping, changeOnceTheSaveHasBegun}) {
        m_seen.atFirstAheadWrite = change;
        m_seen.aheadWrites = 0;
        g_frozenYet = false;
        WindowTellingOfTheSave window;
        EXPECT_EQ(run(window), RunOutcome::NotFound);
        EXPECT_FALSE(m_seen.waitedInVain);
        EXPECT_GT(m_seen.aheadWrites.load(), 0);
        EXPECT_EQ(window.calls.back(), "showMessage " + notFoundMessage(m_chosen));
        EXPECT_FALSE(test::exists(m_output));
        EXPECT_TRUE(leftBeside().empty()) << leftBeside().front();
        test::writeFile(m_chosen, m_text);
    }
}

// The list on its own, without the run's look at the file before the save: the bytes copied
// ahead are checked as they are copied, so a change shows in the save.
TEST_F(EarlySaveTest, TheSaveFindsBytesThatChangedWhileTheyWereWrittenAhead)
{
    posix::systemCalls().fstat = frozenFstat;
    m_seen.atFirstAheadWrite = writeThroughASharedMapping;
    TLineList list;
    list.LoadFromFile(m_chosen);
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(kLines), 0);
    for (int i = 0; i < kLines; ++i) {
        marks[static_cast<std::size_t>(i)] = lineText(i).find("Muster") == 0 ? 1 : 0;
    }
    list.saveAhead(m_output, sharedMarks(marks), marks.size());
    for (int i = kLines - 1; i >= 0; --i) {
        if (marks[static_cast<std::size_t>(i)] != 0) {
            list.Delete(i);
        }
    }
    EXPECT_THROW(list.SaveToFile(m_output), WriteError);
    EXPECT_GT(m_seen.aheadWrites.load(), 0);
    EXPECT_FALSE(test::exists(m_output));
}

TEST_F(EarlySaveTest, OnlyTheSameDeletionsOnTheSamePathTakeTheOutputWrittenAhead)
{
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(kLines), 0);
    marks[5] = 1;
    marks[69000] = 1;
    marks[70000] = 1;
    // The deletions are made by Delete in the order given, or, in a walk, by deleteIf for every
    // line from the last to the first, true for the lines given; a line may be asked for after
    // the second deletion.
    struct Row
    {
        const char *name;
        std::vector<int> deletions;
        bool otherPath;
        bool taken;
        bool walk = false;
        int askedFor = -1;
    };
    const Row rows[] = {
        {"TheMarkedLinesFromTheLast", {70000, 69000, 5}, false, true},
        {"AnotherPath", {70000, 69000, 5}, true, false},
        {"OneMarkedLineLeft", {70000, 69000}, false, false},
        {"AnUnmarkedLineToo", {70000, 69000, 6, 5}, false, false},
        // The same lines, the first taken first: each later one has moved up by one then.
        {"TheMarkedLinesFromTheFirst", {5, 68999, 69998}, false, false},
        {"TheMarkedLinesInAWalk", {70000, 69000, 5}, false, true, true},
        {"AnUnmarkedLineInAWalk", {70000, 69000, 6, 5}, false, false, true},
        {"OneMarkedLineLeftInAWalk", {70000, 5}, false, false, true},
        // As many lines as the marks, but one of them not marked.
        {"AnUnmarkedLineForAMarkedOneInAWalk", {70000, 6, 5}, false, false, true},
        // Asked for behind a line gone, the entries close up and lines change their indexes.
        {"ALineAskedForBehindADeletion", {70000, 69000, 5}, false, false, false, 69500},
        {"ALineAskedForBeforeTheDeletions", {70000, 69000, 5}, false, true, false, 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_seen.saveWrites = 0;
        TLineList list;
        list.LoadFromFile(m_chosen);
        const std::string path = row.otherPath ? m_dir.file("anders") : m_output;
        list.saveAhead(m_output, sharedMarks(marks), marks.size());
        std::string expected;
        std::vector<std::string> lines;
        for (int i = 0; i < kLines; ++i) {
            lines.push_back(lineText(i));
        }
        if (row.walk) {
            for (int i = kLines - 1; i >= 0; --i) {
                const bool goes =
                    std::find(row.deletions.begin(), row.deletions.end(), i) != row.deletions.end();
                list.deleteIf(i, goes);
                if (goes) {
                    lines.erase(lines.begin() + i);
                }
            }
        } else {
            for (int index : row.deletions) {
                list.Delete(index);
                lines.erase(lines.begin() + index);
                if (row.askedFor >= 0 && index == row.deletions[1]) {
                    EXPECT_EQ(list.Get(row.askedFor),
                              lines[static_cast<std::size_t>(row.askedFor)]);
                }
            }
        }
        for (const std::string &line : lines) {
            expected += line + "\r\n";
        }
        list.SaveToFile(path);
        EXPECT_TRUE(test::readFile(path) == expected);
        EXPECT_EQ(m_seen.saveWrites.load() == 0, row.taken);
    }
}

// A window that holds its text and flag steady and only counts its countdown, for a walk of
// millions of lines that a recording window would take gigabytes to record.
class SteadyWindow : public WindowOperations
{
public:
    explicit SteadyWindow(std::string path) : m_path(std::move(path)) {}
    std::string_view readSearchText() override { return kSearchText; }
    bool readCaseFlag() override { return false; }
    bool chooseFile(std::string &path) override
    {
        path = m_path;
        return true;
    }
    void setStatusText(std::string_view) override { ++texts; }
    void repaintStatusBarNow() override {}
    void repaintMainWindowNow() override {}
    void showMessage(std::string_view) override { ++messages; }
    void disableButton() override {}

    std::size_t texts = 0;
    std::size_t messages = 0;

private:
    std::string m_path;
};

std::atomic<std::thread::id> g_runThread;
std::atomic<int> g_runThreadWrites{0};

ssize_t writeCountedOnTheRunsThread(int fd, const void *data, size_t size)
{
    if (std::this_thread::get_id() == g_runThread.load()) {
        ++g_runThreadWrites;
    }
    return posix::realSystemCalls().write(fd, data, size);
}

// A list long enough to be planned in slices on several threads is written ahead whole and in
// order: the save itself writes nothing, and every kept line arrives once.
TEST(EarlySaveOfMillions, IsPlannedInSlicesAndArrivesWhole)
{
    test::ScopedCalls<posix::SystemCalls> calls{posix::systemCalls()};
    g_runThread = std::this_thread::get_id();
    g_runThreadWrites = 0;
    posix::systemCalls().write = writeCountedOnTheRunsThread;
    constexpr int kMillions = (1 << 22) + 12345;
    std::string text;
    std::string expected;
    text.reserve(std::size_t{kMillions} * 9);
    expected.reserve(std::size_t{kMillions} * 9);
    for (int i = 0; i < kMillions; ++i) {
        const std::string line = (i % 7 == 3 ? "Muster" : "z") + std::to_string(i % 1000);
        text += line;
        text += i % 3 == 0 ? "\r\n" : "\n";
        if (i % 7 != 3) {
            expected += line;
            expected += "\r\n";
        }
    }
    test::TempDir dir;
    const std::string chosen = dir.file("viele.txt");
    test::writeFile(chosen, text);
    SteadyWindow window(chosen);
    EXPECT_EQ(runLineRemoval(window), RunOutcome::Completed);
    EXPECT_EQ(window.texts, std::size_t{kMillions} + 1);
    EXPECT_EQ(window.messages, 0u);
    EXPECT_EQ(g_runThreadWrites.load(), 0) << "the save wrote the output itself";
    EXPECT_TRUE(test::readFile(chosen + "2") == expected);
}

} // namespace
} // namespace korvani
