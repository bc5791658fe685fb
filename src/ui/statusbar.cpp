#include "ui/statusbar.h"

#include "ui/qtstrings.h"

#include <QPainter>

namespace korvani {

namespace {

// Room between the bar's edges and its text, as Qt leaves it around a status message.
constexpr int kTextMargin = 6;

} // namespace

StatusBar::StatusBar(QWidget *parent) : StatusBar(Clock::now, parent) {}

StatusBar::StatusBar(std::function<Clock::time_point()> now, QWidget *parent)
    : QStatusBar(parent), m_text(PaintPacer(std::move(now)))
{
    setSizeGripEnabled(false);
}

void StatusBar::setSimpleText(std::string_view utf8)
{
    if (m_text.set(utf8)) {
        update();
    }
}

QString StatusBar::simpleText() const
{
    return fromUtf8(m_text.text());
}

void StatusBar::repaintNow()
{
    if (m_text.forcedPaintDue()) {
        m_forcing = true;
        repaint();
        m_forcing = false;
    }
}

void StatusBar::repaintPending()
{
    if (m_text.pending()) {
        repaint();
    }
}

void StatusBar::paintEvent(QPaintEvent *event)
{
    QStatusBar::paintEvent(event);
    m_text.painted(m_forcing);
    const QString shown = simpleText();
    if (!shown.isEmpty()) {
        QPainter painter(this);
        painter.setPen(palette().windowText().color());
        painter.drawText(rect().adjusted(kTextMargin, 0, -kTextMargin, 0),
                         Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    // Assistive technology reads what the bar shows, and hears of a change when a paint brings
    // a new text: as often as the bar paints, so once per display frame at most during a run.
    if (accessibleName() != shown) {
        setAccessibleName(shown);
    }
}

} // namespace korvani
