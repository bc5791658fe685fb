#pragma once

// What the window tells screen readers beyond what the system's proxies find in its controls by
// themselves: that a control's name changed (a win-event, which MSAA and UI Automation clients
// both hear), and the outcome of a run as a UI Automation notification, which Narrator speaks
// wherever the focus is. Notifications came with Windows 10 1709; the functions are looked up at
// run time, so that the program still starts where the system has none, and says nothing there.

#include <windows.h>

#include <uiautomationcore.h>

#include <string_view>

namespace korvani::win32 {

/// The UI Automation functions the window uses; each is null where the system has none.
struct UiaFunctions
{
    BOOL(WINAPI *clientsAreListening)() = nullptr;
    HRESULT(WINAPI *hostProviderFromHwnd)(HWND, IRawElementProviderSimple **) = nullptr;
    HRESULT(WINAPI *raiseNotificationEvent)
    (IRawElementProviderSimple *, int kind, int processing, BSTR text, BSTR activityId) = nullptr;
};

/// NotificationKind_ActionCompleted: what a notification of the end of a run is.
inline constexpr int kNotificationActionCompleted = 2;
/// NotificationProcessing_ImportantMostRecent: spoken even while the reader is busy, and of two
/// waiting ones only the later.
inline constexpr int kNotificationImportantMostRecent = 1;
/// The activity a run's notifications belong to, so that readers may group or drop them.
inline constexpr wchar_t kRunActivityId[] = L"Korvani.RunFinished";

/// The functions the running system has, looked up the first time they are asked for.
const UiaFunctions &systemUiaFunctions();

/// Tells screen readers that the name of \p control's client object changed.
void notifyNameChange(HWND control);

/// Asks screen readers to speak \p text (UTF-8) as the completed action that \p control shows;
/// returns whether the notification was raised. Nothing happens where the system has no
/// notifications or no reader listens.
bool announceCompletion(HWND control, std::string_view text,
                        const UiaFunctions &functions = systemUiaFunctions());

} // namespace korvani::win32
