#pragma once

// The window's thread during a run: the run's long work (the load, the search ahead, the save,
// the release) goes on a thread of its own while the window's thread looks at its queue, and
// the walk looks at it at each of its paced paints. Windows calls a window hung when its thread
// has not looked at its queue (PeekMessage) for 5 seconds, and the desktop window manager when a
// message has waited in it for 5 seconds unretrieved; so the thread looks at least every
// kLookInterval and takes every message there is. What other threads and programs send is
// answered, and paints are painted, at once. The user's input is dropped, since a click or a key
// starts nothing during a run, except the requests to close the window (Alt+F4, the close box, a
// double click on the window menu's icon), which go to the window as the system's Close, which
// the window remembers for the run's end. Every other posted message is kept and posted again,
// in order, once the run is over; timers are not, they come again by themselves.

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

namespace korvani::win32 {

/// How long the thread goes at most without looking at its queue while a run waits for its
/// work, in milliseconds: far below the system's 5 s, so that neither a busy machine nor a
/// message that has just missed a look comes near it.
inline constexpr DWORD kLookInterval = 50;

/// The call the thread looks at its queue with during a run, behind a table so that tests can
/// see when it looks.
struct QueueCalls
{
    /// As PeekMessageW.
    BOOL(WINAPI *peekMessage)(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
};

/// The table in use; the real call unless a test has replaced it.
QueueCalls &queueCalls() noexcept;

/// The real call.
const QueueCalls &realQueueCalls() noexcept;

/// Whether \p message is the user's input (keys, the mouse, pointers, touch, raw input, hot
/// keys), whether posted or put into the queue by the system.
bool isInputMessage(UINT message) noexcept;

/// The queue of the thread's windows during one run, from its start until release().
class RunQueue
{
public:
    RunQueue() = default;
    /// Releases what is still kept.
    ~RunQueue() { release(); }
    RunQueue(const RunQueue &) = delete;
    RunQueue &operator=(const RunQueue &) = delete;

    /// Takes, without waiting, every message waiting for the thread: answers what was sent,
    /// paints, drops input (a close request going to its window as the system's Close), and
    /// keeps posted messages and a quit for release().
    void answer();
    /// Runs \p work on a thread of its own while this thread does as answer() does whenever
    /// something arrives and at least every kLookInterval; returns once the work has ended and
    /// rethrows what it threw. Runs \p work right here when no thread can be had.
    void waitWhile(const std::function<void()> &work);
    /// The run is over: takes what is still waiting as answer() does, up to the first input,
    /// which stays in the queue with what is behind it; then posts again every message kept, in
    /// the order it came, to its window (one that is gone meanwhile gets nothing), and a quit
    /// last.
    void release();

private:
    void take(const MSG &message);

    std::vector<MSG> m_kept;
    std::optional<int> m_quit;
    // The left button went down on a close box: its release there closes the window.
    bool m_closePressed = false;
};

/// The system's busy cursor over the windows of the thread until restoreCursor(); returns the
/// cursor it replaced.
HCURSOR showWaitCursor();

/// Puts \p previous back, then lets the window under the mouse, if it is one of the thread's,
/// choose its own cursor again.
void restoreCursor(HCURSOR previous);

} // namespace korvani::win32
