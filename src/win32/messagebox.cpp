#include "messagebox.h"

#include "handles.h"
#include "messagetext.h"
#include "texts.h"
#include "utf16.h"
#include "winapi.h"
#include "windowlayout.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvani::win32 {

namespace {

// Room around and between the parts of the box, and the button's size, in pixels at 96 dpi.
constexpr int kMargin = 11;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kBoxExStyle = WS_EX_DLGMODALFRAME;
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

struct BoxState
{
    std::wstring text;
    FontHandle font;
};

RECT monitorOf(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcMonitor;
}

HWND createChild(HWND box, const wchar_t *className, const wchar_t *text, DWORD style, int id,
                 HFONT font)
{
    HWND child = ::CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                   box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

// Builds the box's controls and sizes and places it; the text wraps at half the screen's width.
void layOut(HWND box, BoxState &state)
{
    ::SetWindowTextW(box, toUtf16(kApplicationTitle).c_str());
    state.font = createMessageFont();
    HFONT font = state.font.get();
    const RECT screen = monitorOf(::GetWindow(box, GW_OWNER));
    const int wrapWidth = std::max(1, static_cast<int>(screen.right - screen.left) / 2);

    RECT textRect{0, 0, wrapWidth, 0};
    HDC dc = ::GetDC(box);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    ::DrawTextW(dc, state.text.c_str(), static_cast<int>(state.text.size()), &textRect,
                kTextFormat | DT_CALCRECT);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(box, dc);
    const int textWidth = std::min<int>(wrapWidth, textRect.right - textRect.left);
    const int textHeight = textRect.bottom - textRect.top;

    const int iconSize = ::GetSystemMetrics(SM_CXICON);
    HWND icon = createChild(box, L"STATIC", L"", SS_ICON, kMessageIconId, font);
    ::SendMessageW(icon, STM_SETICON,
                   reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
    ::SetWindowPos(icon, nullptr, kMargin, kMargin, iconSize, iconSize, SWP_NOZORDER);

    HWND text = createChild(box, L"STATIC", state.text.c_str(),
                            SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kMessageTextId, font);
    const int textLeft = kMargin + iconSize + kMargin;
    ::SetWindowPos(text, nullptr, textLeft, kMargin, textWidth, textHeight, SWP_NOZORDER);

    const int clientWidth = std::max(textLeft + textWidth + kMargin, kButtonWidth + 2 * kMargin);
    const int buttonTop = kMargin + std::max(iconSize, textHeight) + kMargin;
    HWND ok = createChild(box, L"BUTTON", L"&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, font);
    ::SetWindowPos(ok, nullptr, (clientWidth - kButtonWidth) / 2, buttonTop, kButtonWidth,
                   kButtonHeight, SWP_NOZORDER);

    RECT outer{0, 0, clientWidth, buttonTop + kButtonHeight + kMargin};
    ::AdjustWindowRectEx(&outer, kBoxStyle, FALSE, kBoxExStyle);
    const Size size{outer.right - outer.left, outer.bottom - outer.top};
    const Point corner = centredTopLeft(rectOf(screen), size);
    ::SetWindowPos(box, nullptr, corner.x, corner.y, size.width, size.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetFocus(ok);
}

INT_PTR CALLBACK boxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_INITDIALOG:
        try {
            layOut(box, *reinterpret_cast<BoxState *>(lParam));
        } catch (...) {
            ::EndDialog(box, IDABORT);
        }
        // The focus is on the button already.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(box, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        ::EndDialog(box, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// A template of an empty box; its controls are made when it opens, sized to the message.
std::vector<std::uint32_t> emptyBoxTemplate()
{
    // DLGTEMPLATE, then empty menu, class and title, each a WORD; kept DWORD-aligned.
    std::vector<std::uint32_t> storage((sizeof(DLGTEMPLATE) + 3 * sizeof(WORD) + 3) / 4 + 1, 0);
    auto *dialog = reinterpret_cast<DLGTEMPLATE *>(storage.data());
    dialog->style = kBoxStyle;
    dialog->dwExtendedStyle = kBoxExStyle;
    return storage;
}

} // namespace

std::wstring messageBoxText(std::string_view message)
{
    std::wstring text;
    for (const wchar_t unit : toUtf16(messageWithLineFeeds(message))) {
        if (unit == L'\n') {
            text.push_back(L'\r');
        }
        text.push_back(unit);
    }
    return text;
}

void showMessageBox(HWND owner, std::string_view message)
{
    BoxState state{messageBoxText(message), FontHandle()};
    const std::vector<std::uint32_t> boxTemplate = emptyBoxTemplate();
    ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                              reinterpret_cast<const DLGTEMPLATE *>(boxTemplate.data()), owner,
                              boxProcedure, reinterpret_cast<LPARAM>(&state));
}

ErrorChoice showErrorBox(HWND owner, std::string_view message) noexcept
{
    try {
        enum : int { kGoOn = 100, kEndProgram = 101 };
        const std::wstring title = toUtf16(kApplicationTitle);
        const std::wstring content = messageBoxText(message);
        const std::wstring goOn = toUtf16(kErrorBoxGoOn);
        const std::wstring end = toUtf16(kErrorBoxEndProgram);
        const TASKDIALOG_BUTTON buttons[] = {{kGoOn, goOn.c_str()}, {kEndProgram, end.c_str()}};

        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.hwndParent = owner;
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        config.pszWindowTitle = title.c_str();
        config.pszMainIcon = TD_ERROR_ICON;
        config.pszContent = content.c_str();
        config.cButtons = 2;
        config.pButtons = buttons;
        config.nDefaultButton = kGoOn;
        int pressed = 0;
        if (SUCCEEDED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr)) &&
            pressed == kEndProgram) {
            return ErrorChoice::EndProgram;
        }
    } catch (...) {
        // Without memory for the box the program goes on, as after "Weiter".
    }
    return ErrorChoice::GoOn;
}

} // namespace korvani::win32
