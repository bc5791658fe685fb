// A file larger than the memory the run may allocate: korvani-bench with its data limit
// (RLIMIT_DATA) at half the file's size must complete with the same output as without a limit,
// as the file is mapped, not copied. The sanitizers reserve their shadow memory as private
// writable memory, which no such limit lets them start with, so this runs in plain builds only.

#include "support/childprocess.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

#if !defined(KORVANI_SANITIZED)

TEST(DataLimit, HalfTheFilesSizeIsEnoughForTheRun)
{
    TempDir dir;
    const std::string chosen = dir.file("gross.txt");
    std::string input;
    std::string expected;
    // Long lines, so that the line table stays small beside the threads' stacks, which count
    // against the limit too.
    const std::string filler(400, '.');
    for (int i = 0; input.size() < (std::size_t{128} << 20); ++i) {
        std::string line = "Zeile " + std::to_string(i) + filler;
        if (i % 200 == 3) {
            line += " und einem Muster";
        } else {
            expected += line + "\r\n";
        }
        input += line + '\n';
    }
    writeFile(chosen, input);

    ChildLimits limits;
    limits.dataSize = input.size() / 2;
    const ChildResult result = runBench("muster", chosen, limits);

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(readFile(chosen + "2") == expected);
}

#endif

} // namespace
} // namespace korvani::test
