#pragma once

// The status bar's one text and when it reaches the screen. A run sets a new text for every line
// of its file and asks for a forced paint after each, millions of times a second; the text is
// kept as the UTF-8 bytes it arrives in, converted for the toolkit only when the bar paints, and
// forced paints are paced to one per display frame. The text last set is what the bar shows
// whenever it next paints.

#include "common/paintpacer.h"

#include <string>
#include <string_view>

namespace korvani {

class StatusText
{
public:
    /// A state with an empty text and nothing pending; \p pacer decides when forced paints are
    /// due (tests give one with a clock of their own).
    explicit StatusText(PaintPacer pacer = PaintPacer()) : m_pacer(std::move(pacer)) {}

    /// Replaces the text (UTF-8). Returns true when the bar must be marked for repainting: the
    /// text differs from the one held and nothing was pending yet. An equal text changes
    /// nothing.
    bool set(std::string_view utf8);
    /// The text last set.
    const std::string &text() const noexcept { return m_text; }
    /// Whether a text has been set that the bar has not painted yet.
    bool pending() const noexcept { return m_pending; }

    /// True when a forced paint should happen now: a text is pending and the last forced paint
    /// was at least a display frame ago. A caller that gets true paints and calls painted(true).
    bool forcedPaintDue() { return m_pending && m_pacer.paintDue(); }
    /// The bar has painted the text; \p forced tells a forced paint from one of the event loop,
    /// after which requests are no longer coming quickly.
    void painted(bool forced);

private:
    std::string m_text;
    bool m_pending = false;
    PaintPacer m_pacer;
};

} // namespace korvani
