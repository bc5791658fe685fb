#include "removal/fileio.h"
#include "removal/unix/posixcalls.h"
#include "removal/writeback.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using Range = std::pair<std::int64_t, std::int64_t>;

// The write-back calls the file gets, held in the first one until the test lets it go: a device
// whose queue is full.
struct Disk
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Range> ranges;
    bool holdFirst = false;
    bool firstHeld = false;
    bool released = false;
};
Disk *g_disk = nullptr;

int recordedWriteBack(int, off_t offset, off_t size, unsigned int)
{
    std::unique_lock<std::mutex> lock(g_disk->mutex);
    g_disk->ranges.emplace_back(offset, size);
    if (g_disk->holdFirst && g_disk->ranges.size() == 1) {
        g_disk->firstHeld = true;
        g_disk->changed.notify_all();
        // A deadline, so that a fault here fails the test instead of hanging it.
        g_disk->changed.wait_for(lock, std::chrono::seconds(10), [] { return g_disk->released; });
    }
    return 0;
}

class WriteBackThread : public testing::Test
{
protected:
    void SetUp() override
    {
        g_disk = &m_disk;
        posix::systemCalls().syncFileRange = recordedWriteBack;
        m_file.emplace(fileio::File::createForSave(m_dir.file("out"), {}, {}, 0));
    }
    void TearDown() override { g_disk = nullptr; }

    Disk m_disk;
    test::ScopedCalls<posix::SystemCalls> m_calls{posix::systemCalls()};
    test::TempDir m_dir;
    std::optional<fileio::File> m_file;
};

// Each request goes on from where the one before ended, in one call of its own; one that does not
// reach beyond it asks for nothing; and all are passed on by the time the thread is gone.
TEST_F(WriteBackThread, PassesOnEachRequestInOrderFromTheEndOfTheOneBefore)
{
    {
        detail::WriteBack writeBack(*m_file);
        for (std::uint64_t end : {10, 5, 30, 30, 45, 100}) {
            writeBack.request(end);
        }
    }
    const std::vector<Range> expected = {{0, 10}, {10, 20}, {30, 15}, {45, 55}};
    EXPECT_EQ(m_disk.ranges, expected);
}

// The writer goes on while the disk takes its time over a write-back: the stall this thread is
// there to keep from the save.
TEST_F(WriteBackThread, ARequestReturnsWhileTheDiskHoldsTheOneBefore)
{
    m_disk.holdFirst = true;
    {
        detail::WriteBack writeBack(*m_file);
        writeBack.request(1 << 20);
        {
            std::unique_lock<std::mutex> lock(m_disk.mutex);
            ASSERT_TRUE(m_disk.changed.wait_for(lock, std::chrono::seconds(10),
                                                [&] { return m_disk.firstHeld; }));
        }
        writeBack.request(2 << 20);
        writeBack.request(3 << 20);
        {
            const std::lock_guard<std::mutex> lock(m_disk.mutex);
            EXPECT_FALSE(m_disk.released);
            EXPECT_EQ(m_disk.ranges.size(), 1U);
            m_disk.released = true;
        }
        m_disk.changed.notify_all();
    }
    const std::vector<Range> expected = {{0, 1 << 20}, {1 << 20, 1 << 20}, {2 << 20, 1 << 20}};
    EXPECT_EQ(m_disk.ranges, expected);
}

} // namespace
} // namespace korvani
