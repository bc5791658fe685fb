/*
 * Tells assistive technology about a control: a WinEvent reports a changed name, a UI Automation
 * notification a completed action. The UI Automation functions are looked up at run time into a
 * table that announceCompletion receives from its caller. It returns true only when the
 * notification was raised.
 */
#include "win32/accessibility.h"

#include "win32/utf16.h"
#include "win32/winapi.h"

#include <oleauto.h>

namespace korvani::win32 {

namespace {

UiaFunctions lookUpUiaFunctions()
{
    UiaFunctions functions;
    // Only the system's own library: one of that name in the program's folder must not load.
    HMODULE core = ::LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    lookUp(core, "UiaClientsAreListening", functions.clientsAreListening);
    lookUp(core, "UiaHostProviderFromHwnd", functions.hostProviderFromHwnd);
    lookUp(core, "UiaRaiseNotificationEvent", functions.raiseNotificationEvent);
    return functions;
}

// A BSTR that frees itself.
class SystemString
{
public:
    // The length is passed explicitly, so a NUL inside the text does not cut it short. A failed
    // allocation leaves a null pointer, which get() hands on.
    explicit SystemString(const std::wstring &text)
        : m_text(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    ~SystemString() { ::SysFreeString(m_text); }
    SystemString(const SystemString &) = delete;
    SystemString &operator=(const SystemString &) = delete;
    BSTR get() const noexcept { return m_text; }

private:
    BSTR m_text;
};

} // namespace

const UiaFunctions &systemUiaFunctions()
{
    // The lookup runs once, on the first call; later calls share the table.
    static const UiaFunctions functions = lookUpUiaFunctions();
    return functions;
}

void notifyNameChange(HWND control)
{
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
}

bool announceCompletion(HWND control, std::string_view text, const UiaFunctions &functions)
{
    if (functions.raiseNotificationEvent == nullptr || functions.hostProviderFromHwnd == nullptr) {
        return false;
    }
    // This entry is optional: without it the notification is raised unasked.
    if (functions.clientsAreListening != nullptr && !functions.clientsAreListening()) {
        return false;
    }
    // The system's own provider for the control's window stands for the control.
    IRawElementProviderSimple *provider = nullptr;
    if (FAILED(functions.hostProviderFromHwnd(control, &provider)) || provider == nullptr) {
        return false;
    }
    const SystemString display(toUtf16Lossy(text));
    const SystemString activity(kRunActivityId);
    const bool raised = display.get() != nullptr && activity.get() != nullptr &&
                        SUCCEEDED(functions.raiseNotificationEvent(
                            provider, kNotificationActionCompleted,
                            kNotificationImportantMostRecent, display.get(), activity.get()));
    // Gives back the reference obtained above, whether or not raising succeeded; every earlier
    // return holds no provider.
    provider->Release();
    return raised;
}

} // namespace korvani::win32
