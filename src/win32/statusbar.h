#pragma once

// The main window's status bar: the common controls' status bar in simple mode, one text across
// its whole width, no size grip, and the one panel, 50 pixels wide at 96 dpi, that simple mode
// never shows.
// Handing a text to the control costs about a millisecond under Wine once it repaints, while a
// run sets one per line; so the text is kept as UTF-8 and handed over only when a forced paint
// is due, at most once per display frame, or when the event loop is about to run again.
// The text the control shows is also its window text, which screen readers take for its name, and
// every handover that changes it tells them so: no more often than the bar paints anew. The bar is
// a polite live region, so that a reader speaks the texts worth saying (the end of a run, where a
// run stood when its message comes up) although the focus is elsewhere, which it does not for a
// mere change of the name; the countdown in between is not worth saying.

#include "common/statustext.h"
#include "win32/accessibility.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvani::win32 {

class StatusBar
{
public:
    StatusBar() = default;
    StatusBar(const StatusBar &) = delete;
    StatusBar &operator=(const StatusBar &) = delete;

    /// Creates the bar docked to the bottom of \p parent's client area, with identifier \p id,
    /// in simple mode with an empty text; setFont() gives it its font and its panel.
    void create(HWND parent, int id);
    /// Gives the bar \p font and its panel the width for \p dpi, and docks it again at the
    /// height the font asks for.
    void setFont(HFONT font, int dpi);
    /// The control; destroyed with its parent.
    HWND handle() const noexcept { return m_handle; }

    /// Replaces the text (UTF-8). An equal text changes nothing; a different one reaches the
    /// control at the next forced paint that is due or at showPending().
    void setSimpleText(std::string_view utf8) { m_text.set(utf8); }
    /// The text last set, painted or not.
    const std::string &simpleText() const noexcept { return m_text.text(); }
    /// Whether a text has been set that the control does not show yet.
    bool hasPendingText() const noexcept { return m_text.pending(); }

    /// Paints the pending text before returning (UpdateWindow), handling no other message,
    /// unless the last forced paint was less than a display frame ago; then the text stays
    /// pending.
    void repaintNow();
    /// Hands a pending text to the control, which paints it when the event loop next runs, a
    /// nested one of a dialog or message box included.
    void showPending();
    /// Docks the bar again after its parent changed size.
    void dock() const;

    /// Whether the system took the bar for a polite live region when it was created.
    bool isLiveRegion() const noexcept { return m_propServices != nullptr; }
    /// Tells readers that the bar's text is worth saying now: hands a pending text over first,
    /// and raises the live region's change at once, or at the first handover a display frame
    /// after the last one it raised.
    void sayText();

    /// Asks screen readers to speak \p text (UTF-8) as the outcome of what the bar showed,
    /// where the system has UI Automation notifications; returns whether it was raised.
    bool announce(std::string_view text) const;
    /// Replaces the UI Automation functions announce() uses (tests record the calls instead).
    void setUiaFunctions(const UiaFunctions &functions) { m_uia = functions; }

private:
    static LRESULT CALLBACK procedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self) noexcept;
    void handOver();
    void raiseLiveChangeWhenDue();

    HWND m_handle = nullptr;
    // The annotation service that holds the bar's LiveSetting, until the bar goes.
    IAccPropServices *m_propServices = nullptr;
    // When the bar last raised a live region change, and whether one waits for the next frame.
    std::chrono::steady_clock::time_point m_lastSaid;
    bool m_everSaid = false;
    bool m_sayWaiting = false;
    StatusText m_text;
    // What the control shows, as it answers for its window text.
    std::wstring m_shown;
    std::optional<UiaFunctions> m_uia;
};

} // namespace korvani::win32
