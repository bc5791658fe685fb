#include "statusbar.h"

#include <QPainter>

namespace korvani {

namespace {

// Room between the bar's edges and its text, as Qt leaves it around a status message.
constexpr int kTextMargin = 6;

} // namespace

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
}

void StatusBar::setSimpleText(std::string_view utf8)
{
    if (utf8 == m_text) {
        return;
    }
    m_text.assign(utf8);
    if (!m_pending) {
        m_pending = true;
        update();
    }
}

QString StatusBar::simpleText() const
{
    return QString::fromUtf8(m_text.data(), static_cast<qsizetype>(m_text.size()));
}

void StatusBar::repaintNow()
{
    if (m_pending && m_pacer.paintDue()) {
        m_forcing = true;
        repaint();
        m_forcing = false;
    }
}

void StatusBar::paintEvent(QPaintEvent *event)
{
    QStatusBar::paintEvent(event);
    m_pending = false;
    if (!m_forcing) {
        // The event loop has run since the last request: the next one reads the clock.
        m_pacer.restart();
    }
    if (m_text.empty()) {
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().windowText().color());
    painter.drawText(rect().adjusted(kTextMargin, 0, -kTextMargin, 0),
                     Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, simpleText());
}

} // namespace korvani
