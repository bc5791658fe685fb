// A power cut right after a completed run. The file system lies in an image file on a buffered
// loop device, so the image holds exactly what the file system has sent to its device: a copy of
// it, taken once the run has ended and another program has flushed a file of its own there (as
// the next program to save anything does), is the disk as a power cut would leave it. Mounted,
// its journal replayed as at the next start, the output's name must hold the earlier output or
// the complete new one, never a cut-off or empty file: "Fertig." means the output is on the disk.

#include "support/childprocess.h"
#include "support/samplefile.h"
#include "support/scratchdisk.h"
#include "support/testfiles.h"

#include <memory>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

constexpr const char *kSearchText = "muster";
constexpr const char *kCopy = "/bin/cp";

struct PowerCutCase
{
    const char *name;
    int lines;          // of the chosen file
    bool outputExisted; // an earlier output stood at the name, flushed long before the run
};

void PrintTo(const PowerCutCase &param, std::ostream *out)
{
    *out << param.name;
}

using PowerCutParam = std::tuple<DiskKind, PowerCutCase>;

SampleLine mediumLine(int i)
{
    if (i % 50 == 7) {
        return {"ein Muster " + std::to_string(i), "\n", true};
    }
    return {"Zeile " + std::to_string(i) + " mit etwas Text dahinter", "\n", false};
}

class PowerCut : public testing::TestWithParam<PowerCutParam>
{
};

TEST_P(PowerCut, LeavesTheEarlierOrTheNewOutput)
{
    const auto &[kind, param] = GetParam();
    requireDisk(kind);
    requireTools({kCopy});
    TempDir dir;
    std::optional<ScratchDisk> disk(std::in_place, kind, dir.file("disk"),
                                    std::uint64_t{400} << 20);
    const std::string folder = disk->root() + "/ordner";
    makeFolder(folder);
    const std::string chosen = folder + "/liste.txt";
    const Sample sample = sampleOfLines(param.lines, mediumLine);
    writeAndFlush(chosen, sample.input);
    const std::string earlier =
        param.outputExisted ? std::string(sample.expected.size() / 3, 'E') : std::string();
    if (param.outputExisted) {
        writeAndFlush(chosen + "2", earlier);
    }
    // Everything so far is on the disk, as it would be long after it was written.
    freeBytes(disk->root());

    const ChildResult result = runBench(kSearchText, chosen, memoryCeiling());
    ASSERT_TRUE(result.exited) << result.describe();
    ASSERT_EQ(result.exitCode, kExitCompleted) << result.describe();

    writeAndFlush(disk->root() + "/anderes", "eine andere Datei\n");
    const std::string copy = dir.file("kopie.img");
    const ChildResult copied = runChild({kCopy, "--sparse=always", disk->image(), copy});
    ASSERT_TRUE(copied.exited && copied.exitCode == 0) << copied.describe();
    disk.reset();
    const std::unique_ptr<ScratchDisk> afterTheCut =
        ScratchDisk::mountImage(kind, copy, dir.file("nach"));

    const std::string output = afterTheCut->root() + "/ordner/liste.txt2";
    ASSERT_TRUE(exists(afterTheCut->root() + "/anderes")) << "the flush of the other file";
    if (!param.outputExisted && !exists(output)) {
        return; // no output at all is as good as none before
    }
    const std::string left = readFile(output);
    EXPECT_TRUE(left == sample.expected || (param.outputExisted && left == earlier))
        << "the name holds " << left.size() << " bytes; the new output has "
        << sample.expected.size() << ", the earlier one " << earlier.size()
        << (left.find_first_not_of('\0') == std::string::npos && !left.empty() ? ", all zeros"
                                                                               : "");
}

const PowerCutCase kPowerCutCases[] = {
    {"OneMegabyteOverAnEarlierOutput", 30000, true},
    {"SixtyMegabytesOverAnEarlierOutput", 1800000, true},
    {"OneMegabyteWithoutAnEarlierOutput", 30000, false},
};

INSTANTIATE_TEST_SUITE_P(PowerCuts, PowerCut,
                         testing::Combine(testing::Values(DiskKind::Ext4, DiskKind::Xfs),
                                          testing::ValuesIn(kPowerCutCases)),
                         [](const testing::TestParamInfo<PowerCutParam> &row) {
                             return std::string(nameOf(std::get<0>(row.param))) + "_" +
                                    std::get<1>(row.param).name;
                         });

} // namespace
} // namespace korvani::test
