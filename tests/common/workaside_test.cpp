/*
 * Hands runAside three callbacks, the work, the wake and the wait, which note in a shared record
 * which thread they ran on, how often and in what order. The work blocks on a gate that the third
 * wait opens, so a caller that never waits shows up as a gate that timed out. The tests read the
 * record once runAside has returned or thrown.
 */
#include "common/workaside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvani {
namespace {

// The work waits here until the window's thread has waited a few times, so that the work
// demonstrably runs while the window's thread goes on; a deadline ends a work that is never let go.
class Gate
{
public:
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool passWithin(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The flag is tested before sleeping, so an open() that came first is not missed; at the
        // deadline the result is false.
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The members that are not atomic have no lock: the tests read them only after runAside is over.
struct Observed
{
    std::thread::id workThread;
    std::thread::id wakeThread;
    std::atomic<int> waits{0};
    std::atomic<int> wakes{0};
    std::atomic<bool> workEnded{false};
    bool wokenBeforeEnd = false;
    bool gatePassed = false;
};

void runObserved(Observed &seen, Gate &gate, bool workThrows, bool waitThrows)
{
    runAside(
        [&] {
            seen.workThread = std::this_thread::get_id();
            seen.gatePassed = gate.passWithin(std::chrono::seconds(20));
            // Set ahead of the throw, so that a failing work counts as ended too when the wake
            // looks.
            seen.workEnded = true;
            if (workThrows) {
                throw std::runtime_error("work failed");
            }
        },
        [&] {
            seen.wakeThread = std::this_thread::get_id();
            seen.wokenBeforeEnd = !seen.workEnded;
            ++seen.wakes;
        },
        [&] {
            // The gate opens before the throw; otherwise the work would sit out its 20 seconds and
            // gatePassed would be false.
            if (++seen.waits == 3) {
                gate.open();
                if (waitThrows) {
                    throw std::logic_error("wait failed");
                }
            }
            std::this_thread::yield();
        });
}

TEST(WorkAside, TheWorkRunsOnAnotherThreadWhileTheCallerWaitsUntilItHasEnded)
{
    Observed seen;
    Gate gate;
    runObserved(seen, gate, false, false);
    EXPECT_TRUE(seen.gatePassed) << "the caller never waited while the work ran";
    EXPECT_TRUE(seen.workEnded);
    EXPECT_NE(seen.workThread, std::this_thread::get_id());
    // More than three are fine, as the caller may wait again between the gate's opening and the
    // work's end.
    EXPECT_GE(seen.waits, 3);
    EXPECT_EQ(seen.wakes, 1);
    EXPECT_EQ(seen.wakeThread, seen.workThread);
    EXPECT_FALSE(seen.wokenBeforeEnd);
}

TEST(WorkAside, WhatTheWorkThrowsIsThrownOnTheCallersThread)
{
    Observed seen;
    Gate gate;
    try {
        runObserved(seen, gate, true, false);
        ADD_FAILURE() << "the work's failure was lost";
    } catch (const std::runtime_error &failure) {
        EXPECT_STREQ(failure.what(), "work failed");
    }
    EXPECT_TRUE(seen.gatePassed);
    EXPECT_EQ(seen.wakes, 1);
}

TEST(WorkAside, AFailingWaitStillLetsTheWorkEndBeforeItIsThrown)
{
    Observed seen;
    Gate gate;
    EXPECT_THROW(runObserved(seen, gate, false, true), std::logic_error);
    EXPECT_TRUE(seen.workEnded) << "thrown while the work was still running";
    EXPECT_TRUE(seen.gatePassed);
    // The third wait throws, so a fourth call would make this 4.
    EXPECT_EQ(seen.waits, 3) << "waited again after a wait failed";
}

} // namespace
} // namespace korvani
