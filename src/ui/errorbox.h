#pragma once

// The error box for an exception that escaped a handler, in which the user goes on or ends the
// program. Qt leaves undefined what an exception does on its way through Qt's signal code, so
// every handler connected to a signal is guarded at its own connection; the application's
// notify() reports what escapes an event handler, as the last resort.

#include <QString>

#include <utility>

class QWidget;

namespace korvani {

/// Reports \p message, the text of an exception that escaped an event handler, in an error box
/// captioned with the application title, modal to \p owner (none: to no window). Returns when the
/// user chose to go on; ends the process at once, with exit code 1, when the user chose to end
/// the program.
void reportEscapedException(const QString &message, QWidget *owner);

/// Reports the exception being handled with reportEscapedException: its message, or a fixed
/// text for an exception that carries none. Call it only inside a catch block.
void reportCurrentException(QWidget *owner);

/// \p handler, to be connected to a signal, wrapped so that an exception leaving it is reported
/// with reportCurrentException over \p owner and goes no further into Qt's signal code. The
/// signal's arguments are not passed on.
template <typename Handler> auto guarded(QWidget *owner, Handler handler)
{
    return [owner, handler = std::move(handler)]() mutable {
        try {
            handler();
        } catch (...) {
            reportCurrentException(owner);
        }
    };
}

} // namespace korvani
