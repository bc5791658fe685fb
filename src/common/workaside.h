#pragma once

// Long work of a run on a thread of its own, while the window's thread goes on answering the
// system: the window hands the work over, then waits for events of its own kind and handles the
// few it may (the system's pings, paints) until the work has ended. What the work threw is
// thrown again on the window's thread.

#include <functional>

namespace korvani {

/// Runs \p work on a thread of its own and, until it has ended, calls \p waitOnce on the calling
/// thread again and again. \p waitOnce waits for the window's events, handles those it may, and
/// returns at the latest once \p wake has been called; \p wake is called on the work's thread as
/// soon as the work has ended. Returns once the work has ended and rethrows what it threw. When
/// no thread can be started, runs \p work on the calling thread. Should \p waitOnce throw, waits
/// for the work's end without calling it again and rethrows that.
void runAside(const std::function<void()> &work, const std::function<void()> &wake,
              const std::function<void()> &waitOnce);

} // namespace korvani
