#pragma once

// The window's thread during a run: the run's long work (the load, the search ahead, the save)
// goes on a thread of its own while the window's thread waits for what the system sends it and
// for paints, and handles only those, so that the system never takes the window for hung and it
// repaints when uncovered or restored. Posted messages and the user's input stay queued, in
// order, until the run is over: a click or a key starts nothing meanwhile, and a close request
// is carried out once the run has returned to the program's loop.

#include <windows.h>

#include <functional>

namespace korvani::win32 {

/// Handles, without waiting, what other threads and programs have sent to the thread's windows,
/// and paints those of its windows that need it. Takes no posted message and no input.
void answerSystem();

/// Runs \p work on a thread of its own while this thread waits for sent messages and paints and
/// handles them as answerSystem() does; returns once the work has ended and rethrows what it
/// threw. Runs \p work right here when no thread can be had.
void waitAnswering(const std::function<void()> &work);

/// The system's busy cursor over the windows of the thread until restoreCursor(); returns the
/// cursor it replaced.
HCURSOR showWaitCursor();

/// Puts \p previous back, then lets the window under the mouse, if it is one of the thread's,
/// choose its own cursor again.
void restoreCursor(HCURSOR previous);

} // namespace korvani::win32
