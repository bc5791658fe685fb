#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace korvani::test {

namespace {

using Clock = std::chrono::steady_clock;

// Writes \p text to standard error past every buffer and lock of the C and C++ libraries, which
// the hung thread may hold.
void writeError(const std::string &text)
{
#ifdef _WIN32
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
#else
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
#endif
}

// Ends the process now: no atexit handlers, static destructors or DLL detach routines, any of
// which could wait for the hung thread.
[[noreturn]] void endProcess()
{
#ifdef _WIN32
    ::TerminateProcess(::GetCurrentProcess(), kHungExitCode);
#endif
    std::_Exit(kHungExitCode);
}

std::chrono::seconds limitFrom(std::chrono::seconds fallback)
{
    const char *text = std::getenv("KORVANI_TEST_LIMIT");
    if (text == nullptr) {
        return fallback;
    }
    char *end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || seconds <= 0) {
        return fallback;
    }
    return std::chrono::seconds(seconds);
}

// What the watching thread and the listener share. The thread holds it too and is never joined,
// so that nothing at the program's end waits for it.
struct State
{
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> deadline;
    std::string running;
    bool done = false;
};

void watch(const std::shared_ptr<State> &state, std::chrono::seconds limit)
{
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        if (!state->deadline) {
            state->changed.wait(lock);
            continue;
        }
        const Clock::time_point deadline = *state->deadline;
        if (state->changed.wait_until(lock, deadline) == std::cv_status::timeout &&
            state->deadline == deadline && Clock::now() >= deadline) {
            writeError("\nwatchdog: " + state->running + " is still running after " +
                       std::to_string(limit.count()) + " s; ending the test program as failed\n");
            endProcess();
        }
    }
}

class Listener final : public ::testing::EmptyTestEventListener
{
public:
    explicit Listener(std::chrono::seconds limit)
        : m_limit(limit), m_state(std::make_shared<State>())
    {
    }

    void OnTestProgramStart(const ::testing::UnitTest &) override
    {
        arm("the start of the test program");
        start();
    }
    void OnTestStart(const ::testing::TestInfo &test) override { arm(fullName(test)); }
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        arm("what follows " + fullName(test));
    }
    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->done = true;
        m_state->deadline.reset();
        m_state->changed.notify_all();
    }

private:
    static std::string fullName(const ::testing::TestInfo &test)
    {
        return std::string(test.test_suite_name()) + "." + test.name();
    }

    void arm(std::string running)
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->running = std::move(running);
        m_state->deadline = Clock::now() + m_limit;
        m_state->changed.notify_all();
    }

    void start()
    {
#ifndef _WIN32
        // Signals meant for the process go to the test's threads, never to the watchdog.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
#endif
        std::thread(watch, m_state, m_limit).detach();
#ifndef _WIN32
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    }

    std::chrono::seconds m_limit;
    std::shared_ptr<State> m_state;
};

} // namespace

void installWatchdog(std::chrono::seconds limit)
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(limitFrom(limit)));
}

} // namespace korvani::test
