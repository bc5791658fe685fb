#pragma once

// An out-of-context WinEvent hook, as a screen reader sets one, removed when it goes: the events
// arrive as the hooking thread looks at its queue.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace korvani::test {

using EventHook =
    std::unique_ptr<std::remove_pointer_t<HWINEVENTHOOK>, decltype(&::UnhookWinEvent)>;

/// Hooks the events \p first to \p last of process \p process (0 for all) for \p hear; null when
/// the system refuses.
inline EventHook hookEvents(DWORD first, DWORD last, WINEVENTPROC hear, DWORD process)
{
    return EventHook(
        ::SetWinEventHook(first, last, nullptr, hear, process, 0, WINEVENT_OUTOFCONTEXT),
        &::UnhookWinEvent);
}

} // namespace korvani::test
