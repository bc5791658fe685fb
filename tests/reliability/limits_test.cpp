// korvani-bench running out of room: a disk that fills up during the save, and memory that runs
// out during the load. Both through the real file layer and the real allocator, in a child that
// carries the limit, so that the test itself is never short of anything.

#include "support/childprocess.h"
#include "support/samplefile.h"
#include "support/testfiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

namespace fs = std::filesystem;

constexpr const char *kSearchText = "muster";

template <class Case> std::string nameOf(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

// Line i of a file of short lines ended by a lone LF, with some lines to delete: the output, with
// CR LF, is half as large again as the kept lines were.
SampleLine shortLine(int i)
{
    if (i % 50 == 7) {
        return {"ein Muster", "\n", true};
    }
    return {std::string(1, static_cast<char>('a' + i % 26)), "\n", false};
}

// ---- A small disk ----

// A tmpfs of its own, mounted in a mount namespace of this process alone, so that no other
// process ever sees it and it vanishes with the process at the latest.
class SmallDisk
{
public:
    /// Why no small disk can be had here, or nothing when one can.
    static std::optional<std::string> unavailable()
    {
        static const std::optional<std::string> reason = enterPrivateNamespace();
        return reason;
    }

    SmallDisk(const std::string &mountPoint, std::size_t bytes) : m_mountPoint(mountPoint)
    {
        fs::create_directory(mountPoint);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("korvani-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
        }
    }
    ~SmallDisk() { ::umount2(m_mountPoint.c_str(), MNT_DETACH); }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

private:
    static std::optional<std::string> enterPrivateNamespace()
    {
        if (::geteuid() != 0) {
            return "not running as root";
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("making mounts private: ") + std::strerror(errno);
        }
        return std::nullopt;
    }

    std::string m_mountPoint;
};

enum class Filling {
    SmallDisk,     // a tmpfs too small for the output: ENOSPC
    FileSizeLimit, // RLIMIT_FSIZE in the child, SIGXFSZ at its default: EFBIG, or death by the
                   // signal unless the program ignores it
};

struct DiskFullCase
{
    const char *name;
    Filling filling;
    bool outputExisted; // an earlier output stood at the name, larger than the limit
};

// Test listings show each case's name rather than its bytes.
void PrintTo(const DiskFullCase &param, std::ostream *out)
{
    *out << param.name;
}

class DiskFull : public testing::TestWithParam<DiskFullCase>
{
};

TEST_P(DiskFull, EndsNotSavedKeepingTheEarlierOutput)
{
    constexpr std::size_t kDiskBytes = 256 * 1024;
    constexpr rlim_t kFileSizeLimit = 10000;
    const DiskFullCase &param = GetParam();
    TempDir dir;
    std::optional<SmallDisk> disk;
    std::string folder = dir.path().string();
    ChildLimits limits;
    if (param.filling == Filling::SmallDisk) {
        if (const auto reason = SmallDisk::unavailable()) {
            GTEST_SKIP() << "no tmpfs can be mounted (" << *reason
                         << "); the file-size limit stands in";
        }
        folder = dir.file("disk");
        disk.emplace(folder, kDiskBytes);
    } else {
        limits.fileSize = kFileSizeLimit;
    }
    const std::string chosen = folder + "/liste.txt";
    const std::string output = chosen + "2";
    const Sample sample = sampleOfLines(60000, shortLine);
    writeFile(chosen, sample.input);
    if (param.outputExisted) {
        writeFile(output, std::string(20000, 'Z'));
    }
    // The fault must be real: the output cannot fit.
    ASSERT_GT(sample.expected.size(), param.filling == Filling::SmallDisk
                                          ? kDiskBytes - sample.input.size()
                                          : std::size_t{kFileSizeLimit});

    const ChildResult result = runBench(kSearchText, chosen, limits);

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitNotSaved) << result.describe();
    EXPECT_EQ(result.standardError, notSavedLine(chosen));
    EXPECT_EQ(readFile(chosen), sample.input);
    std::vector<std::string> left{"liste.txt"};
    if (param.outputExisted) {
        EXPECT_EQ(readFile(output), std::string(20000, 'Z'));
        left.push_back("liste.txt2");
    }
    EXPECT_EQ(namesIn(folder), left) << "a cut-off output must never stand anywhere";
}

const DiskFullCase kDiskFullCases[] = {
    {"SmallDisk", Filling::SmallDisk, false},
    {"SmallDiskOverAnEarlierOutput", Filling::SmallDisk, true},
    {"FileSizeLimit", Filling::FileSizeLimit, false},
    {"FileSizeLimitOverAnEarlierOutput", Filling::FileSizeLimit, true},
};

INSTANTIATE_TEST_SUITE_P(Reliability, DiskFull, testing::ValuesIn(kDiskFullCases),
                         nameOf<DiskFullCase>);

// ---- Memory running out ----

constexpr std::size_t kMemoryLimitMiB = 256;

// Under AddressSanitizer an address-space limit stops the child before main (the shadow memory
// alone is terabytes of it), so the sanitizer's own allocation limit stands in there: past it
// malloc returns null, as it does when the address space runs out. The sanitizer notes each such
// refusal; its reports go to files in \p folder, so that standard error holds only the message.
ChildLimits memoryLimit(const fs::path &folder)
{
    ChildLimits limits;
#if defined(KORVANI_SANITIZED)
    const char *inherited = std::getenv("ASAN_OPTIONS");
    limits.environment.push_back(
        std::string("ASAN_OPTIONS=") + (inherited ? inherited : "") +
        ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(kMemoryLimitMiB) +
        ":log_path=" + (folder / "sanitizer").string());
#else
    (void)folder;
    limits.addressSpace = rlim_t{kMemoryLimitMiB} << 20;
#endif
    return limits;
}

// Whatever the sanitizer reported in \p folder besides refused allocations.
std::string unexpectedSanitizerReports(const fs::path &folder)
{
    std::string unexpected;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("sanitizer", 0) != 0) {
            continue;
        }
        std::istringstream report(readFile(entry.path().string()));
        for (std::string line; std::getline(report, line);) {
            if (line.find("WARNING: AddressSanitizer failed to allocate") == std::string::npos) {
                unexpected += line + "\n";
            }
        }
    }
    return unexpected;
}

// True when the file at \p path holds exactly \p size bytes, each of them \p byte.
bool holdsOnly(const std::string &path, char byte, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> expected(std::size_t{1} << 20, byte);
    std::vector<char> chunk(expected.size());
    std::size_t total = 0;
    bool same = true;
    for (ssize_t got; same && (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
        total += static_cast<std::size_t>(got);
        same = std::memcmp(chunk.data(), expected.data(), static_cast<std::size_t>(got)) == 0;
    }
    ::close(fd);
    return same && total == size;
}

struct MemoryCase
{
    const char *name;
    char byte; // the file is this byte, repeated
    std::size_t size;
    bool hole; // made as a hole, costing no disk
};

void PrintTo(const MemoryCase &param, std::ostream *out)
{
    *out << param.name;
}

class MemoryRunsOut : public testing::TestWithParam<MemoryCase>
{
};

TEST_P(MemoryRunsOut, EndsNotFoundWithoutCrashOrOutput)
{
    const MemoryCase &param = GetParam();
    TempDir dir;
    const std::string chosen = dir.file("gross.txt");
    if (param.hole) {
        writeFile(chosen, "");
        fs::resize_file(chosen, param.size);
    } else {
        writeFile(chosen, std::string(param.size, param.byte));
    }

    const ChildResult result = runBench(kSearchText, chosen, memoryLimit(dir.path()));

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitNotFound) << result.describe();
    EXPECT_EQ(result.standardError, notFoundLine(chosen));
    EXPECT_EQ(unexpectedSanitizerReports(dir.path()), "");
    EXPECT_FALSE(exists(chosen + "2"));
    EXPECT_TRUE(holdsOnly(chosen, param.byte, param.size));
}

const MemoryCase kMemoryCases[] = {
#if !defined(KORVANI_SANITIZED)
    // One line of a GiB of NUL bytes: past the address-space limit, mapped or read. Under the
    // sanitizers only allocations are limited, and a mapped file takes none: the run completes.
    {"BufferLargerThanTheLimit", '\0', std::size_t{1} << 30, true},
#endif
    // 64 Mi empty lines: the file fits, the 64 Mi entries that index its lines (512 MiB) do not.
    {"LinesNeedMoreThanTheLimit", '\n', std::size_t{64} << 20, false},
};

INSTANTIATE_TEST_SUITE_P(Reliability, MemoryRunsOut, testing::ValuesIn(kMemoryCases),
                         nameOf<MemoryCase>);

// ---- The limits alone stop nothing ----

struct LimitCase
{
    const char *name;
    std::function<ChildLimits(const fs::path &scratch)> limits;
};

void PrintTo(const LimitCase &param, std::ostream *out)
{
    *out << param.name;
}

class WithinTheLimit : public testing::TestWithParam<LimitCase>
{
};

// The same limits with a file that fits them: the run completes, so the faults above come from
// running out, not from the limits as such.
TEST_P(WithinTheLimit, TheRunCompletes)
{
    TempDir dir;
    const std::string chosen = dir.file("liste.txt");
    const Sample sample = sampleOfLines(2000, shortLine);
    writeFile(chosen, sample.input);

    const ChildResult result = runBench(kSearchText, chosen, GetParam().limits(dir.path()));

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(readFile(chosen + "2"), sample.expected);
}

const LimitCase kLimitCases[] = {
    {"FileSizeLimit",
     [](const fs::path &) {
         ChildLimits limits;
         limits.fileSize = 10000;
         return limits;
     }},
    {"MemoryLimit", memoryLimit},
};

INSTANTIATE_TEST_SUITE_P(Reliability, WithinTheLimit, testing::ValuesIn(kLimitCases),
                         nameOf<LimitCase>);

// The small disk takes a file that fits it.
TEST(SmallDiskWithRoom, TheRunCompletes)
{
    if (const auto reason = SmallDisk::unavailable()) {
        GTEST_SKIP() << "no tmpfs can be mounted (" << *reason << ")";
    }
    TempDir dir;
    const SmallDisk disk(dir.file("disk"), 256 * 1024);
    const std::string chosen = dir.file("disk/liste.txt");
    const Sample sample = sampleOfLines(2000, shortLine);
    writeFile(chosen, sample.input);

    const ChildResult result = runBench(kSearchText, chosen);

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
    EXPECT_EQ(readFile(chosen + "2"), sample.expected);
}

} // namespace
} // namespace korvani::test
