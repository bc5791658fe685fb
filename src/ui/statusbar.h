#pragma once

// The status bar of the main window in its one mode: a single text across its whole width, no
// panels and no size grip. StatusText decides when the text reaches the screen: converted only
// when the bar paints, forced paints at most once per display frame. The text last painted is the
// bar's accessible name, and a paint that brings a new one announces the change to assistive
// technology, so that a screen reader reads the countdown and "Fertig." as they are shown.

#include "common/statustext.h"

#include <QStatusBar>

#include <functional>
#include <string>
#include <string_view>

namespace korvani {

class StatusBar : public QStatusBar
{
    Q_OBJECT

public:
    using Clock = PaintPacer::Clock;

    /// A bar that paces its forced paints by the steady clock.
    explicit StatusBar(QWidget *parent = nullptr);
    /// A bar that reads the time for pacing its forced paints from \p now (tests give a clock
    /// of their own).
    explicit StatusBar(std::function<Clock::time_point()> now, QWidget *parent = nullptr);

    /// Replaces the text (UTF-8). An equal text changes nothing; a different one is drawn when
    /// the bar next paints.
    void setSimpleText(std::string_view utf8);
    /// The text last set, as it is drawn.
    QString simpleText() const;
    /// Whether a text has been set that the bar has not painted yet.
    bool hasPendingText() const { return m_text.pending(); }

    /// Paints the pending text before returning, handling no other event, unless the last
    /// forced paint was less than a display frame ago; then the text stays pending for the next
    /// forced paint or the event loop.
    void repaintNow();
    /// Paints the pending text before returning, however recent the last forced paint was.
    void repaintPending();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StatusText m_text;
    bool m_forcing = false;
};

} // namespace korvani
