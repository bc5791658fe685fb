#pragma once

// The display resolution a window is shown at, and the system's metrics and message font at a
// resolution. The executable declares itself per-monitor aware, so each window lays itself out
// for the monitor it is on. The functions that tell a window's or a monitor's resolution came
// with Windows 8.1 and 10; they are looked up at run time, so that the program still starts on
// Windows 7, where the system's resolution is the one every window has.

#include "win32/handles.h"

#include <windows.h>

namespace korvani::win32 {

/// The resolution functions of the running system that Windows 7 lacks; each is null where the
/// system has none.
struct DpiFunctions
{
    UINT(WINAPI *getDpiForWindow)(HWND) = nullptr;
    HRESULT(WINAPI *getDpiForMonitor)(HMONITOR, int, UINT *, UINT *) = nullptr;
    int(WINAPI *getSystemMetricsForDpi)(int, UINT) = nullptr;
    BOOL(WINAPI *systemParametersInfoForDpi)(UINT, UINT, PVOID, UINT, UINT) = nullptr;
    BOOL(WINAPI *adjustWindowRectExForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
    BOOL(WINAPI *enableNonClientDpiScaling)(HWND) = nullptr;
    BOOL(WINAPI *setDialogDpiChangeBehavior)(HWND, int, int) = nullptr;
};

/// The functions the running system has, looked up once.
const DpiFunctions &systemDpiFunctions();

/// The resolution of the whole system, the one windows have that are not per-monitor aware.
int systemDpi();

/// The resolution \p window is shown at: its monitor's, or the system's where the system tells
/// no monitor's apart.
int dpiOf(HWND window, const DpiFunctions &functions = systemDpiFunctions());

/// The system metric \p index (SM_CXICON, ...) for a window at \p dpi; without the system's
/// own answer, the metric at the system's resolution scaled to \p dpi.
int systemMetric(int index, int dpi, const DpiFunctions &functions = systemDpiFunctions());

/// The system's message font, the one message boxes and dialogs use, at \p dpi, as a font of its
/// own. Throws std::system_error when the system refuses it.
FontHandle createMessageFont(int dpi, const DpiFunctions &functions = systemDpiFunctions());

/// The outer rectangle of a window at \p dpi whose client area is \p rect, with the styles
/// given and, when \p menu is true, a menu bar of one line.
RECT outerRect(RECT rect, DWORD style, bool menu, DWORD exStyle, int dpi,
               const DpiFunctions &functions = systemDpiFunctions());

/// Lets the system scale the frame, title bar and menu bar of the top-level \p window with its
/// resolution where the process is aware only of monitors, not of their changes (Windows 10
/// before 1703, and Wine); a no-op elsewhere. Only takes effect while \p window handles
/// WM_NCCREATE.
void enableNonClientScaling(HWND window);

/// The system's icon \p id (IDI_INFORMATION, ...) at \p size pixels, scaled down from a bigger
/// image where the system has none of that size; empty when the system has no such icon.
IconHandle loadSystemIcon(const wchar_t *id, int size);

/// Keeps the dialog manager from scaling \p dialog and its controls itself when the dialog's
/// resolution changes (Windows 10 1703 and later do so by default), because the dialog lays
/// itself out again for the new resolution; a no-op on systems that scale no dialogs.
void keepDialogFromScalingItself(HWND dialog);

} // namespace korvani::win32
