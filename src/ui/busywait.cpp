#include "ui/busywait.h"

#include "common/workaside.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

#include <cstdint>
#include <cstdlib>

#if KORVANI_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace korvani {

namespace {

// What a wait lets through: neither input nor a close (the platform layer keeps both queued, in
// order, for later), nor timers, nor socket notifiers. Posted events still come: paints and
// layout, deferred deletes, and the calls by which assistive technology asks the window.
constexpr QEventLoop::ProcessEventsFlags kWaitFlags = QEventLoop::ExcludeUserInputEvents |
                                                      QEventLoop::ExcludeSocketNotifiers |
                                                      QEventLoop::X11ExcludeTimers;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// On X11 the input that waited for the run lies in a queue of Qt's own that the event loop looks
// at only once the X server sends something new: without a nudge, a close or a click made during
// the run would wait for the user's next move of the mouse. A property of the window's own,
// changed, makes the server send the window an event.
void nudgeEventQueue([[maybe_unused]] QWidget &window)
{
#if KORVANI_HAVE_XCB
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || window.windowHandle() == nullptr) {
        return;
    }
    xcb_connection_t *connection = x11->connection();
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        return; // Qt's offscreen platform, for one, has no connection of its own
    }
    static constexpr char kName[] = "_KORVANI_RUN_OVER";
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (reply == nullptr) {
        return;
    }
    const std::uint32_t value = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), reply->atom, XCB_ATOM_CARDINAL,
                        32, 1, &value);
    xcb_flush(connection);
    std::free(reply);
#endif
}

} // namespace

BusyWait::BusyWait(QWidget &window) : m_window(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

BusyWait::~BusyWait()
{
    setBusyCursor(false);
    QCoreApplication::instance()->removeEventFilter(this);
    nudgeEventQueue(m_window);
}

void BusyWait::waitWhile(const std::function<void()> &work)
{
    setBusyCursor(true);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    runAside(
        work,
        [dispatcher] {
            if (dispatcher != nullptr) {
                dispatcher->wakeUp();
            }
        },
        [] { QCoreApplication::processEvents(kWaitFlags | QEventLoop::WaitForMoreEvents); });
}

void BusyWait::answerSystem()
{
    QCoreApplication::processEvents(kWaitFlags);
}

void BusyWait::modalBegins()
{
    setBusyCursor(false);
    m_modalUp = true;
}

void BusyWait::modalEnds()
{
    m_modalUp = false;
}

void BusyWait::setBusyCursor(bool busy)
{
    if (busy == m_busyCursor) {
        return;
    }
    m_busyCursor = busy;
    if (busy) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

bool BusyWait::eventFilter(QObject *watched, QEvent *event)
{
    if (m_modalUp) {
        return false;
    }
    if (isInput(event->type())) {
        return true;
    }
    if (event->type() == QEvent::Close && watched == &m_window) {
        m_closeRequested = true;
        event->ignore();
        return true;
    }
    return false;
}

} // namespace korvani
