#pragma once

// The status bar of the main window in its one mode: a single text across its whole width, no
// panels and no size grip. A run sets a new text for every line of its file, so the text is kept
// as the UTF-8 bytes it arrives in and turned into a QString only when the bar paints, and a
// forced repaint happens at most once per display frame; the text last set is what the bar shows
// whenever it next paints.

#include "paintpacer.h"

#include <QStatusBar>

#include <string>
#include <string_view>

namespace korvani {

class StatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusBar(QWidget *parent = nullptr);

    /// Replaces the text (UTF-8). An equal text changes nothing; a different one is drawn when
    /// the bar next paints.
    void setSimpleText(std::string_view utf8);
    /// The text as it is drawn.
    QString simpleText() const;
    /// Whether a text has been set that the bar has not painted yet.
    bool hasPendingText() const { return m_pending; }

    /// Paints the pending text before returning, handling no other event, unless the last
    /// forced paint was less than a display frame ago; then the text stays pending for the next
    /// forced paint or the event loop.
    void repaintNow();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_text;
    bool m_pending = false;
    bool m_forcing = false;
    PaintPacer m_pacer;
};

} // namespace korvani
