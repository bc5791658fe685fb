// win32_pinger: what the system and other programs do to a window while it works, from a
// process of its own, each with a deadline:
//
//   win32_pinger WINDOW ACTION...
//
// ping        SendMessageTimeout(WM_NULL), as the system asks whether a window is alive;
// hung        IsHungAppWindow, as the shell asks before it ghosts a window;
// close       posts the system menu's Close (WM_SYSCOMMAND, SC_CLOSE);
// expose      lays a red window over WINDOW, takes it away again and waits until WINDOW has
//             painted over the red that was left behind;
// click:HWND  sends BM_CLICK to the button HWND, as assistive technology does;
// menu:ID     sends the menu command ID to WINDOW;
// post:HWND:MESSAGE:WPARAM:LPARAM
//             posts the message to HWND (numbers in C notation), as a program or the system's
//             input would put it into the queue;
// send:HWND:MESSAGE:WPARAM:LPARAM
//             sends it and waits for the answer.
//
// Prints what it saw to standard error. Exit code 0 when every action was answered in time, 1
// when one was not, 2 on wrong usage.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// Far beyond the few milliseconds a live window needs, and far below a test's limit.
constexpr UINT kDeadlineMs = 3000;

HWND handleFrom(const wchar_t *text)
{
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(text, nullptr, 0)));
}

struct Message
{
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// HWND:MESSAGE:WPARAM:LPARAM, each a number in C notation.
Message messageFrom(const wchar_t *text)
{
    wchar_t *end = nullptr;
    Message parsed;
    parsed.window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(text, &end, 0)));
    parsed.message = static_cast<UINT>(std::wcstoul(end + (*end == L':'), &end, 0));
    parsed.wParam = static_cast<WPARAM>(std::wcstoull(end + (*end == L':'), &end, 0));
    parsed.lParam = static_cast<LPARAM>(std::wcstoll(end + (*end == L':'), &end, 0));
    return parsed;
}

bool sendInTime(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char *what)
{
    const ULONGLONG start = ::GetTickCount64();
    DWORD_PTR result = 0;
    const bool answered = ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL,
                                                kDeadlineMs, &result) != 0;
    const ULONGLONG took = ::GetTickCount64() - start;
    std::fprintf(stderr, "%s: %s after %llu ms\n", what, answered ? "answered" : "no answer", took);
    return answered;
}

// How many pixels of \p area on the screen are pure red, or -1 when they cannot be read.
long redPixels(const RECT &area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    long red = -1;
    if (bitmap != nullptr) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        if (::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY)) {
            ::GdiFlush();
            red = 0;
            const auto *pixels = static_cast<const DWORD *>(bits);
            for (long i = 0; i < static_cast<long>(width) * height; ++i) {
                red += (pixels[i] & 0xFFFFFF) == 0xFF0000 ? 1 : 0;
            }
        }
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return red;
}

LRESULT CALLBACK coverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool expose(HWND window)
{
    RECT area{};
    ::GetClientRect(window, &area);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&area), 2);
    WNDCLASSW coverClass{};
    coverClass.lpfnWndProc = coverProcedure;
    coverClass.hInstance = ::GetModuleHandleW(nullptr);
    coverClass.hbrBackground = ::CreateSolidBrush(RGB(255, 0, 0));
    coverClass.lpszClassName = L"KorvaniCover";
    ::RegisterClassW(&coverClass);
    HWND cover =
        ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"KorvaniCover", L"",
                          WS_POPUP, area.left, area.top, area.right - area.left,
                          area.bottom - area.top, nullptr, nullptr, coverClass.hInstance, nullptr);
    ::ShowWindow(cover, SW_SHOWNOACTIVATE);
    ::UpdateWindow(cover);
    const long covered = redPixels(area);
    ::DestroyWindow(cover);
    if (covered <= 0) {
        std::fprintf(stderr, "expose: the cover is not on the screen (%ld red pixels)\n", covered);
        return false;
    }
    const ULONGLONG start = ::GetTickCount64();
    long left = covered;
    while (::GetTickCount64() - start < kDeadlineMs) {
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
        left = redPixels(area);
        if (left == 0) {
            std::fprintf(stderr, "expose: repainted after %llu ms\n", ::GetTickCount64() - start);
            return true;
        }
        // The screen is read again a little later; the deadline above ends the wait.
        ::Sleep(10);
    }
    std::fprintf(stderr, "expose: %ld of %ld red pixels still there\n", left, covered);
    return false;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3) {
        std::fputs("usage: win32_pinger WINDOW ACTION...\n", stderr);
        return 2;
    }
    HWND window = handleFrom(argv[1]);
    bool ok = true;
    for (int i = 2; i < argc && ok; ++i) {
        const std::wstring action = argv[i];
        if (action == L"ping") {
            ok = sendInTime(window, WM_NULL, 0, 0, "ping");
        } else if (action == L"hung") {
            ok = !::IsHungAppWindow(window);
            std::fprintf(stderr, "hung: %s\n", ok ? "no" : "yes");
        } else if (action == L"expose") {
            ok = expose(window);
        } else if (action == L"close") {
            ok = ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
        } else if (action.rfind(L"click:", 0) == 0) {
            ok = sendInTime(handleFrom(action.c_str() + 6), BM_CLICK, 0, 0, "click");
        } else if (action.rfind(L"post:", 0) == 0) {
            const Message posted = messageFrom(action.c_str() + 5);
            ok = ::PostMessageW(posted.window, posted.message, posted.wParam, posted.lParam) != 0;
        } else if (action.rfind(L"send:", 0) == 0) {
            const Message sent = messageFrom(action.c_str() + 5);
            ok = sendInTime(sent.window, sent.message, sent.wParam, sent.lParam, "send");
        } else if (action.rfind(L"menu:", 0) == 0) {
            const auto id = static_cast<WORD>(std::wcstol(action.c_str() + 5, nullptr, 0));
            ok = sendInTime(window, WM_COMMAND, MAKEWPARAM(id, 0), 0, "menu");
        } else {
            std::fprintf(stderr, "unknown action %ls\n", action.c_str());
            return 2;
        }
    }
    return ok ? 0 : 1;
}
