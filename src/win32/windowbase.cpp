/*
 * Creates windows and routes their messages to the object behind each. A refusal by the system
 * leaves create() as an exception, while one thrown in a handler stops in windowProcedure(), since
 * it must not unwind through the system's calling code.
 */
#include "win32/windowbase.h"

#include "common/texts.h"
#include "win32/systemerror.h"
#include "win32/utf16.h"

#include <exception>
#include <string>
#include <system_error>

namespace korvani::win32 {

namespace {

// Throws the last error of \p call for the window class \p className: "call(class): the
// system's text".
[[noreturn]] void throwRefused(const char *call, const wchar_t *className)
{
    // Read first, because building the strings below may itself change the thread's last error.
    const auto code = static_cast<int>(::GetLastError());
    throw std::system_error(code, systemCategory(),
                            std::string(call) + "(" + toUtf8Lossy(className) + ")");
}

} // namespace

HWND WindowBase::create(HINSTANCE instance, const wchar_t *className, const wchar_t *title,
                        DWORD style, DWORD exStyle, int width, int height)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (!::GetClassInfoExW(instance, className, &existing)) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = className;
        if (::RegisterClassExW(&windowClass) == 0) {
            throwRefused("RegisterClassExW", className);
        }
    }
    // Here this is a WindowBase pointer, the type windowProcedure() casts back to, so the round
    // trip through void* holds for derived classes too.
    HWND window = ::CreateWindowExW(exStyle, className, title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                    width, height, nullptr, nullptr, instance, this);
    if (window == nullptr) {
        throwRefused("CreateWindowExW", className);
    }
    return window;
}

LRESULT CALLBACK WindowBase::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) noexcept
{
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto *self = reinterpret_cast<WindowBase *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE has stored the object.
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return self->handleMessage(window, message, wParam, lParam);
    } catch (const std::exception &failure) {
        self->reportEscapedException(failure.what());
    } catch (...) {
        self->reportEscapedException(kUnknownFailure);
    }
    // The result after an exception: at WM_NCCREATE 0 makes CreateWindowExW fail, so create()
    // throws; at WM_CREATE it lets the creation go on.
    return 0;
}

} // namespace korvani::win32
