// A chosen file that another program changes or cuts while a run has it: during the load, between
// the load and the save, and during the save. The change is made by a second process at a point
// the test picks through the system-call seams, and a mapped page cut away raises the real
// SIGBUS. Each must end in the failure of the step it hits, never in a crash or a wrong output.

#include "removal/errors.h"
#include "removal/linecutter.h"
#include "removal/linelist.h"
#include "removal/parallel.h"
#include "removal/removalrun.h"
#include "removal/unix/posixcalls.h"
#include "support/recordingwindow.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

// Enough lines for the walk to search them all ahead, and output for many more write blocks than
// the save copies ahead of the first write.
constexpr int kLines = 400000;
constexpr const char *kSearchText = "muster";

std::string chosenText()
{
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        text += (i % 7 == 0 ? "Muster " : "Zeile ") + std::to_string(i);
        text.append(64, '.');
        text += '\n';
    }
    return text;
}

// The chosen file, with times long past, so that a write of the same size made within the
// clock's granularity still shows in the modification time.
void writeChosen(const std::string &path, const std::string &text)
{
    test::writeFile(path, text);
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), old, 0) != 0) {
        throw std::runtime_error("cannot set the times of " + path);
    }
}

// Runs \p change in a child process and waits for it to end, for ten seconds at most.
void inAnotherProcess(void (*change)(const char *path), const std::string &path)
{
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        change(path.c_str());
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            throw std::runtime_error("the process changing the file did not end");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the process changing the file failed");
    }
}

// The changes another program may make, each in raw calls fit for a forked child.
void cutToAPage(const char *path)
{
    if (::truncate(path, 1000) != 0) {
        ::_exit(1);
    }
}

void append(const char *path)
{
    const int fd = ::open(path, O_WRONLY | O_APPEND);
    if (fd < 0 || ::write(fd, "neu\n", 4) != 4) {
        ::_exit(1);
    }
    ::close(fd);
}

// Overwrites one byte of the last line: bytes that a save copies only after its first write.
void overwriteNearTheEnd(const char *path)
{
    const int fd = ::open(path, O_WRONLY);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0 || ::pwrite(fd, "X", 1, info.st_size - 10) != 1) {
        ::_exit(1);
    }
    ::close(fd);
}

void overwriteOneByte(const char *path)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0 || ::pwrite(fd, "X", 1, 5) != 1) {
        ::_exit(1);
    }
    ::close(fd);
}

// Overwrites the first letter of the line where the load's second slice of lines begins, at the
// seam between two threads' cuts, inside a block of the seal that each cuts a part of. Slices are
// placed as the list places them.
void overwriteWhereTwoSlicesMeet(const char *path)
{
    const std::string text = test::readFile(path);
    const std::size_t slices = detail::workerCount();
    const std::size_t at =
        slices < 2 ? text.size() / 2
                   : detail::nextLineStart(text.data(), text.size(), text.size() / slices);
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0 || ::pwrite(fd, "X", 1, static_cast<off_t>(at)) != 1) {
        ::_exit(1);
    }
    ::close(fd);
}

// Turns a run of dots into line breaks, leaving the size as it was.
void breakLines(const char *path)
{
    const std::string breaks(4096, '\n');
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0 ||
        ::pwrite(fd, breaks.data(), breaks.size(), 100000) != static_cast<ssize_t>(breaks.size())) {
        ::_exit(1);
    }
    ::close(fd);
}

// Overwrites one byte and sets the modification time back to the very nanosecond, as copy tools
// that keep times do: only the change time, which no program can set, still tells.
void overwriteSettingTheTimeBack(const char *path)
{
    struct stat before
    {
    };
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0 || ::fstat(fd, &before) != 0 || ::pwrite(fd, "X", 1, 5) != 1) {
        ::_exit(1);
    }
    ::close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after
    {
    };
    if (::utimensat(AT_FDCWD, path, times, 0) != 0 || ::stat(path, &after) != 0 ||
        after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
        ::_exit(1);
    }
    // The change must be one the change time shows, or the row tests nothing.
    if (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
        after.st_ctim.tv_nsec == before.st_ctim.tv_nsec) {
        ::_exit(2);
    }
}

// Writes through a shared mapping of its own, which on tmpfs changes neither of the file's times
// and elsewhere only at the first write fault after a write-back: the last kept line comes to
// hold the search text.
void writeThroughASharedMapping(const char *path)
{
    const int fd = ::open(path, O_RDWR);
    if (fd < 0) {
        ::_exit(1);
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        ::_exit(1);
    }
    void *mapped = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE,
                          MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::_exit(1);
    }
    // The last kept line: its bytes are copied only after a save's first write.
    char *bytes = static_cast<char *>(mapped);
    char *line = bytes + info.st_size - 1;
    while (line != bytes && std::memcmp(line, "Zeile", 5) != 0) {
        --line;
    }
    std::memcpy(line, "MUSTE", 5);
    ::munmap(mapped, static_cast<size_t>(info.st_size));
    ::close(fd);
}

struct Change
{
    const char *name;
    void (*apply)(const char *path);
    bool mapped;     // the file is mapped, not read
    bool stampBlind; // the file's stamp is frozen at the load's start: only what is read can tell
};

void PrintTo(const Change &change, std::ostream *out)
{
    *out << change.name;
}

std::string nameOf(const testing::TestParamInfo<Change> &info)
{
    return info.param.name;
}

// What the seams act on during one test.
struct Scene
{
    std::string path;
    const Change *change = nullptr;
    bool done = false;
    bool frozenYet = false;
    std::thread::id saveThread = std::this_thread::get_id();
    struct stat frozen
    {
    };

    void changeOnce()
    {
        if (!done) {
            done = true;
            inAnotherProcess(change->apply, path);
        }
    }
};

Scene g_scene;

void *refuseToMap(void *, size_t, int, int, int, off_t)
{
    errno = ENODEV;
    return MAP_FAILED;
}

void *mapThenChange(void *address, size_t size, int protection, int flags, int fd, off_t offset)
{
    void *mapped = posix::realMappingCalls().mmap(address, size, protection, flags, fd, offset);
    g_scene.changeOnce();
    return mapped;
}

ssize_t changeThenRead(int fd, void *data, size_t size)
{
    g_scene.changeOnce();
    return posix::realSystemCalls().read(fd, data, size);
}

// Only a write of the save itself, which runs where the window's waits run: here, on the test's
// thread. The output written ahead of the save is written on threads of its own.
ssize_t changeThenWrite(int fd, const void *data, size_t size)
{
    if (std::this_thread::get_id() == g_scene.saveThread) {
        g_scene.changeOnce();
    }
    return posix::realSystemCalls().write(fd, data, size);
}

// Gives the loaded file's first stamp for ever: a change shows only in the bytes then.
int frozenFstat(int fd, struct stat *info)
{
    const int result = posix::realSystemCalls().fstat(fd, info);
    if (result != 0) {
        return result;
    }
    // Known by its inode, not by its descriptor: the file is opened more than once, and a number
    // that is closed may come back for another file.
    if (!g_scene.frozenYet) {
        g_scene.frozenYet = true;
        g_scene.frozen = *info;
    } else if (info->st_dev == g_scene.frozen.st_dev && info->st_ino == g_scene.frozen.st_ino) {
        *info = g_scene.frozen;
    }
    return result;
}

// Puts the seams back and forgets the scene after each test.
class ChangedFile : public testing::TestWithParam<Change>
{
protected:
    ChangedFile()
    {
        g_scene = Scene();
        g_scene.path = m_dir.file("liste.txt");
        g_scene.change = &GetParam();
        writeChosen(g_scene.path, m_text);
        if (!GetParam().mapped) {
            posix::mappingCalls().mmap = refuseToMap;
        }
        if (GetParam().stampBlind) {
            posix::systemCalls().fstat = frozenFstat;
        }
    }
    ~ChangedFile() override { g_scene = Scene(); }

    // A run of \p window searching the chosen file.
    RunOutcome run(test::RecordingWindow &window)
    {
        window.searchText = [](int) { return std::string(kSearchText); };
        window.chosenPath = g_scene.path;
        return runLineRemoval(window);
    }

    const std::string m_text = chosenText();
    test::TempDir m_dir;

private:
    test::ScopedCalls<posix::SystemCalls> m_calls{posix::systemCalls()};
    test::ScopedCalls<posix::MappingCalls> m_mapping{posix::mappingCalls()};
};

// ---- During the load ----

class ChangeDuringLoad : public ChangedFile
{
};

TEST_P(ChangeDuringLoad, IsALoadFailureAndTheListKeepsItsLines)
{
    if (GetParam().mapped) {
        posix::mappingCalls().mmap = mapThenChange;
    } else {
        posix::systemCalls().read = changeThenRead;
    }
    TLineList list;
    list.setText("bleibt");
    EXPECT_THROW(list.LoadFromFile(g_scene.path), OpenError);
    EXPECT_TRUE(g_scene.done);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), "bleibt");
}

// The changes another program makes, mapped and read alike. Where the stamp cannot tell, only
// what touches the bytes can: the pages that vanished under the cutter, for whatever reads them
// (the load's cut, the walk's search, the copy into the output).
const Change kChanges[] = {
    {"MappedCut", cutToAPage, true, false},
    {"MappedAppended", append, true, false},
    {"MappedOverwritten", overwriteOneByte, true, false},
    {"MappedCutUnseenByTheStamp", cutToAPage, true, true},
    {"MappedOverwrittenUnseenByTheStamp", overwriteNearTheEnd, true, true},
    {"MappedThroughASharedMappingUnseenByTheStamp", writeThroughASharedMapping, true, true},
    {"ReadCut", cutToAPage, false, false},
    {"ReadAppended", append, false, false},
    {"ReadOverwritten", overwriteOneByte, false, false},
    {"ReadOverwrittenWithItsTimeSetBack", overwriteSettingTheTimeBack, false, false},
};

// During the load a read file may be caught unseen by the stamp too: by the read that ends
// before the reported size. A mapped file overwritten unseen by the stamp right after it was
// mapped is a file that was changed before it was read: all that is read is its new version.
const std::vector<Change> kLoadChanges = [] {
    std::vector<Change> rows;
    std::copy_if(
        std::begin(kChanges), std::end(kChanges), std::back_inserter(rows),
        [](const Change &change) { return !change.stampBlind || change.apply == cutToAPage; });
    rows.push_back({"ReadCutUnseenByTheStamp", cutToAPage, false, true});
    return rows;
}();

INSTANTIATE_TEST_SUITE_P(Table, ChangeDuringLoad, testing::ValuesIn(kLoadChanges), nameOf);

// Between counting the lines and cutting them another program changes the mapped bytes, of which
// the frozen stamp knows nothing: line breaks gained make the cut find more lines than there is
// room for; a letter overwritten leaves every line where it was, and only the seal tells.
class ChangeBetweenTheCutPasses : public testing::TestWithParam<Change>
{
protected:
    ChangeBetweenTheCutPasses()
    {
        g_scene = Scene();
        g_scene.path = m_dir.file("liste.txt");
        g_scene.change = &GetParam();
        writeChosen(g_scene.path, chosenText());
        posix::systemCalls().fstat = frozenFstat;
    }

    static void changeBetweenThePasses()
    {
        detail::betweenCutPasses() = [] { g_scene.changeOnce(); };
    }
    ~ChangeBetweenTheCutPasses() override { g_scene = Scene(); }

    test::TempDir m_dir;

private:
    test::ScopedCalls<posix::SystemCalls> m_calls{posix::systemCalls()};
    test::ScopedCalls<detail::LoadHook> m_hook{detail::betweenCutPasses()};
};

TEST_P(ChangeBetweenTheCutPasses, IsALoadFailureAndTheListKeepsItsLines)
{
    TLineList list;
    list.setText("bleibt");
    changeBetweenThePasses();
    EXPECT_THROW(list.LoadFromFile(g_scene.path), OpenError);
    EXPECT_TRUE(g_scene.done);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), "bleibt");
}

TEST_P(ChangeBetweenTheCutPasses, EndsARunNotFoundWithoutOutput)
{
    changeBetweenThePasses();
    test::RecordingWindow window;
    window.searchText = [](int) { return std::string(kSearchText); };
    window.chosenPath = g_scene.path;
    EXPECT_EQ(runLineRemoval(window), RunOutcome::NotFound);
    EXPECT_TRUE(g_scene.done);
    EXPECT_EQ(window.calls.back(), "showMessage " + notFoundMessage(g_scene.path));
    EXPECT_FALSE(test::exists(g_scene.path + "2"));
}

const Change kCutPassChanges[] = {
    {"BreakLines", breakLines, true, true},
    {"OverwriteOneLetter", overwriteOneByte, true, true},
    {"OverwriteOneLetterWhereTwoSlicesMeet", overwriteWhereTwoSlicesMeet, true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, ChangeBetweenTheCutPasses, testing::ValuesIn(kCutPassChanges),
                         nameOf);

// ---- Between the load and the save ----

class WindowThatChangesTheFile : public test::RecordingWindow
{
public:
    void repaintMainWindowNow() override
    {
        RecordingWindow::repaintMainWindowNow();
        g_scene.changeOnce(); // the load has just ended; the walk comes next
    }
};

class ChangeBeforeTheSave : public ChangedFile
{
};

TEST_P(ChangeBeforeTheSave, EndsNotFoundWithoutOutput)
{
    WindowThatChangesTheFile window;
    EXPECT_EQ(run(window), RunOutcome::NotFound);
    EXPECT_TRUE(g_scene.done);
    EXPECT_EQ(window.calls.back(), "showMessage " + notFoundMessage(g_scene.path));
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "setStatusText Fertig."), 0);
    EXPECT_FALSE(test::exists(g_scene.path + "2"));
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeBeforeTheSave, testing::ValuesIn(kChanges), nameOf);

TEST(ChangeBeforeTheSave, AnUnchangedFilePassesTheCheck)
{
    test::TempDir dir;
    const std::string path = dir.file("liste.txt");
    writeChosen(path, chosenText());
    TLineList list;
    list.LoadFromFile(path);
    EXPECT_NO_THROW(list.checkUnchanged());
    // Another program may read it, and a list set from a text has no file to watch.
    EXPECT_EQ(test::readFile(path), chosenText());
    EXPECT_NO_THROW(list.checkUnchanged());
    list.setText("a\nb");
    EXPECT_NO_THROW(list.checkUnchanged());
}

// ---- During the save ----

class ChangeDuringTheSave : public ChangedFile
{
};

TEST_P(ChangeDuringTheSave, EndsNotSaved)
{
    posix::systemCalls().write = changeThenWrite;
    test::RecordingWindow window;
    window.chosenPath = g_scene.path;
    // A text that changes at the last line, which holds the old one, keeps that line: the walk
    // deletes other lines than the search ahead marked, so the save writes the output itself.
    window.searchText = [](int reads) {
        return std::string(reads == kLines ? "nichts" : kSearchText);
    };
    EXPECT_EQ(runLineRemoval(window), RunOutcome::NotSaved);
    EXPECT_TRUE(g_scene.done);
    const auto message = std::find(window.calls.begin(), window.calls.end(),
                                   "showMessage " + notSavedMessage(g_scene.path));
    EXPECT_NE(message, window.calls.end());
    EXPECT_EQ(window.calls.back(), "setStatusText Fertig.");
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeDuringTheSave, testing::ValuesIn(kChanges), nameOf);

// ---- The mapping itself ----

struct MappingLog
{
    const void *address = nullptr;
    std::size_t size = 0;
    int maps = 0;
    const void *unmapped = nullptr;
};

MappingLog g_log;

void *loggedMap(void *address, size_t size, int protection, int flags, int fd, off_t offset)
{
    void *mapped = posix::realMappingCalls().mmap(address, size, protection, flags, fd, offset);
    ++g_log.maps;
    g_log.address = mapped;
    g_log.size = size;
    return mapped;
}

int loggedUnmap(void *address, size_t size)
{
    g_log.unmapped = address;
    return posix::realMappingCalls().munmap(address, size);
}

class LoggedMapping : public testing::Test
{
protected:
    LoggedMapping()
    {
        g_log = MappingLog();
        posix::mappingCalls().mmap = loggedMap;
        posix::mappingCalls().munmap = loggedUnmap;
    }

    test::TempDir m_dir;

private:
    test::ScopedCalls<posix::MappingCalls> m_saved{posix::mappingCalls()};
};

TEST_F(LoggedMapping, LinesAreViewsIntoTheMappingUntilTheListLetsGo)
{
    const std::string path = m_dir.file("liste.txt");
    const std::string text = "eins\r\nzwei\rdrei\n\nvier";
    test::writeFile(path, text);
    {
        TLineList list;
        list.LoadFromFile(path);
        ASSERT_EQ(g_log.maps, 1);
        ASSERT_EQ(g_log.size, text.size());
        ASSERT_EQ(list.Count(), 5);
        const char *const begin = static_cast<const char *>(g_log.address);
        EXPECT_EQ(list.Get(0).data(), begin);
        EXPECT_EQ(list.Get(4).data(), begin + text.size() - 4);
        EXPECT_EQ(list.Get(4), "vier");
        // The save reads from the mapping, so it must still be there.
        list.SaveToFile(m_dir.file("liste.txt2"));
        EXPECT_EQ(g_log.unmapped, nullptr);
    }
    EXPECT_EQ(g_log.unmapped, g_log.address);
    EXPECT_EQ(test::readFile(m_dir.file("liste.txt2")), "eins\r\nzwei\r\ndrei\r\n\r\nvier\r\n");
}

TEST_F(LoggedMapping, AnEmptyFileNeedsNoMapping)
{
    const std::string path = m_dir.file("leer.txt");
    test::writeFile(path, "");
    TLineList list;
    list.LoadFromFile(path);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(g_log.maps, 0);
}

TEST_F(LoggedMapping, AFileThatCannotBeMappedIsRead)
{
    posix::mappingCalls().mmap = refuseToMap;
    const std::string path = m_dir.file("liste.txt");
    test::writeFile(path, chosenText());
    TLineList list;
    list.LoadFromFile(path);
    ASSERT_EQ(list.Count(), kLines);
    EXPECT_EQ(list.Get(kLines - 1), "Zeile " + std::to_string(kLines - 1) + std::string(64, '.'));
}

// ---- A bus error that is not the mapping's ----

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Ended by SIGBUS, or, where a sanitizer handled the signal before the watch was installed, by
// the sanitizer's report and its exit or abort: either way the process is gone, as without any
// watch.
bool endedByTheBusError(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) {
        return true;
    }
    return kSanitized && ((WIFEXITED(status) && WEXITSTATUS(status) != 0) ||
                          (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT));
}

class ForeignBusError : public testing::Test
{
protected:
    ForeignBusError() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Loads a file, so that the watch over mappings is in place, and keeps it loaded.
    void loadSomething()
    {
        const std::string path = m_dir.file("liste.txt");
        test::writeFile(path, "a\nb\n");
        m_list.LoadFromFile(path);
    }

    test::TempDir m_dir;
    TLineList m_list;
};

TEST_F(ForeignBusError, ASentSignalStillEndsTheProcess)
{
    loadSomething();
    EXPECT_EXIT(::raise(SIGBUS), endedByTheBusError, "");
}

// What the kernel sends when it finds memory failed that no access waits on (BUS_MCEERR_AO): a
// code above 0 that is not a failed access. Only a process itself may send such a code.
void queueMemoryFailure(const void *address)
{
    siginfo_t info{};
    info.si_signo = SIGBUS;
    info.si_code = BUS_MCEERR_AO;
    info.si_addr = const_cast<void *>(address);
    ::syscall(SYS_rt_sigqueueinfo, ::getpid(), SIGBUS, &info);
}

TEST_F(ForeignBusError, AMemoryFailureNoAccessWaitsOnStillEndsTheProcess)
{
    loadSomething();
    EXPECT_EXIT(queueMemoryFailure(m_list.Get(0).data()), endedByTheBusError, "");
}

int g_foreignSignals = 0;

void countForeignSignal(int)
{
    ++g_foreignSignals;
}

// A handler installed before the watch gets every bus error that is not the watch's, and the
// watch stays in force behind it: a page cut away afterwards still reads as zeros.
TEST(ForeignBusErrors, GoToTheHandlerBeforeAndTheWatchStays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction counting
            {
            };
            counting.sa_handler = countForeignSignal;
            sigemptyset(&counting.sa_mask);
            ::sigaction(SIGBUS, &counting, nullptr);
            test::TempDir dir;
            const std::string path = dir.file("liste.txt");
            test::writeFile(path, chosenText());
            TLineList list;
            list.LoadFromFile(path);
            const std::string_view last = list.Get(list.Count() - 1);
            queueMemoryFailure(last.data());
            ::raise(SIGBUS);
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0 || ::ftruncate(fd, 0) != 0) {
                std::exit(3);
            }
            const char first = *static_cast<volatile const char *>(last.data());
            bool seen = false;
            try {
                list.checkUnchanged();
            } catch (const OpenError &) {
                seen = true;
            }
            std::exit(g_foreignSignals == 2 && first == '\0' && seen ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ForeignBusError, AFaultInAnotherMappingStillEndsTheProcess)
{
    loadSomething();
    const std::string other = m_dir.file("fremd.bin");
    test::writeFile(other, std::string(std::size_t{1} << 16, 'x'));
    EXPECT_EXIT(
        {
            const int fd = ::open(other.c_str(), O_RDONLY);
            auto *bytes = static_cast<volatile const char *>(
                ::mmap(nullptr, std::size_t{1} << 16, PROT_READ, MAP_PRIVATE, fd, 0));
            if (::ftruncate(::open(other.c_str(), O_WRONLY), 0) == 0) {
                (void)bytes[std::size_t{1} << 15];
            }
            std::exit(0);
        },
        endedByTheBusError, "");
}

} // namespace
} // namespace korvani
