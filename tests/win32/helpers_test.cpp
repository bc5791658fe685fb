// The window tests' own helpers, where a fault would make the other tests hang or pass by luck:
// the watch acts on a box only once a user could, and reading a window never waits on a thread
// that does not pump.

#include "win32/modalwatch.h"
#include "win32/windowtest.h"

#include <gtest/gtest-spi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using korvani::test::ModalWatch;
using Clock = std::chrono::steady_clock;

// Pumps this thread's messages until \p done holds or 10 s have passed; returns whether it held.
bool pumpUntil(const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        korvani::test::pump(nullptr);
    }
    return true;
}

// Pumps until this thread's timers have ticked \p ticks times, so that a watch has looked that
// often; returns whether they did within 10 s.
bool pumpTicks(int ticks)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int seen = 0;
    while (seen < ticks) {
        if (Clock::now() >= deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_TIMER && message.hwnd == nullptr) {
                ++seen;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

struct Window
{
    HWND handle;
    ~Window() { ::DestroyWindow(handle); }
};

TEST(ModalWatchTest, actsOnlyOnceTheBoxIsEnabledWithTheFocusInIt)
{
    const Window owner{::CreateWindowExW(0, L"STATIC", L"Besitzer", WS_POPUP, 0, 0, 100, 100,
                                         nullptr, nullptr, nullptr, nullptr)};
    // Shown, but still disabled and without the focus, as a box is for a moment while it starts.
    const Window box{::CreateWindowExW(0, L"STATIC", L"Probe", WS_POPUP | WS_VISIBLE | WS_DISABLED,
                                       10, 10, 200, 100, owner.handle, nullptr, nullptr, nullptr)};
    ASSERT_NE(box.handle, nullptr);
    const Window button{::CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, 10, 10, 80,
                                          24, box.handle, nullptr, nullptr, nullptr)};
    ::SetFocus(nullptr);
    bool readyWhenActed = false;
    ModalWatch watch(L"Probe", [&](HWND seen) {
        EXPECT_EQ(seen, box.handle);
        readyWhenActed = ::IsWindowEnabled(seen) && ::GetFocus() == button.handle;
    });

    ASSERT_TRUE(pumpTicks(20));
    EXPECT_EQ(watch.seen(), 0) << "acted on a disabled box";

    ::EnableWindow(box.handle, TRUE);
    ASSERT_TRUE(pumpTicks(20));
    EXPECT_EQ(watch.seen(), 0) << "acted on a box without the focus";

    ::SetFocus(button.handle);
    ASSERT_TRUE(pumpUntil([&] { return watch.seen() == 1; }));
    EXPECT_TRUE(readyWhenActed);
    ASSERT_TRUE(pumpTicks(5));
    EXPECT_EQ(watch.seen(), 1) << "acted on the same box twice";
}

TEST(ModalWatchTest, passesOverWindowsWithOtherCaptionsOrNoOwner)
{
    const Window owner{::CreateWindowExW(0, L"STATIC", L"Besitzer", WS_POPUP, 0, 0, 100, 100,
                                         nullptr, nullptr, nullptr, nullptr)};
    const Window other{::CreateWindowExW(0, L"STATIC", L"Andere", WS_POPUP | WS_VISIBLE, 10, 10,
                                         200, 100, owner.handle, nullptr, nullptr, nullptr)};
    const Window unowned{::CreateWindowExW(0, L"STATIC", L"Probe", WS_POPUP | WS_VISIBLE, 10, 10,
                                           200, 100, nullptr, nullptr, nullptr, nullptr)};
    ::SetFocus(unowned.handle);
    ModalWatch watch(L"Probe", [](HWND) {});
    ASSERT_TRUE(pumpTicks(20));
    EXPECT_EQ(watch.seen(), 0);
}

// A window of a thread that waits without pumping, as the test's thread does when it joins a
// thread of its own; reading it with a message would block until that thread pumps again.
TEST(WindowHelpersTest, readingAWindowOfAThreadThatDoesNotPumpFailsInsteadOfBlocking)
{
    HANDLE created = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> window = nullptr;
    std::thread owner([&] {
        window = ::CreateWindowExW(0, L"STATIC", L"fremd", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        ::SetEvent(created);
        // No pumping here; the deadline keeps a helper that does send from hanging for good.
        ::WaitForSingleObject(release, 20000);
        ::DestroyWindow(window);
    });
    ASSERT_EQ(::WaitForSingleObject(created, 10000), WAIT_OBJECT_0);
    ASSERT_NE(window, nullptr);

    std::wstring text;
    EXPECT_NONFATAL_FAILURE(text = korvani::test::wideTextOf(window), "another thread");
    EXPECT_EQ(text, L"");
    std::string status;
    EXPECT_NONFATAL_FAILURE(status = korvani::test::statusBarText(window), "another thread");
    EXPECT_EQ(status, "");

    ::SetEvent(release);
    owner.join();
    ::CloseHandle(created);
    ::CloseHandle(release);
}

} // namespace
