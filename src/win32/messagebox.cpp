#include "win32/messagebox.h"

#include "common/messagetext.h"
#include "common/texts.h"
#include "common/windowlayout.h"
#include "win32/dpi.h"
#include "win32/handles.h"
#include "win32/textmeasure.h"
#include "win32/utf16.h"
#include "win32/winapi.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <utility>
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
    // The information icon at the size for the box's resolution.
    IconHandle icon;
    // The resolution the box is laid out for; 0 until it is.
    int dpi = 0;
};

RECT monitorOf(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcMonitor;
}

void createChild(HWND box, const wchar_t *className, const wchar_t *text, DWORD style, int id)
{
    if (::CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, box,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          ::GetModuleHandleW(nullptr), nullptr) == nullptr) {
        throwLastError("CreateWindowExW(message box control)");
    }
}

// Builds the box's controls, still without a place.
void createControls(HWND box)
{
    ::SetWindowTextW(box, toUtf16Lossy(kApplicationTitle).c_str());
    createChild(box, L"STATIC", L"", SS_ICON, kMessageIconId);
    createChild(box, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kMessageTextId);
    createChild(box, L"BUTTON", L"&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK);
}

// Gives the box's controls the font, sizes and places for \p dpi and sizes the box around them;
// the text wraps at half the width of the owner's screen. The box goes to \p topLeft, or is
// centred on that screen when there is none.
void layOut(HWND box, BoxState &state, int dpi, const POINT *topLeft)
{
    // The font and icon laid out before stay until the controls have their new ones.
    FontHandle newFont = createMessageFont(dpi);
    const FontHandle oldFont = std::exchange(state.font, std::move(newFont));
    const IconHandle oldIcon = std::move(state.icon);
    state.dpi = dpi;
    HFONT font = state.font.get();
    const int margin = scaled(kMargin, dpi);
    const int buttonWidth = scaled(kButtonWidth, dpi);
    const int buttonHeight = scaled(kButtonHeight, dpi);
    const RECT screen = monitorOf(::GetWindow(box, GW_OWNER));
    const int wrapWidth = std::max(1, static_cast<int>(screen.right - screen.left) / 2);

    const RECT textRect = TextMeasure(box, font).wrapped(state.text, wrapWidth, kTextFormat);
    const int textWidth = std::min<int>(wrapWidth, textRect.right - textRect.left);
    const int textHeight = textRect.bottom - textRect.top;

    const int iconSize = systemMetric(SM_CXICON, dpi);
    HWND icon = ::GetDlgItem(box, kMessageIconId);
    state.icon = loadSystemIcon(IDI_INFORMATION, iconSize);
    ::SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(state.icon.get()), 0);
    ::SetWindowPos(icon, nullptr, margin, margin, iconSize, iconSize, SWP_NOZORDER);

    HWND text = ::GetDlgItem(box, kMessageTextId);
    ::SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SetWindowTextW(text, state.text.c_str());
    const int textLeft = margin + iconSize + margin;
    ::SetWindowPos(text, nullptr, textLeft, margin, textWidth, textHeight, SWP_NOZORDER);

    const int clientWidth = std::max(textLeft + textWidth + margin, buttonWidth + 2 * margin);
    const int buttonTop = margin + std::max(iconSize, textHeight) + margin;
    HWND ok = ::GetDlgItem(box, IDOK);
    ::SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SetWindowPos(ok, nullptr, (clientWidth - buttonWidth) / 2, buttonTop, buttonWidth,
                   buttonHeight, SWP_NOZORDER);

    const RECT outer = outerRect({0, 0, clientWidth, buttonTop + buttonHeight + margin}, kBoxStyle,
                                 false, kBoxExStyle, dpi);
    const Size size{outer.right - outer.left, outer.bottom - outer.top};
    const Point corner =
        topLeft != nullptr ? Point{topLeft->x, topLeft->y} : centredTopLeft(rectOf(screen), size);
    ::SetWindowPos(box, nullptr, corner.x, corner.y, size.width, size.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(box, nullptr, TRUE);
}

INT_PTR CALLBACK boxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_INITDIALOG:
        try {
            auto &state = *reinterpret_cast<BoxState *>(lParam);
            ::SetWindowLongPtrW(box, DWLP_USER, lParam);
            keepDialogFromScalingItself(box);
            createControls(box);
            // Laid out for the owner's monitor, the one the box is centred on.
            HWND owner = ::GetWindow(box, GW_OWNER);
            layOut(box, state, dpiOf(owner != nullptr ? owner : box), nullptr);
            ::SetFocus(::GetDlgItem(box, IDOK));
        } catch (...) {
            ::EndDialog(box, IDABORT);
        }
        // The focus is on the button already.
        return FALSE;
    case WM_DPICHANGED:
        // Dragged to a monitor of another resolution: laid out anew where the system suggests.
        // Centring the box on its owner's monitor may tell it that monitor's resolution, which
        // it is laid out for already.
        if (auto *state = reinterpret_cast<BoxState *>(::GetWindowLongPtrW(box, DWLP_USER));
            state != nullptr && HIWORD(wParam) != state->dpi) {
            const auto &suggested = *reinterpret_cast<const RECT *>(lParam);
            const POINT topLeft{suggested.left, suggested.top};
            try {
                layOut(box, *state, HIWORD(wParam), &topLeft);
            } catch (...) {
                // Without a font for the new resolution the box keeps the one it has.
            }
        }
        return TRUE;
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
    for (const wchar_t unit : toUtf16Lossy(messageWithLineFeeds(message))) {
        if (unit == L'\n') {
            text.push_back(L'\r');
        }
        text.push_back(unit);
    }
    return text;
}

void showMessageBox(HWND owner, std::string_view message)
{
    BoxState state{messageBoxText(message), FontHandle(), IconHandle(), 0};
    const std::vector<std::uint32_t> boxTemplate = emptyBoxTemplate();
    ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                              reinterpret_cast<const DLGTEMPLATE *>(boxTemplate.data()), owner,
                              boxProcedure, reinterpret_cast<LPARAM>(&state));
}

ErrorChoice showErrorBox(HWND owner, std::string_view message) noexcept
{
    try {
        enum : int { kGoOn = 100, kEndProgram = 101 };
        const std::wstring title = toUtf16Lossy(kApplicationTitle);
        const std::wstring content = messageBoxText(message);
        const std::wstring goOn = toUtf16Lossy(kErrorBoxGoOn);
        const std::wstring end = toUtf16Lossy(kErrorBoxEndProgram);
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
