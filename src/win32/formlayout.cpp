#include "win32/formlayout.h"

#include "common/texts.h"
#include "win32/dpi.h"
#include "win32/textmeasure.h"
#include "win32/utf16.h"
#include "win32/winapi.h"

#include <commctrl.h>

#include <cstdlib>
#include <utility>

namespace korvani::win32 {

namespace {

IconHandle loadMainIcon(HINSTANCE instance, int widthMetric, int heightMetric, int dpi)
{
    // Not shared: LoadImageW then picks the group's image nearest to the size asked for.
    IconHandle icon(static_cast<HICON>(
        ::LoadImageW(instance, L"MAINICON", IMAGE_ICON, systemMetric(widthMetric, dpi),
                     systemMetric(heightMetric, dpi), LR_DEFAULTCOLOR)));
    if (!icon) {
        throwLastError("LoadImageW(MAINICON)");
    }
    return icon;
}

// The command of the window's first show for the nCmdShow the program was started with:
// minimised when that is asked for, and otherwise a normal show, never a maximised one. The
// normal show is SW_RESTORE rather than SW_SHOW or SW_SHOWNORMAL, which the system may replace
// on the first show with the starter's own choice, a maximise among them.
int firstShowCommand(int requested)
{
    switch (requested) {
    case SW_SHOWMINIMIZED:
        return SW_SHOWMINIMIZED;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        return SW_SHOWMINNOACTIVE;
    default:
        return SW_RESTORE;
    }
}

BOOL CALLBACK passOnToControl(HWND control, [[maybe_unused]] LPARAM unused)
{
    ::SendMessageW(control, WM_SYSCOLORCHANGE, 0, 0);
    return TRUE;
}

// Moves \p control to \p rect in its parent's client area.
void place(HWND control, const Rect &rect)
{
    ::SetWindowPos(control, nullptr, rect.left, rect.top, rect.width, rect.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

SIZE FormLayout::initialWindowSize(DWORD style, DWORD exStyle)
{
    // Sized for the system's resolution until the window knows its monitor's.
    const int dpi = systemDpi();
    const Size client = scaled(kClientSize, dpi);
    const RECT outer = outerRect({0, 0, client.width, client.height}, style, true, exStyle, dpi);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

FontHandle FormLayout::takeDpi(HWND window, int dpi)
{
    const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(window, GWLP_HINSTANCE));
    FontHandle font = createMessageFont(dpi);
    IconHandle bigIcon = loadMainIcon(instance, SM_CXICON, SM_CYICON, dpi);
    IconHandle smallIcon = loadMainIcon(instance, SM_CXSMICON, SM_CYSMICON, dpi);
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
    // The window shows the new icons now; the old ones go.
    m_bigIcon = std::move(bigIcon);
    m_smallIcon = std::move(smallIcon);
    m_dpi = dpi;
    // Larger text ("Make text bigger") enlarges the layout as a higher resolution does.
    LOGFONTW description{};
    ::GetObjectW(font.get(), sizeof(description), &description);
    m_layoutDpi = textScaledDpi(dpi, std::abs(description.lfHeight));
    return std::exchange(m_font, std::move(font));
}

void FormLayout::layOut(const FormControls &controls) const
{
    HFONT font = m_font.get();
    const BOOL redraw = ::IsWindowVisible(controls.window);
    for (HWND control : {controls.button, controls.edit, controls.editLabel, controls.checkBox}) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    }
    place(controls.button, scaled(kButton1Rect, m_layoutDpi));

    Rect edit = scaled(kLabeledEdit1Rect, m_layoutDpi);
    const TextMeasure measure(controls.window, font);
    edit.height = editHeight(measure.lineHeight(), m_layoutDpi);
    place(controls.edit, edit);
    // The label takes the size of its caption and stands above the edit.
    const SIZE labelSize = measure.extent(toUtf16Lossy(kEditLabelCaption));
    const Point labelCorner = editLabelTopLeft(edit, labelSize.cy, m_layoutDpi);
    place(controls.editLabel, {labelCorner.x, labelCorner.y, labelSize.cx, labelSize.cy});

    // The box takes the size of its caption and check mark.
    Rect box = scaled(kCheckBox1Rect, m_layoutDpi);
    SIZE ideal{};
    if (::SendMessageW(controls.checkBox, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) &&
        ideal.cx > 0 && ideal.cy > 0) {
        box.width = ideal.cx;
        box.height = ideal.cy;
    }
    place(controls.checkBox, box);

    controls.statusBar->setFont(font, m_layoutDpi);
}

void FormLayout::fitClientArea(const FormControls &controls) const
{
    // The frame computed before the menu bar existed may be off by the bar's real height.
    const Size size = scaled(kClientSize, m_layoutDpi);
    RECT client{};
    RECT outer{};
    ::GetClientRect(controls.window, &client);
    ::GetWindowRect(controls.window, &outer);
    const int width = outer.right - outer.left + size.width - client.right;
    const int height = outer.bottom - outer.top + size.height - client.bottom;
    ::SetWindowPos(controls.window, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    controls.statusBar->dock();
}

void FormLayout::dpiChanged(const FormControls &controls, WPARAM wParam, LPARAM lParam)
{
    // The old font stays until every control has the new one.
    const FontHandle oldFont = takeDpi(controls.window, HIWORD(wParam));
    layOut(controls);
    // The system's rectangle keeps the window under the mouse while it is dragged across; the
    // client area is then set to the layout's size, as the system may round otherwise.
    const auto &suggested = *reinterpret_cast<const RECT *>(lParam);
    ::SetWindowPos(controls.window, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    fitClientArea(controls);
    ::InvalidateRect(controls.window, nullptr, TRUE);
}

void FormLayout::messageFontChanged(const FormControls &controls)
{
    const FontHandle oldFont = takeDpi(controls.window, m_dpi);
    layOut(controls);
    // The menu bar takes the new menu font only once the frame is measured anew.
    ::SetWindowPos(controls.window, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    fitClientArea(controls);
    ::InvalidateRect(controls.window, nullptr, TRUE);
}

void FormLayout::show(HWND window, int showCommand) const
{
    // The whole desktop, across every monitor, and the window's size inside its frame as the
    // layout counts it.
    const Rect desktop{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                       ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                       ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    // Centred by that size at the window's resolution. A move onto a monitor of another one lays
    // the window out anew at once; it is then centred once more by its new size.
    for (int dpi = 0, tries = 0; dpi != m_layoutDpi && tries < 2; ++tries) {
        dpi = m_layoutDpi;
        const Point corner = centredTopLeft(desktop, scaled(kLayoutWindowSize, dpi));
        ::SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ShowWindow(window, firstShowCommand(showCommand));
    if (::IsZoomed(window)) {
        // The system put the starter's maximise in place of the show asked for.
        ::ShowWindow(window, SW_RESTORE);
    }
    ::UpdateWindow(window);
}

bool FormLayout::isTextSizeChange(WPARAM wParam, LPARAM lParam)
{
    if (wParam == SPI_SETNONCLIENTMETRICS) {
        return true;
    }
    const auto *section = reinterpret_cast<const wchar_t *>(lParam);
    return section != nullptr &&
           ::CompareStringOrdinal(section, -1, L"WindowMetrics", -1, TRUE) == CSTR_EQUAL;
}

void FormLayout::passOnColourChange(HWND window)
{
    ::EnumChildWindows(window, passOnToControl, 0);
}

void FormLayout::keepSizeWhenMaximised(HWND window, MINMAXINFO &limits)
{
    // The normal placement holds the size and place also while the window is minimised; the
    // maximised position is taken relative to the primary monitor, as that placement is.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!::GetWindowPlacement(window, &placement)) {
        return;
    }
    const RECT &normal = placement.rcNormalPosition;
    limits.ptMaxSize = {normal.right - normal.left, normal.bottom - normal.top};
    limits.ptMaxPosition = {normal.left, normal.top};
}

} // namespace korvani::win32
