// korvani-bench with a chosen file that another program changes once it is loaded: the run stops
// itself right after the load, this process changes the file as a program that ignores locks
// would (cutting it as log rotation does, appending, overwriting), and the run goes on. Every
// change must end in the not-found message with no output and no crash, whatever becomes of the
// mapped pages; and a SIGBUS that is not about those pages must still end the process.

#include "support/childprocess.h"
#include "support/samplefile.h"
#include "support/testfiles.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

constexpr const char *kSearchText = "muster";

// Line i of a file with enough lines for the run to search them all ahead on several threads, and
// more pages than a cut leaves.
SampleLine numberedLine(int i)
{
    const bool deleted = i % 9 == 4;
    return {(deleted ? "ein MUSTER " : "Zeile ") + std::to_string(i), i % 2 ? "\r\n" : "\n",
            deleted};
}

// The chosen file, with times long past, so that a write of the same size shows in its
// modification time however coarse the clock.
void writeChosen(const std::string &path, const std::string &bytes)
{
    writeFile(path, bytes);
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

struct Change
{
    const char *name;
    void (*apply)(const std::string &path);
};

void PrintTo(const Change &change, std::ostream *out)
{
    *out << change.name;
}

std::string nameOf(const testing::TestParamInfo<Change> &info)
{
    return info.param.name;
}

const Change kChanges[] = {
    {"CutToHalf",
     [](const std::string &path) {
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
     }},
    {"CutToNothing", [](const std::string &path) { std::filesystem::resize_file(path, 0); }},
    {"Appended",
     [](const std::string &path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::write(fd, "ein Muster mehr\n", 16), 16);
         ::close(fd);
     }},
    {"OverwrittenInPlace",
     [](const std::string &path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, "MUSTER", 6, 0), 6);
         ::close(fd);
     }},
};

class ChangedAfterTheLoad : public testing::TestWithParam<Change>
{
};

TEST_P(ChangedAfterTheLoad, EndsNotFoundWithoutOutput)
{
    TempDir dir;
    const std::string chosen = dir.file("liste.txt");
    writeChosen(chosen, sampleOfLines(300000, numberedLine).input);

    ChildLimits limits = memoryCeiling();
    limits.environment.push_back("KORVANI_BENCH_STOP_AFTER_LOAD=1");
    int stops = 0;
    limits.whenStopped = [&](pid_t) {
        ++stops;
        GetParam().apply(chosen);
    };
    const ChildResult result = runBench(kSearchText, chosen, limits);

    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitNotFound) << result.describe();
    EXPECT_EQ(result.standardError, notFoundLine(chosen));
    EXPECT_FALSE(exists(chosen + "2"));
}

INSTANTIATE_TEST_SUITE_P(Reliability, ChangedAfterTheLoad, testing::ValuesIn(kChanges), nameOf);

// Another program writes \p with over the first \p find in the file, through a shared mapping of
// its own, on tmpfs, where that changes neither of the file's times.
void writeThroughASharedMapping(const std::string &path, std::string_view find,
                                std::string_view with)
{
    struct stat before
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto size = static_cast<std::size_t>(before.st_size);
    void *mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    char *at = static_cast<char *>(::memmem(mapped, size, find.data(), find.size()));
    ASSERT_NE(at, nullptr);
    std::memcpy(at, with.data(), with.size());
    ::munmap(mapped, size);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "the times show the change";
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the times show the change";
    ASSERT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "the times show the change";
}

// A kept line comes to hold the search text, and only the bytes tell.
TEST(ChangedAfterTheLoad, ThroughASharedMappingOnTmpfsEndsNotFoundWithoutOutput)
{
    TempDir dir("/dev/shm");
    const std::string chosen = dir.file("liste.txt");
    writeChosen(chosen, sampleOfLines(300000, numberedLine).input);

    ChildLimits limits = memoryCeiling();
    limits.environment.push_back("KORVANI_BENCH_STOP_AFTER_LOAD=1");
    limits.whenStopped = [&](pid_t) { writeThroughASharedMapping(chosen, "Zeile 6\n", "MUSTER"); };
    const ChildResult result = runBench(kSearchText, chosen, limits);

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitNotFound) << result.describe();
    EXPECT_EQ(result.standardError, notFoundLine(chosen));
    EXPECT_FALSE(exists(chosen + "2"));
}

// The save has checked the file and begins to write when the change comes: the first line, longer
// than a block of the save's copy, is written straight from the mapping, and what it wrote must
// be checked against the seal as any copied block is.
TEST(ChangedDuringTheSave, ALongLineThroughASharedMappingOnTmpfsEndsNotSavedWithoutOutput)
{
    TempDir dir("/dev/shm");
    const std::string chosen = dir.file("liste.txt");
    std::string input = "lang " + std::string(std::size_t{3} << 20, '.') + " Ende\n";
    input += sampleOfLines(1000, numberedLine).input;
    writeChosen(chosen, input);

    ChildLimits limits = memoryCeiling();
    limits.environment.push_back("KORVANI_BENCH_STOP_AT_WRITE=1");
    int stops = 0;
    limits.whenStopped = [&](pid_t) {
        ++stops;
        writeThroughASharedMapping(chosen, " Ende", " ENDE");
    };
    const ChildResult result = runBench(kSearchText, chosen, limits);

    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitNotSaved) << result.describe();
    EXPECT_EQ(result.standardError, notSavedLine(chosen));
    EXPECT_FALSE(exists(chosen + "2"));
}

// The same stop with nothing changed: the stop itself takes nothing from the run.
TEST(UnchangedAfterTheLoad, TheRunCompletes)
{
    TempDir dir;
    const std::string chosen = dir.file("liste.txt");
    const Sample sample = sampleOfLines(300000, numberedLine);
    writeChosen(chosen, sample.input);

    ChildLimits limits = memoryCeiling();
    limits.environment.push_back("KORVANI_BENCH_STOP_AFTER_LOAD=1");
    int stops = 0;
    limits.whenStopped = [&](pid_t) { ++stops; };
    const ChildResult result = runBench(kSearchText, chosen, limits);

    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(readFile(chosen + "2"), sample.expected);
}

// A SIGBUS sent by another program is no lost page: it ends the run as it would any program.
TEST(ForeignBusError, ASentSignalEndsTheRun)
{
    TempDir dir;
    const std::string chosen = dir.file("liste.txt");
    writeChosen(chosen, sampleOfLines(1000, numberedLine).input);

    ChildLimits limits = memoryCeiling();
    limits.environment.push_back("KORVANI_BENCH_STOP_AFTER_LOAD=1");
#if defined(KORVANI_SANITIZED)
    // The sanitizer would take the signal for a crash of its own and exit with a report.
    for (std::string &entry : limits.environment) {
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            entry += ":handle_sigbus=0";
        }
    }
#endif
    limits.whenStopped = [](pid_t child) { ::kill(child, SIGBUS); };
    const ChildResult result = runBench(kSearchText, chosen, limits);

    EXPECT_FALSE(result.exited) << result.describe();
    EXPECT_EQ(result.signal, SIGBUS) << result.describe();
    EXPECT_FALSE(exists(chosen + "2"));
}

} // namespace
} // namespace korvani::test

namespace korvani::test {
namespace {

// The toggling writer: another process that ignores the locks and rewrites the same bytes of
// the chosen file over and over, all line breaks one moment and none the next, keeping its size,
// while runs go on. Mapped, every pass over the bytes may see another version. No run may crash
// or overrun its memory (the sanitizers watch the same test), and every run ends in one of its
// outcomes. A change undone before the next look at the bytes cannot be seen by any reader, so a
// completed run may hold lines cut from one version and filled from the other; but never a line
// that holds the search text, which stands only outside the toggled bytes.
class TogglingWriter
{
public:
    /// Toggles \p size bytes at \p offset with pwrite, or through a shared mapping of its own
    /// when \p mapped is set, which changes no time of the file on tmpfs.
    TogglingWriter(const std::string &path, off_t offset, std::size_t size, bool mapped)
        : m_child(::fork())
    {
        if (m_child < 0) {
            throw std::runtime_error("fork failed");
        }
        if (m_child != 0) {
            return;
        }
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0) {
            ::_exit(1);
        }
        char *shared = nullptr;
        if (mapped) {
            void *at = ::mmap(nullptr, static_cast<std::size_t>(offset) + size,
                              PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (at == MAP_FAILED) {
                ::_exit(1);
            }
            shared = static_cast<char *>(at) + offset;
        }
        const std::string breaks(size, '\n');
        const std::string none(size, 'x');
        for (bool toggle = false;; toggle = !toggle) {
            const std::string &bytes = toggle ? breaks : none;
            if (shared != nullptr) {
                std::memcpy(shared, bytes.data(), size);
            } else if (::pwrite(fd, bytes.data(), size, offset) != static_cast<ssize_t>(size)) {
                ::_exit(1);
            }
            ::usleep(3000);
        }
    }
    ~TogglingWriter()
    {
        ::kill(m_child, SIGKILL);
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    TogglingWriter(const TogglingWriter &) = delete;
    TogglingWriter &operator=(const TogglingWriter &) = delete;

private:
    pid_t m_child;
};

// True when some line of \p output holds the search text, in any case.
bool holdsTheSearchText(const std::string &output)
{
    std::string upper = output;
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 0x20);
        }
    }
    return upper.find("MUSTER") != std::string::npos;
}

class ToggledWhileRunning : public testing::TestWithParam<bool>
{
};

TEST_P(ToggledWhileRunning, NoRunCrashesAndEachEndsInAnOutcome)
{
    // tmpfs, where a write through a mapping leaves the file's times as they were.
    TempDir dir(GetParam() ? "/dev/shm" : "");
    const std::string chosen = dir.file("liste.txt");
    std::string input = sampleOfLines(1'500'000, numberedLine).input;
    constexpr std::size_t kRegion = std::size_t{2} << 20;
    const off_t offset = static_cast<off_t>(input.size() / 2);
    input.replace(static_cast<std::size_t>(offset), kRegion, kRegion, 'x');
    writeFile(chosen, input);

    TogglingWriter writer(chosen, offset, kRegion, GetParam());
    for (int run = 0; run < 12; ++run) {
        const ChildResult result = runBench(kSearchText, chosen, memoryCeiling());
        ASSERT_TRUE(result.exited) << "run " << run << ": " << result.describe();
        const bool known =
            result.exitCode == kExitCompleted ||
            (result.exitCode == kExitNotFound && result.standardError == notFoundLine(chosen)) ||
            (result.exitCode == kExitNotSaved && result.standardError == notSavedLine(chosen));
        EXPECT_TRUE(known) << "run " << run << ": " << result.describe();
        if (result.exitCode == kExitCompleted) {
            EXPECT_FALSE(holdsTheSearchText(readFile(chosen + "2"))) << "run " << run;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, ToggledWhileRunning, testing::Bool(), [](const auto &row) {
    return std::string(row.param ? "ThroughASharedMappingOnTmpfs" : "WithWrites");
});

} // namespace
} // namespace korvani::test
