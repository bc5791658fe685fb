#pragma once

// What the tests of the native window share: a fixture that builds the real window, shows it and
// records what its message box and error box would have shown, and helpers that read controls
// the way the system shows them.

#include "win32/mainwindow.h"
#include "win32/textmeasure.h"
#include "win32/utf16.h"
#include "win32/winapi.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvani::test {

/// Whether \p window belongs to the calling thread. The helpers below send it messages, which
/// for a window of another thread of this process wait until that thread pumps; a test thread
/// that is waiting itself never does, so they fail the test instead of blocking. No window at all
/// reads as empty.
inline bool ownWindow(HWND window)
{
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    if (thread == 0) {
        return false;
    }
    if (thread == ::GetCurrentThreadId()) {
        return true;
    }
    ADD_FAILURE() << "read a window of another thread, which could block for good";
    return false;
}

/// The text of \p window (its caption or content); the window must be the calling thread's.
inline std::wstring wideTextOf(HWND window)
{
    if (!ownWindow(window)) {
        return {};
    }
    return win32::windowText(window);
}

/// The text of \p window (its caption or content) as UTF-8.
inline std::string textOf(HWND window)
{
    return win32::toUtf8Lossy(wideTextOf(window));
}

/// The status bar's simple text, as a reader outside the program gets it; the bar must be the
/// calling thread's.
inline std::string statusBarText(HWND bar)
{
    if (!ownWindow(bar)) {
        return {};
    }
    const auto length = LOWORD(::SendMessageW(bar, SB_GETTEXTLENGTHW, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return win32::toUtf8Lossy(text);
}

/// The font \p control draws with.
inline HFONT fontHandleOf(HWND control)
{
    return reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
}

/// The description of the font \p control draws with.
inline LOGFONTW logFontOf(HWND control)
{
    LOGFONTW font{};
    ::GetObjectW(fontHandleOf(control), sizeof(font), &font);
    return font;
}

/// The size of \p text in the font of \p control.
inline SIZE extentIn(HWND control, const std::wstring &text)
{
    return win32::TextMeasure(control, fontHandleOf(control)).extent(text);
}

/// The height of a line in the font of \p control.
inline int lineHeightIn(HWND control)
{
    return win32::TextMeasure(control, fontHandleOf(control)).lineHeight();
}

/// \p control's rectangle in its parent's client coordinates.
inline RECT placeOf(HWND control)
{
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

/// The class name of \p window.
inline std::wstring classOf(HWND window)
{
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

/// Dispatches every waiting message the way the program's loop does, Tab through the dialog
/// manager; returns the exit code of a quit that was among them.
inline std::optional<int> pump(HWND dialogWindow)
{
    std::optional<int> quit;
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = static_cast<int>(message.wParam);
        } else if (dialogWindow == nullptr || !::IsDialogMessageW(dialogWindow, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return quit;
}

/// What the window's message box was asked to show.
struct Shown
{
    std::string text;
    HWND owner = nullptr;
    std::string statusText; ///< what the status bar control showed meanwhile
};

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<TForm1>();
        window->setMessageBox([this](HWND owner, std::string_view text) {
            messages.push_back(
                {std::string(text), owner, statusBarText(window->StatusBar1.handle())});
        });
        window->setErrorBox([this](HWND owner, std::string_view text) {
            errors.push_back({std::string(text), owner, {}});
            return win32::ErrorChoice::GoOn;
        });
        window->show();
        pumpAll();
    }

    void TearDown() override
    {
        window.reset();
        EXPECT_EQ(Form1, nullptr);
        pump(nullptr);
    }

    std::optional<int> pumpAll() { return pump(window->handle()); }

    /// Types \p text into the edit as a keyboard does: one posted WM_CHAR per UTF-16 unit.
    void type(std::string_view text)
    {
        for (const wchar_t unit : win32::toUtf16Lossy(text)) {
            ::PostMessageW(window->LabeledEdit1.handle, WM_CHAR, unit, 1);
        }
        pumpAll();
    }

    /// Presses a key in the control that has the focus.
    void press(WPARAM key)
    {
        HWND focus = ::GetFocus();
        ::PostMessageW(focus, WM_KEYDOWN, key, 1);
        ::PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
        pumpAll();
    }

    /// Picks the menu command \p id, as the menu bar reports it.
    void pick(int id)
    {
        ::PostMessageW(window->handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        pumpAll();
    }

    std::unique_ptr<TForm1> window;
    std::vector<Shown> messages;
    std::vector<Shown> errors;
};

} // namespace korvani::test
