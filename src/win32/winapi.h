#pragma once

// Small bridges between the Win32 API and the rest of the window: a RECT as the shared layout's
// Rect, a window's text whole, a function looked up at run time, and a call the system refused as
// the exception the window reports.

#include "common/windowlayout.h"
#include "win32/systemerror.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace korvani::win32 {

/// \p rect as left, top, width and height.
inline Rect rectOf(const RECT &rect)
{
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

/// The whole text of \p window (its caption or content), however long. Sent as a message: for a
/// window of another thread, that thread must be answering.
inline std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

/// Sets \p function to the function \p name of \p module, null when the module has none; leaves
/// it as it is when \p module is null. For functions that some Windows versions lack.
template <class Function> void lookUp(HMODULE module, const char *name, Function &function)
{
    if (module != nullptr) {
        // The cast through a plain pointer keeps the compiler from comparing the signatures.
        function = reinterpret_cast<Function>(
            reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
    }
}

/// Throws std::system_error with the calling thread's last error and \p what, the call that
/// failed; its text, "what: the system's text", is UTF-8.
[[noreturn]] inline void throwLastError(const char *what)
{
    const auto code = static_cast<int>(::GetLastError());
    throw std::system_error(code, systemCategory(), what);
}

} // namespace korvani::win32
