#pragma once

// Where the program's windows go when they are shown: the main window in the middle of the
// whole desktop, its dialogs in the middle of one screen.

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace korvani {

/// The top-left corner that centres a window of outer size \p outer in \p area, by the
/// windows' shared rule: each half of the spare room is rounded toward zero.
QPoint centredTopLeft(const QRect &area, const QSize &outer);

/// Moves the window \p window, with its frame, to the middle of \p screen, or of the primary
/// screen when \p screen is null.
void centreOnScreen(QWidget &window, const QScreen *screen);

} // namespace korvani
