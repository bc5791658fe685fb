// win32_pinger: what the system and other programs do to a window while it works, from a
// process of its own, each with a deadline:
//
//   win32_pinger WINDOW ACTION...
//
// ping        SendMessageTimeout(WM_NULL), as the system asks whether a window is alive;
// hung        IsHungAppWindow, as the shell asks before it ghosts a window;
// close       posts the system menu's Close (WM_SYSCOMMAND, SC_CLOSE);
// click:HWND  sends BM_CLICK to the button HWND, as assistive technology does;
// menu:ID     sends the menu command ID to WINDOW.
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
        } else if (action == L"close") {
            ok = ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
        } else if (action.rfind(L"click:", 0) == 0) {
            ok = sendInTime(handleFrom(action.c_str() + 6), BM_CLICK, 0, 0, "click");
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
