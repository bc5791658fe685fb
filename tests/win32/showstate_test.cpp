// How the window first shows for the nCmdShow the program was started with, and that nothing
// maximises it: a shortcut's "Minimiert" is honoured, "Maximiert" gives the normal window.

#include "win32/mainwindow.h"
#include "win32/windowtest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The window's frame, where the layout centres it on the whole desktop.
RECT centredFrame()
{
    // Starts as the client area of 400 by 191; AdjustWindowRectEx then widens it by the borders,
    // the title bar and, through TRUE, a menu bar of one line.
    RECT frame{0, 0, 400, 191};
    ::AdjustWindowRectEx(&frame, TForm1::kStyle, TRUE, TForm1::kExStyle);
    // The adjusted rectangle usually begins at negative coordinates, so the size has to come from
    // differences, not from right and bottom alone.
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // The virtual screen spans all monitors and may begin below zero, hence the added origin. The
    // position is worked out from 400 by 210, not from the framed size: on a single screen of 1920
    // by 1080 at 0,0 it is 760,435.
    const int left =
        ::GetSystemMetrics(SM_XVIRTUALSCREEN) + (::GetSystemMetrics(SM_CXVIRTUALSCREEN) - 400) / 2;
    const int top =
        ::GetSystemMetrics(SM_YVIRTUALSCREEN) + (::GetSystemMetrics(SM_CYVIRTUALSCREEN) - 210) / 2;
    return {left, top, left + width, top + height};
}

RECT frameOf(HWND window)
{
    RECT frame{};
    ::GetWindowRect(window, &frame);
    return frame;
}

::testing::AssertionResult sameRect(const RECT &actual, const RECT &expected)
{
    if (::EqualRect(&actual, &expected)) {
        return ::testing::AssertionSuccess();
    }
    // Carries both rectangles in the failure text, which a plain true or false would not show.
    return ::testing::AssertionFailure()
           << "frame " << actual.left << "," << actual.top << " - " << actual.right << ","
           << actual.bottom << ", expected " << expected.left << "," << expected.top << " - "
           << expected.right << "," << expected.bottom;
}

struct ShowCase
{
    const char *name;
    int showCommand;
    bool minimised;
};

// Builds its own window in the test body instead of using WindowTest, whose SetUp has already
// shown the window once; here the first show is what counts.
class FirstShow : public ::testing::TestWithParam<ShowCase>
{
protected:
    void TearDown() override
    {
        window.reset();
        // Empties the thread's queue after the window is gone, so leftover messages do not reach
        // the next test.
        korvani::test::pump(nullptr);
    }
    std::unique_ptr<TForm1> window;
};

TEST_P(FirstShow, isMinimisedWhenAskedAndNeverMaximised)
{
    const ShowCase &c = GetParam();
    window = std::make_unique<TForm1>();
    HWND form = window->handle();
    window->show(c.showCommand);
    korvani::test::pump(form);

    // Holds for the minimised rows too, as a minimised window still counts as visible, and for
    // SW_HIDE, which show() does not follow.
    EXPECT_TRUE(::IsWindowVisible(form));
    EXPECT_FALSE(::IsZoomed(form));
    // IsIconic returns a BOOL, so it is turned into a real bool before it is compared.
    EXPECT_EQ(::IsIconic(form) != FALSE, c.minimised);
    if (!c.minimised) {
        EXPECT_TRUE(sameRect(frameOf(form), centredFrame()));
        EXPECT_EQ(::GetFocus(), window->LabeledEdit1.handle);
        return;
    }
    // Restored, it stands where the layout puts it, ready for typing.
    ::SendMessageW(form, WM_SYSCOMMAND, SC_RESTORE, 0);
    korvani::test::pump(form);
    EXPECT_FALSE(::IsIconic(form));
    // The place was already settled while the window was minimised; restoring only brings it out.
    EXPECT_TRUE(sameRect(frameOf(form), centredFrame()));
    EXPECT_EQ(::GetFocus(), window->LabeledEdit1.handle);
}

INSTANTIATE_TEST_SUITE_P(Table, FirstShow,
                         ::testing::Values(ShowCase{"normal", SW_SHOWNORMAL, false},
                                           ShowCase{"default", SW_SHOWDEFAULT, false},
                                           ShowCase{"show", SW_SHOW, false},
                                           ShowCase{"maximised", SW_SHOWMAXIMIZED, false},
                                           ShowCase{"hidden", SW_HIDE, false},
                                           ShowCase{"minimised", SW_SHOWMINIMIZED, true},
                                           ShowCase{"minimisedInactive", SW_SHOWMINNOACTIVE, true},
                                           ShowCase{"minimise", SW_MINIMIZE, true}),
                         [](const auto &c) { return std::string(c.param.name); });

struct MaximiseCase
{
    const char *name;
    // When true, the window is minimised before the command, so that it is maximised straight from
    // the icon.
    bool fromMinimised;
    int command;
};

class Maximising : public korvani::test::WindowTest,
                   public ::testing::WithParamInterface<MaximiseCase>
{
};

TEST_P(Maximising, keepsTheWindowsSizeAndPlace)
{
    // What another program or the system can do to the window, whatever its frame offers.
    HWND form = window->handle();
    // Taken after the fixture has shown the window, so it is the normal frame that every later
    // step is measured against.
    const RECT before = frameOf(form);
    if (GetParam().fromMinimised) {
        ::ShowWindow(form, SW_MINIMIZE);
        pumpAll();
    }
    ::ShowWindow(form, GetParam().command);
    pumpAll();
    // Compares the rectangle only; whether the system now calls the window maximised is left open.
    EXPECT_TRUE(sameRect(frameOf(form), before));
    RECT client{};
    ::GetClientRect(form, &client);
    // An unchanged frame alone would not show that the area inside it kept its size as well.
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 191);
    ::ShowWindow(form, SW_RESTORE);
    pumpAll();
    // Restoring uses the normal position the system remembers, so this shows that maximising did
    // not alter it.
    EXPECT_TRUE(sameRect(frameOf(form), before));
}

INSTANTIATE_TEST_SUITE_P(Table, Maximising,
                         ::testing::Values(MaximiseCase{"normal", false, SW_MAXIMIZE},
                                           MaximiseCase{"normalShowMaximised", false,
                                                        SW_SHOWMAXIMIZED},
                                           MaximiseCase{"minimised", true, SW_MAXIMIZE}),
                         [](const auto &c) { return std::string(c.param.name); });

} // namespace
