#include "win32/statusbar.h"

#include "common/windowlayout.h"
#include "win32/utf16.h"
#include "win32/winapi.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

namespace korvani::win32 {

namespace {

// The bar's own timer for a live region change that waits for the next display frame.
constexpr UINT_PTR kSayTimer = 1;

} // namespace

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
    // The bar's own window text is the text of its hidden panel; readers would take that for
    // its name, so it answers with what it shows instead.
    if (!::SetWindowSubclass(m_handle, procedure, 0, reinterpret_cast<DWORD_PTR>(this))) {
        throwLastError("SetWindowSubclass(msctls_statusbar32)");
    }
    ::SendMessageW(m_handle, SB_SIMPLE, TRUE, 0);
    m_propServices = makeLiveRegion(m_handle);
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

void StatusBar::sayText()
{
    showPending();
    m_sayWaiting = true;
    raiseLiveChangeWhenDue();
}

void StatusBar::raiseLiveChangeWhenDue()
{
    if (!m_sayWaiting) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_everSaid && now - m_lastSaid < PaintPacer::kFrame) {
        // Raised by the timer once the frame is over, should no handover come first.
        const auto rest =
            std::chrono::ceil<std::chrono::milliseconds>(PaintPacer::kFrame - (now - m_lastSaid));
        ::SetTimer(m_handle, kSayTimer, static_cast<UINT>(rest.count()), nullptr);
        return;
    }
    ::KillTimer(m_handle, kSayTimer);
    m_sayWaiting = false;
    m_everSaid = true;
    m_lastSaid = now;
    notifyLiveRegionChange(m_handle);
}

bool StatusBar::announce(std::string_view text) const
{
    return m_uia ? announceCompletion(m_handle, text, *m_uia) : announceCompletion(m_handle, text);
}

LRESULT CALLBACK StatusBar::procedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                                      [[maybe_unused]] UINT_PTR id, DWORD_PTR self) noexcept
{
    auto *statusBar = reinterpret_cast<StatusBar *>(self);
    const std::wstring &shown = statusBar->m_shown;
    switch (message) {
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(shown.size());
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0) {
            return 0;
        }
        const std::size_t units = std::min(shown.size(), static_cast<std::size_t>(wParam) - 1);
        auto *buffer = reinterpret_cast<wchar_t *>(lParam);
        shown.copy(buffer, units);
        buffer[units] = L'\0';
        return static_cast<LRESULT>(units);
    }
    case WM_TIMER:
        if (wParam == kSayTimer) {
            statusBar->raiseLiveChangeWhenDue();
            return 0;
        }
        break;
    case WM_NCDESTROY:
        clearLiveRegion(bar, std::exchange(statusBar->m_propServices, nullptr));
        ::RemoveWindowSubclass(bar, procedure, 0);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(bar, message, wParam, lParam);
}

void StatusBar::handOver()
{
    std::wstring text = toUtf16Lossy(m_text.text());
    ::SendMessageW(m_handle, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
    // Handovers come at most once per display frame during a run, so a reader hears of no more
    // changes than the screen shows.
    if (text != m_shown) {
        m_shown = std::move(text);
        notifyNameChange(m_handle);
    }
    raiseLiveChangeWhenDue();
}

} // namespace korvani::win32
