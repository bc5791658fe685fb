#include "busywait.h"

#include "workaside.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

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

} // namespace

BusyWait::BusyWait(QWidget &window) : m_window(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

BusyWait::~BusyWait()
{
    setBusyCursor(false);
    QCoreApplication::instance()->removeEventFilter(this);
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
