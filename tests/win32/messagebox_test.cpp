// The program's message box and error box, shown for real and answered from another thread as a
// user would: caption, icon, lines, wrapping width, button, the ways to close it and the error
// box's two choices.

#include "common/texts.h"
#include "win32/messagebox.h"
#include "win32/modalwatch.h"
#include "win32/windowtest.h"

#include <string>
#include <vector>

namespace {

using korvani::test::classOf;
using korvani::test::ModalWatch;
using korvani::test::wideTextOf;
using korvani::win32::ErrorChoice;
using korvani::win32::kMessageIconId;
using korvani::win32::kMessageTextId;

// What the watcher saw of a box.
struct BoxLook
{
    std::wstring className;
    DWORD style = 0;
    // All three rectangles are in screen coordinates, so the box can be compared with its monitor
    // directly.
    RECT box{};
    RECT monitor{};
    std::wstring text;
    RECT textPlace{};
    bool hasIcon = false;
    std::wstring button;
    DWORD buttonStyle = 0;
    bool buttonHasFocus = false;
    bool ownerDisabled = false;
};

// Runs inside the watcher's callback, while the box is still open. It copies texts, styles and
// positions out, because the window handles mean nothing once the box has closed and the
// assertions run.
BoxLook lookAt(HWND box, DWORD thread)
{
    BoxLook look;
    look.className = classOf(box);
    look.style = static_cast<DWORD>(::GetWindowLongPtrW(box, GWL_STYLE));
    ::GetWindowRect(box, &look.box);
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless cbSize is set first, and the rectangle would then stay all
    // zero.
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    look.monitor = monitor.rcMonitor;
    HWND text = ::GetDlgItem(box, kMessageTextId);
    look.text = wideTextOf(text);
    ::GetWindowRect(text, &look.textPlace);
    // STM_GETICON gives the icon's handle, or 0 when the control holds none. A missing control
    // also yields 0, so hasIcon needs both the control and its icon.
    look.hasIcon = ::SendMessageW(::GetDlgItem(box, kMessageIconId), STM_GETICON, 0, 0) != 0;
    HWND ok = ::GetDlgItem(box, IDOK);
    look.button = wideTextOf(ok);
    look.buttonStyle = static_cast<DWORD>(::GetWindowLongPtrW(ok, GWL_STYLE));
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    ::GetGUIThreadInfo(thread, &info);
    look.buttonHasFocus = info.hwndFocus == ok;
    // Has to be read now: the owner is disabled only for as long as the box is open.
    look.ownerDisabled = !::IsWindowEnabled(::GetWindow(box, GW_OWNER));
    return look;
}

class MessageBoxTest : public korvani::test::WindowTest
{
protected:
    // Shows \p message in the real box over the main window; \p close closes it.
    BoxLook show(std::string_view message, const std::function<void(HWND)> &close)
    {
        BoxLook look;
        const DWORD thread = ::GetCurrentThreadId();
        // The watch must exist before showMessageBox is called, since that call returns only after
        // something has closed the box. The callback looks first and closes second. Capturing
        // locals by reference works because the callback runs while show is still waiting in that
        // call.
        ModalWatch watch(L"Korvani", [&](HWND box) {
            look = lookAt(box, thread);
            close(box);
        });
        korvani::win32::showMessageBox(window->handle(), message);
        EXPECT_EQ(watch.seen(), 1);
        return look;
    }
};

// The click is posted, not sent, so the box's own loop handles it after the watcher's callback has
// returned.
void clickOk(HWND box)
{
    ::PostMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

TEST_F(MessageBoxTest, showsTheHelpTextsLinesBesideTheInformationIcon)
{
    const BoxLook look = show(korvani::kHelpText, clickOk);
    EXPECT_EQ(look.className, L"#32770");
    EXPECT_TRUE(look.hasIcon);
    EXPECT_EQ(look.text,
              L"Dieses Programm ist FREEWARE und l\u00f6scht OHNE R\u00fcckfrage ALLE Zeilen\r\n"
              L"in denen der eingegbene Text IRGENDWO vorhanden ist.\r\n"
              L"Die bereinigte Datei wir im Quellverzeichnis gespeichert und erh\u00e4lt ein \"2\" "
              L"an die Extention angeh\u00e4ngt.");
    EXPECT_EQ(look.button, L"&OK");
    EXPECT_EQ(look.buttonStyle & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_TRUE(look.buttonHasFocus);
    EXPECT_TRUE(look.ownerDisabled) << "modal to the main window";
    EXPECT_FALSE(look.style & WS_THICKFRAME);
    EXPECT_TRUE(look.style & WS_SYSMENU);

    // Centred on the screen.
    const RECT &b = look.box;
    const RECT &m = look.monitor;
    // The whole monitor counts, not the work area without the taskbar. On a monitor from 0 to
    // 1920, a box 400 wide must start at (1920 - 400) / 2 = 760. The comparison is exact, so an
    // odd remainder has to be rounded the same way.
    EXPECT_EQ(b.left, m.left + ((m.right - m.left) - (b.right - b.left)) / 2);
    EXPECT_EQ(b.top, m.top + ((m.bottom - m.top) - (b.bottom - b.top)) / 2);
    // Counterpart of ownerDisabled: by now the box has closed and the main window must take input
    // again.
    EXPECT_TRUE(::IsWindowEnabled(window->handle()));
}

TEST_F(MessageBoxTest, wrapsLongLinesAtHalfTheScreensWidth)
{
    // Two kinds of long line: 80 words with spaces to break at, and a path of 413 characters
    // without a single space, which can only be broken inside a name.
    std::string words;
    for (int i = 0; i < 80; ++i) {
        words += "Wort" + std::to_string(i) + " ";
    }
    const std::string unbroken = "C:\\" + std::string(400, 'x') + "\\liste.txt";
    for (const std::string &message : {words, unbroken}) {
        const BoxLook look = show(message, clickOk);
        const int half = (look.monitor.right - look.monitor.left) / 2;
        const int width = look.textPlace.right - look.textPlace.left;
        EXPECT_LE(width, half);
        // On a screen 1920 wide, half is 960, so the text must be wider than 720 and at most 960.
        EXPECT_GT(width, half * 3 / 4) << "uses the width it may";
        EXPECT_GT(look.textPlace.bottom - look.textPlace.top, 40) << "wrapped onto lines";
    }
}

struct CloseCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    std::function<void(HWND)> close;
};

class ClosingTheBox : public MessageBoxTest, public ::testing::WithParamInterface<CloseCase>
{
};

// The main check is that show returns at all, as it would hang if the box ignored this way of
// closing. The ampersand in the path must reach the text control single and in place.
TEST_P(ClosingTheBox, returnsToTheCaller)
{
    const BoxLook look = show("Konnte die Datei (C:\\a&b.txt) nicht finden.", GetParam().close);
    EXPECT_EQ(look.text, L"Konnte die Datei (C:\\a&b.txt) nicht finden.");
}

// Keys are posted because the dialog's keyboard handling works on messages its loop retrieves; a
// sent key would bypass it. In the key-up's 0xC0000001, the low 1 is the repeat count and the two
// top bits mark a key that was down and is being released.
void key(HWND box, WPARAM which)
{
    HWND ok = ::GetDlgItem(box, IDOK);
    ::PostMessageW(ok, WM_KEYDOWN, which, 1);
    ::PostMessageW(ok, WM_KEYUP, which, 0xC0000001);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosingTheBox,
    ::testing::Values(CloseCase{"button", clickOk},
                      CloseCase{"enter", [](HWND box) { key(box, VK_RETURN); }},
                      CloseCase{"escape", [](HWND box) { key(box, VK_ESCAPE); }},
                      CloseCase{"closeBox", [](HWND box) { ::PostMessageW(box, WM_CLOSE, 0, 0); }}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// The buttons of a task dialog, by their captions.
HWND buttonCaptioned(HWND box, const std::wstring &caption)
{
    // Visits direct children only, and the caption must match with its ampersand. Null means no
    // such button, which the error box test relies on to check that both are there.
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (_wcsicmp(classOf(child).c_str(), L"Button") == 0 && wideTextOf(child) == caption) {
            return child;
        }
    }
    return nullptr;
}

struct ErrorCase
{
    const char *name;
    const wchar_t *press; ///< a button's caption, or nothing for the close box
    ErrorChoice choice;
};

class ErrorBox : public korvani::test::WindowTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(ErrorBox, showsTheFailureAndGivesTheUsersChoice)
{
    // Collected while the box is open and examined after it has closed. Every child's text is
    // taken, so the test does not depend on which control shows the message.
    std::vector<std::wstring> texts;
    bool bothButtons = false;
    ModalWatch watch(L"Korvani", [&](HWND box) {
        for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            texts.push_back(wideTextOf(child));
        }
        bothButtons = buttonCaptioned(box, L"&Weiter") != nullptr &&
                      buttonCaptioned(box, L"Programm &beenden") != nullptr;
        if (GetParam().press != nullptr) {
            ::PostMessageW(buttonCaptioned(box, GetParam().press), BM_CLICK, 0, 0);
        } else {
            ::PostMessageW(box, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(korvani::win32::showErrorBox(window->handle(), "Datei weg: \xc3\xa4"),
              GetParam().choice);
    EXPECT_EQ(watch.seen(), 1);
    EXPECT_TRUE(bothButtons);
    bool messageShown = false;
    for (const std::wstring &text : texts) {
        // A substring is enough, since the control may show more than the message.
        messageShown = messageShown || text.find(L"Datei weg: \u00e4") != std::wstring::npos;
    }
    EXPECT_TRUE(messageShown);
}

// Closing the box without pressing a button must count as going on; only the explicit button ends
// the program.
INSTANTIATE_TEST_SUITE_P(Table, ErrorBox,
                         ::testing::Values(ErrorCase{"goOn", L"&Weiter", ErrorChoice::GoOn},
                                           ErrorCase{"endProgram", L"Programm &beenden",
                                                     ErrorChoice::EndProgram},
                                           ErrorCase{"closeBox", nullptr, ErrorChoice::GoOn}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
