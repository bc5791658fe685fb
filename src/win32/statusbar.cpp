#include "statusbar.h"

#include "utf16.h"
#include "winapi.h"
#include "windowlayout.h"

#include <commctrl.h>

namespace korvani::win32 {

void StatusBar::create(HWND parent, int id)
{
    // No SBARS_SIZEGRIP: the window cannot be resized.
    m_handle = ::CreateWindowExW(
        0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (m_handle == nullptr) {
        throwLastError("CreateWindowExW(msctls_statusbar32)");
    }
    ::SendMessageW(m_handle, SB_SIMPLE, TRUE, 0);
    dock();
}

void StatusBar::setFont(HFONT font, int dpi)
{
    ::SendMessageW(m_handle, WM_SETFONT, reinterpret_cast<WPARAM>(font),
                   ::IsWindowVisible(m_handle));
    int rightEdges[] = {scaled(kStatusPanelWidth, dpi)};
    ::SendMessageW(m_handle, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(rightEdges));
    dock();
}

void StatusBar::repaintNow()
{
    if (m_text.forcedPaintDue()) {
        handOver();
        ::UpdateWindow(m_handle);
        m_text.painted(true);
    }
}

void StatusBar::showPending()
{
    if (m_text.pending()) {
        handOver();
        m_text.painted(false);
    }
}

void StatusBar::dock() const
{
    // A status bar places itself at its parent's bottom edge whenever it is told of a new size.
    ::SendMessageW(m_handle, WM_SIZE, 0, 0);
}

void StatusBar::handOver()
{
    const std::wstring text = toUtf16(m_text.text());
    ::SendMessageW(m_handle, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
}

} // namespace korvani::win32
