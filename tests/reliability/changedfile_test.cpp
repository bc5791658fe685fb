// korvani-bench with a chosen file that another program changes once it is loaded: the run stops
// itself right after the load, this process changes the file as a program that ignores locks
// would (cutting it as log rotation does, appending, overwriting), and the run goes on. Every
// change must end in the not-found message with no output and no crash, whatever becomes of the
// mapped pages; and a SIGBUS that is not about those pages must still end the process.

#include "childprocess.h"
#include "testfiles.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

constexpr const char *kSearchText = "muster";

// Enough lines for the run to search them all ahead on several threads, and more pages than a
// cut leaves.
struct Sample
{
    std::string input;
    std::string expected;
};

Sample sampleOfLines(int lines)
{
    Sample sample;
    for (int i = 0; i < lines; ++i) {
        const std::string line = (i % 9 == 4 ? "ein MUSTER " : "Zeile ") + std::to_string(i);
        sample.input += line + (i % 2 ? "\r\n" : "\n");
        if (i % 9 != 4) {
            sample.expected += line + "\r\n";
        }
    }
    return sample;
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
    writeChosen(chosen, sampleOfLines(300000).input);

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

// The same stop with nothing changed: the stop itself takes nothing from the run.
TEST(UnchangedAfterTheLoad, TheRunCompletes)
{
    TempDir dir;
    const std::string chosen = dir.file("liste.txt");
    const Sample sample = sampleOfLines(300000);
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
    writeChosen(chosen, sampleOfLines(1000).input);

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
