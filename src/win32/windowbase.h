#pragma once

// The wiring of a top-level window to the object behind it, as in the classic scratch program:
// the object registers the window's class and creates the window with itself as the creation
// parameter; the class's one procedure finds the object again in the window's user data, set at
// WM_NCCREATE, and hands it every message from then on until WM_NCDESTROY. No exception leaves
// the procedure: one that escapes the object's handler goes to the object's report.

#include <windows.h>

#include <string_view>

namespace korvani::win32 {

/// The base of a window object: create() makes the window, handleMessage() gets its
/// messages. The derived class owns the window handle and destroys the window before the object
/// goes, so that no message arrives at half an object.
class WindowBase
{
public:
    WindowBase(const WindowBase &) = delete;
    WindowBase &operator=(const WindowBase &) = delete;

protected:
    WindowBase() = default;
    virtual ~WindowBase() = default;

    /// Registers \p className for \p instance unless it is registered already (the arrow cursor,
    /// the face colour of buttons and dialogs), then creates a top-level window of it whose
    /// outer size is \p width by \p height at the system's default place. Messages reach
    /// handleMessage from WM_NCCREATE on, while this call is still under way. Throws
    /// std::system_error when the system refuses either.
    HWND create(HINSTANCE instance, const wchar_t *className, const wchar_t *title, DWORD style,
                DWORD exStyle, int width, int height);

    /// Handles \p message for \p window, which is this object's; what it leaves alone goes to
    /// DefWindowProcW. WM_NCDESTROY never arrives here: the window is then no longer this
    /// object's.
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    /// Reports \p message, the text of an exception that escaped handleMessage; the message
    /// that raised it then counts as handled, with result 0.
    virtual void reportEscapedException(std::string_view message) noexcept = 0;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) noexcept;
};

} // namespace korvani::win32
