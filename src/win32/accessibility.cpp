#include "win32/accessibility.h"

#include "win32/utf16.h"
#include "win32/winapi.h"

#include <oleauto.h>

namespace korvani::win32 {

namespace {

// CLSID_AccPropServices and IID_IAccPropServices, here so that no GUID library is needed.
constexpr CLSID kAccPropServicesClass = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kAccPropServicesInterface = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};

HRESULT createSystemPropServices(IAccPropServices **services)
{
    return ::CoCreateInstance(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER,
                              kAccPropServicesInterface, reinterpret_cast<void **>(services));
}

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

PropServicesFactory &propServicesFactory() noexcept
{
    static PropServicesFactory factory = createSystemPropServices;
    return factory;
}

IAccPropServices *makeLiveRegion(HWND control)
{
    IAccPropServices *services = nullptr;
    if (FAILED(propServicesFactory()(&services)) || services == nullptr) {
        return nullptr;
    }
    VARIANT polite{};
    polite.vt = VT_I4;
    polite.lVal = kLiveSettingPolite;
    if (FAILED(services->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                     kLiveSettingProperty, polite))) {
        services->Release();
        return nullptr;
    }
    return services;
}

void clearLiveRegion(HWND control, IAccPropServices *services)
{
    if (services == nullptr) {
        return;
    }
    MSAAPROPID property = kLiveSettingProperty;
    services->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &property, 1);
    services->Release();
}

void notifyLiveRegionChange(HWND control)
{
    ::NotifyWinEvent(kEventLiveRegionChanged, control, OBJID_CLIENT, CHILDID_SELF);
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
