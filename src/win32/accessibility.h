#pragma once

// What the window tells screen readers beyond what the system's proxies find in its controls by
// themselves: that a control's name changed (a win-event, which MSAA and UI Automation clients
// both hear), that a control is a live region whose texts worth saying a reader speaks without
// the focus on it (an annotation of its LiveSetting, then a win-event for each such text), and
// the outcome of a run as a UI Automation notification, which Narrator speaks wherever the focus
// is. Notifications came with Windows 10 1709; the functions are looked up at run time, so that
// the program still starts where the system has none, and says nothing there.

#include <windows.h>

#include <oleacc.h>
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

/// EVENT_OBJECT_LIVEREGIONCHANGED: a live region shows a text worth saying.
inline constexpr DWORD kEventLiveRegionChanged = 0x8019;
/// UI Automation's LiveSetting property, as an annotation of a window's object
/// (LiveSetting_Property_GUID).
inline constexpr GUID kLiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
/// LiveSetting's Polite: a reader speaks the region's change once it has said what it is saying.
inline constexpr LONG kLiveSettingPolite = 1;

/// Makes the annotation service, as CoCreateInstance(CLSID_AccPropServices) does; the thread must
/// have COM initialised.
using PropServicesFactory = HRESULT (*)(IAccPropServices **services);
/// The factory in use: the system's service unless a test has put a stand-in in its place.
PropServicesFactory &propServicesFactory() noexcept;

/// Annotates \p control's client object as a polite live region. Returns the service that holds
/// the annotation, which clearLiveRegion() takes off again before the control goes, or null when
/// the system refused (no COM on the thread, a system without annotations such as Wine's); the
/// caller owns the reference.
IAccPropServices *makeLiveRegion(HWND control);
/// Takes the annotation of makeLiveRegion() off \p control again and releases \p services.
void clearLiveRegion(HWND control, IAccPropServices *services);
/// Tells screen readers that the live region \p control shows a text worth saying.
void notifyLiveRegionChange(HWND control);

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
