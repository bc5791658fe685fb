/*
 * Centres windows: the shared layout rule computes the corner from plain numbers, and these
 * functions convert Qt's types to and from it.
 */
#include "ui/placement.h"

#include "common/windowlayout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace korvani {

QPoint centredTopLeft(const QRect &area, const QSize &outer)
{
    const Point corner = centredTopLeft(Rect{area.x(), area.y(), area.width(), area.height()},
                                        Size{outer.width(), outer.height()});
    return {corner.x, corner.y};
}

void centreOnScreen(QWidget &window, const QScreen *screen)
{
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    // move() places the frame's corner, so the size must include the frame too.
    window.move(centredTopLeft(screen->geometry(), window.frameGeometry().size()));
}

} // namespace korvani
