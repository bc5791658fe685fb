#pragma once

// The window's state during a run: the run's long work (the load, the search ahead, the save)
// goes on a thread of its own while the GUI thread waits in a loop that handles only what keeps
// the window alive: the system's pings (answered by the platform layer as it reads its events),
// exposes and paints, and questions of assistive technology. The user's input and close
// requests wait in the platform's queue until the run is over, timers and socket notifiers do
// not fire; what reaches the application as an event anyway is held back here: input starts
// nothing, and a close is carried out once the run has ended. The system's busy cursor stands
// over the windows while the run works.

#include <QObject>

#include <functional>

class QWidget;

namespace korvani {

class BusyWait : public QObject
{
    Q_OBJECT

public:
    /// Starts holding back input and close requests for \p window's run, until destroyed.
    explicit BusyWait(QWidget &window);
    /// Restores the normal cursor and lets events through again.
    ~BusyWait() override;
    BusyWait(const BusyWait &) = delete;
    BusyWait &operator=(const BusyWait &) = delete;

    /// Runs \p work on a thread of its own under the busy cursor while this thread handles only
    /// the events named above; returns once the work has ended and rethrows what it threw.
    void waitWhile(const std::function<void()> &work);
    /// Handles, without waiting, the events named above that are already there.
    void answerSystem();
    /// A dialog or a message box of the run is about to show: the normal cursor is back, and
    /// every event reaches it until modalEnds().
    void modalBegins();
    /// The dialog or message box has closed: events are held back again.
    void modalEnds();
    /// Whether the busy cursor is up.
    bool busyCursor() const { return m_busyCursor; }
    /// Whether a close of the window was asked for and held back.
    bool closeRequested() const { return m_closeRequested; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBusyCursor(bool busy);

    QWidget &m_window;
    bool m_modalUp = false;
    bool m_busyCursor = false;
    bool m_closeRequested = false;
};

} // namespace korvani
