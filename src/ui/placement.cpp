#include "placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace korvani {

QPoint centredTopLeft(const QRect &area, const QSize &outer)
{
    return {area.x() + (area.width() - outer.width()) / 2,
            area.y() + (area.height() - outer.height()) / 2};
}

void centreOnScreen(QWidget &window, const QScreen *screen)
{
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    window.move(centredTopLeft(screen->geometry(), window.frameGeometry().size()));
}

} // namespace korvani
