// A test program for the watchdog itself: one test that passes, then one that waits for good.
// ctest (tests/support/CMakeLists.txt) and, under Wine, tests/support/watchdog-test.sh run it,
// with a short limit.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

TEST(Probe, passes)
{
    EXPECT_EQ(1 + 1, 2);
}

TEST(Probe, hangs)
{
    // Nobody ever notifies: only the watchdog ends this.
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait(lock, [] { return false; });
}

} // namespace
