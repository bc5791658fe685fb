// korvani-bench killed with SIGKILL in the middle of a save, as a crash, a power cut or the
// system's offer to end a window that does not answer would stop it: before its first write, in
// the middle, at its last write, and just before the new output takes the output's name. Wherever
// it dies, the output name holds the earlier output byte for byte, and nothing is left beside it
// but, from the last moment only, the complete new output under a name that says what it is.

#include "support/childprocess.h"
#include "support/testfiles.h"

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

constexpr const char *kSearchText = "muster";

// Lines for exactly twelve of the save's 2 MiB blocks (none holds less than 2 MiB less a line,
// and the output is 23.5 MiB); every fifth one holds the search text.
struct Sample
{
    std::string input;
    std::string expected;
};

Sample sample()
{
    Sample sample;
    for (int i = 0; sample.expected.size() < (std::size_t{47} << 19); ++i) {
        const std::string line = (i % 5 == 0 ? "Muster " : "Zeile ") + std::to_string(i) +
                                 std::string(static_cast<std::size_t>(i % 61), '.');
        sample.input += line + "\n";
        if (i % 5 != 0) {
            sample.expected += line + "\r\n";
        }
    }
    return sample;
}

struct KillPoint
{
    const char *name;
    const char *stop; // NAME=VALUE for the bench
    bool newOutputMayStay;
};

void PrintTo(const KillPoint &point, std::ostream *out)
{
    *out << point.name;
}

class KilledSave : public testing::TestWithParam<std::tuple<KillPoint, bool>>
{
protected:
    // Runs the bench, kills it where it stops itself, and returns what is left in the folder
    // besides the chosen file and the earlier output.
    std::vector<std::string> killAt(const KillPoint &point, bool earlierOutput)
    {
        if (earlierOutput) {
            writeFile(m_output, m_earlier);
        }
        ChildLimits limits;
        limits.environment.push_back(point.stop);
        bool killed = false;
        limits.whenStopped = [&](pid_t child) {
            killed = true;
            ::kill(child, SIGKILL);
        };
        limits.timeout = std::chrono::seconds(30);
        const ChildResult result = runBench(kSearchText, m_chosen, limits);
        EXPECT_TRUE(killed) << result.describe();
        EXPECT_EQ(result.signal, SIGKILL) << result.describe();
        EXPECT_EQ(readFile(m_chosen), m_sample.input);
        if (earlierOutput) {
            EXPECT_TRUE(readFile(m_output) == m_earlier) << "the earlier output was changed";
        } else {
            EXPECT_FALSE(exists(m_output)) << "something stands at the output name";
        }
        std::vector<std::string> left;
        for (const std::string &name : namesIn(m_dir.folder())) {
            if (name != "liste.txt" && name != "liste.txt2") {
                left.push_back(name);
            }
        }
        return left;
    }

    TempDir m_dir;
    const std::string m_chosen = m_dir.file("liste.txt");
    const std::string m_output = m_chosen + "2";
    const std::string m_earlier = std::string(std::size_t{3} << 20, 'E') + "\r\n";
    const Sample m_sample = [this] {
        Sample s = sample();
        writeFile(m_chosen, s.input);
        return s;
    }();
};

TEST_P(KilledSave, LeavesTheEarlierOutputAndNoCutOffFile)
{
    const auto &[point, earlierOutput] = GetParam();
    const std::vector<std::string> left = killAt(point, earlierOutput);
    if (!point.newOutputMayStay) {
        EXPECT_TRUE(left.empty()) << left.front();
        return;
    }
    // Killed between naming the complete new output and renaming it: it may stay, whole.
    ASSERT_LE(left.size(), 1u);
    if (!left.empty()) {
        EXPECT_EQ(left[0].rfind("liste.txt2.korvani-", 0), 0u) << left[0];
        EXPECT_TRUE(left[0].ends_with(".part")) << left[0];
        EXPECT_TRUE(readFile(m_dir.file(left[0])) == m_sample.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, KilledSave,
    testing::Combine(
        testing::Values(KillPoint{"AtTheFirstWrite", "KORVANI_BENCH_STOP_AT_WRITE=1", false},
                        KillPoint{"InTheMiddle", "KORVANI_BENCH_STOP_AT_WRITE=6", false},
                        KillPoint{"AtTheLastWrite", "KORVANI_BENCH_STOP_AT_WRITE=12", false},
                        KillPoint{"BeforeTheRename", "KORVANI_BENCH_STOP_AT_RENAME=1", true}),
        testing::Bool()),
    [](const auto &row) {
        return std::string(std::get<0>(row.param).name) +
               (std::get<1>(row.param) ? "_OverAnEarlierOutput" : "_WithoutOne");
    });

// The stops must stand where their names say: the save makes exactly twelve writes.
TEST(KilledSave, TheSampleTakesTwelveWrites)
{
    TempDir dir;
    const std::string chosen = dir.file("liste.txt");
    const Sample s = sample();
    writeFile(chosen, s.input);
    for (const auto &[stop, stops] : {std::pair{"KORVANI_BENCH_STOP_AT_WRITE=12", true},
                                      {"KORVANI_BENCH_STOP_AT_WRITE=13", false}}) {
        ChildLimits limits;
        limits.environment.push_back(stop);
        bool stopped = false;
        limits.whenStopped = [&](pid_t) { stopped = true; };
        const ChildResult result = runBench(kSearchText, chosen, limits);
        EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
        EXPECT_EQ(stopped, stops) << stop;
        EXPECT_TRUE(readFile(chosen + "2") == s.expected);
    }
}

} // namespace
} // namespace korvani::test
