// The wiring of a window to its object: each window's messages reach its own object from
// WM_NCCREATE on, none after WM_NCDESTROY, and an exception from a handler ends in the object's
// report instead of unwinding through the system.

#include "win32/windowbase.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kClass[] = L"KorvaniWindowBaseTest";
// Messages from WM_APP up are left to applications, so the system does not send these two by
// itself.
constexpr UINT kThrow = WM_APP + 1;
constexpr UINT kAnswer = WM_APP + 2;

class ProbeWindow final : public korvani::win32::WindowBase
{
public:
    explicit ProbeWindow(LRESULT answer) : m_answer(answer)
    {
        // Creation already sends messages to handleMessage, before handle is assigned. That works
        // because the members are initialised before this body runs and the handler uses the
        // window it is passed.
        handle = create(::GetModuleHandleW(nullptr), kClass, L"Probe", WS_POPUP, 0, 100, 100);
    }
    ~ProbeWindow() override
    {
        // Done in this destructor, while the object is still whole, because DestroyWindow sends
        // further messages to handleMessage.
        if (handle != nullptr) {
            ::DestroyWindow(handle);
        }
    }

    HWND handle = nullptr;
    std::vector<UINT> seen;
    std::vector<std::string> reported;

private:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        seen.push_back(message);
        if (message == kThrow) {
            throw std::runtime_error("Absichtlich: " + std::to_string(m_answer));
        }
        if (message == kAnswer) {
            return m_answer;
        }
        // WM_NCCREATE has to be answered with TRUE or the window is not created; the default
        // procedure does that.
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    void reportEscapedException(std::string_view message) noexcept override
    {
        // Stores a copy, so the text outlives the exception it came from.
        reported.emplace_back(message);
    }

    LRESULT m_answer;
};

bool contains(const std::vector<UINT> &messages, UINT message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

TEST(WindowBaseTest, eachWindowsMessagesReachItsOwnObjectFromCreationToDestruction)
{
    // Different answers, 11 and 22, show which object handled a message.
    ProbeWindow first(11);
    ProbeWindow second(22);
    ASSERT_NE(first.handle, nullptr);
    ASSERT_NE(second.handle, nullptr);
    EXPECT_TRUE(contains(first.seen, WM_NCCREATE));
    EXPECT_TRUE(contains(first.seen, WM_CREATE));
    EXPECT_EQ(::SendMessageW(first.handle, kAnswer, 0, 0), 11);
    EXPECT_EQ(::SendMessageW(second.handle, kAnswer, 0, 0), 22);

    ::DestroyWindow(first.handle);
    EXPECT_TRUE(contains(first.seen, WM_DESTROY));
    // The link to the object is cut at WM_NCDESTROY, before the handler would see it.
    EXPECT_FALSE(contains(first.seen, WM_NCDESTROY));
    // Keeps the destructor from destroying the window a second time.
    first.handle = nullptr;
    EXPECT_EQ(::SendMessageW(second.handle, kAnswer, 0, 0), 22);
}

TEST(WindowBaseTest, anExceptionFromAHandlerIsReportedAndTheMessageAnsweredWithZero)
{
    ProbeWindow window(33);
    ASSERT_NE(window.handle, nullptr);
    EXPECT_EQ(::SendMessageW(window.handle, kThrow, 0, 0), 0);
    ASSERT_EQ(window.reported.size(), 1u);
    EXPECT_EQ(window.reported[0], "Absichtlich: 33");
    // The window goes on answering.
    EXPECT_EQ(::SendMessageW(window.handle, kAnswer, 0, 0), 33);
}

} // namespace
