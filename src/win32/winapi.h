#pragma once

// Small bridges between the Win32 API and the rest of the window: a RECT as the shared layout's
// Rect, and a call the system refused as the exception the window reports.

#include "systemerror.h"
#include "windowlayout.h"

#include <windows.h>

#include <system_error>

namespace korvani::win32 {

/// \p rect as left, top, width and height.
inline Rect rectOf(const RECT &rect)
{
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

/// Throws std::system_error with the calling thread's last error and \p what, the call that
/// failed; its text, "what: the system's text", is UTF-8.
[[noreturn]] inline void throwLastError(const char *what)
{
    const auto code = static_cast<int>(::GetLastError());
    throw std::system_error(code, systemCategory(), what);
}

} // namespace korvani::win32
