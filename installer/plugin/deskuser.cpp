/*
 * Finds out which user owns the desktop, compares that user with the one this process runs as, and
 * can have the desktop's shell start a program. The shell's window leads to its process, and the
 * process to a user SID, through its token or else through the terminal services process list.
 * SIDs are passed around as byte copies, so no result depends on a system buffer that has been
 * freed. A lookup that fails gives an empty optional, which the comparison reports as unknown and
 * not as a different user. Starting a program goes through the shell's COM objects, reached from
 * the desktop's view.
 */
#include "plugin/deskuser.h"

#include <exdisp.h>
#include <sddl.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>
#include <wtsapi32.h>

#include <memory>
#include <utility>

namespace korvani::setup {
namespace {

// Closes a handle when it goes.
class Handle
{
public:
    // Null means no handle, so this suits calls that report failure as null, not those that return
    // INVALID_HANDLE_VALUE.
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }
    // A copy would close the same handle a second time.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }
    // For calls that fill in a handle. Use it only while empty, since a handle already held would
    // be overwritten without being closed.
    HANDLE *put() { return &m_handle; }

private:
    HANDLE m_handle;
};

// Releases a COM interface when it goes.
template <typename T> class Com
{
public:
    Com() = default;
    ~Com()
    {
        if (m_pointer != nullptr) {
            m_pointer->Release();
        }
    }
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    T *operator->() const { return m_pointer; }
    T *get() const { return m_pointer; }
    T **put() { return &m_pointer; }
    // COM calls that take an interface ID return the pointer through void **; the ID passed must
    // be that of T.
    void **putVoid() { return reinterpret_cast<void **>(&m_pointer); }

private:
    T *m_pointer = nullptr;
};

// A SID has a variable length, so its size is asked for first. The copy owns its bytes, which lets
// callers free the source straight away.
std::optional<Sid> copySid(PSID sid)
{
    if (sid == nullptr || !IsValidSid(sid)) {
        return std::nullopt;
    }
    const DWORD length = GetLengthSid(sid);
    Sid copy(length);
    if (!CopySid(length, copy.data(), sid)) {
        return std::nullopt;
    }
    return copy;
}

std::optional<Sid> userOfToken(HANDLE token)
{
    DWORD size = 0;
    // This first call is expected to fail; it only reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    // The SID pointer leads into the local buffer, so it must be copied before returning.
    return copySid(reinterpret_cast<const TOKEN_USER *>(buffer.data())->User.Sid);
}

// The list can name the user of a process whose token cannot be opened. An entry without a SID
// gives nothing, as does a process not in the list.
std::optional<Sid> userFromProcessList(DWORD processId)
{
    PWTS_PROCESS_INFOW processes = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count)) {
        return std::nullopt;
    }
    std::optional<Sid> user;
    for (DWORD i = 0; i < count; ++i) {
        if (processes[i].ProcessId == processId) {
            user = copySid(processes[i].pUserSid);
            break;
        }
    }
    // The SIDs lie in this same block, so it is freed only after the copy.
    WTSFreeMemory(processes);
    return user;
}

// Initialises COM for the calling thread while it lives, unless the thread has it already.
class ComApartment
{
public:
    ComApartment()
        : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))
    {
    }
    ~ComApartment()
    {
        // S_FALSE, for a thread already initialised in the same model, is a success and needs its
        // matching call too. RPC_E_CHANGED_MODE is a failure and added no reference, so it must
        // not be balanced.
        if (SUCCEEDED(m_result)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
    // Another model set by the caller serves as well.
    bool usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

// The desktop's view in the shell, as IShellWindows names it, with its window.
HRESULT findDesktop(Com<IShellWindows> &windows, Com<IDispatch> &desktop, HWND &window)
{
    HRESULT result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_IShellWindows, windows.putVoid());
    if (FAILED(result)) {
        return result;
    }
    VARIANT nowhere;
    VariantInit(&nowhere);
    long handle = 0;
    result = windows->FindWindowSW(&nowhere, &nowhere, SWC_DESKTOP, &handle, SWFO_NEEDDISPATCH,
                                   desktop.put());
    // S_FALSE means that no desktop window was found, yet it passes as a success. Turning it into
    // E_FAIL lets callers rely on FAILED alone and never use an empty desktop pointer.
    if (result != S_OK) {
        return FAILED(result) ? result : E_FAIL;
    }
    // Window handles have 32 significant bits even in 64-bit programs, so the long holds one
    // whole; it is widened before the cast.
    window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(handle));
    return S_OK;
}

// Where the desktop has no window registered as the shell's (GetShellWindow), the window of the
// desktop's view that IShellWindows names.
HWND desktopFromShellWindows()
{
    // Declared first so that it is destroyed last: the interfaces must be released before COM is
    // shut down.
    const ComApartment apartment;
    Com<IShellWindows> windows;
    Com<IDispatch> desktop;
    HWND window = nullptr;
    if (!apartment.usable() || FAILED(findDesktop(windows, desktop, window))) {
        return nullptr;
    }
    return window;
}

} // namespace

// A missing or empty SID on either side is no proof of a different user, hence Unknown. EqualSid
// takes non-const pointers, which is why the casts are there.
DeskMatch compareUsers(const Sid &own, const std::optional<Sid> &desk)
{
    if (!desk || desk->empty() || own.empty()) {
        return DeskMatch::Unknown;
    }
    return EqualSid(const_cast<BYTE *>(own.data()), const_cast<BYTE *>(desk->data()))
               ? DeskMatch::Same
               : DeskMatch::Other;
}

// Reads the token of the process, so impersonation on the calling thread does not change the
// answer.
std::optional<Sid> processUser()
{
    Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        return std::nullopt;
    }
    return userOfToken(token.get());
}

std::optional<Sid> userOfProcess(DWORD processId)
{
    // 0 is what shellProcess returns when it finds no desktop.
    if (processId == 0) {
        return std::nullopt;
    }
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    Handle token;
    if (process.get() != nullptr && OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) {
        if (auto user = userOfToken(token.get())) {
            return user;
        }
    }
    // Reached when the process or its token could not be opened, or the token gave no user.
    return userFromProcessList(processId);
}

DWORD shellProcess()
{
    HWND shell = GetShellWindow();
    // The COM route is only tried when the plain call finds nothing.
    if (shell == nullptr) {
        shell = desktopFromShellWindows();
    }
    DWORD processId = 0;
    if (shell != nullptr) {
        GetWindowThreadProcessId(shell, &processId);
    }
    return processId;
}

std::optional<Sid> deskUser()
{
    return userOfProcess(shellProcess());
}

std::wstring accountName(const Sid &sid)
{
    PSID pointer = const_cast<BYTE *>(sid.data());
    wchar_t name[256]{};
    wchar_t domain[256]{};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    // Gives "DOMAIN\name", or the bare name if the domain is empty. A SID that resolves to no
    // account, or to a name too long for the buffer, falls through to its "S-1-..." form, and "?"
    // is the last resort.
    if (LookupAccountSidW(nullptr, pointer, name, &nameSize, domain, &domainSize, &use) &&
        name[0] != L'\0') {
        return domain[0] != L'\0' ? std::wstring(domain) + L'\\' + name : std::wstring(name);
    }
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(pointer, &text)) {
        return L"?";
    }
    std::wstring result(text);
    LocalFree(text);
    return result;
}

std::optional<Sid> sidFromString(const std::wstring &text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &sid)) {
        return std::nullopt;
    }
    // The converted SID is allocated by the system and must go back through LocalFree, so a copy
    // is returned.
    auto copy = copySid(sid);
    LocalFree(sid);
    return copy;
}

// Walks from the desktop window to the shell's own automation object and calls ShellExecute there.
// The call is carried out in the shell's process, so the program starts as the desktop's user,
// even if this process runs elevated or as someone else. The first step that fails ends the walk
// with its result.
HRESULT shellExecuteFromDesktop(const std::wstring &file, const std::wstring &parameters)
{
    const ComApartment apartment;
    if (!apartment.usable()) {
        return apartment.result();
    }
    Com<IShellWindows> windows;
    Com<IDispatch> desktop;
    HWND window = nullptr;
    HRESULT result = findDesktop(windows, desktop, window);
    if (FAILED(result)) {
        return result;
    }
    Com<IServiceProvider> services;
    result = desktop->QueryInterface(IID_IServiceProvider, services.putVoid());
    if (FAILED(result)) {
        return result;
    }
    Com<IShellBrowser> browser;
    result = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.putVoid());
    if (FAILED(result)) {
        return result;
    }
    Com<IShellView> view;
    result = browser->QueryActiveShellView(view.put());
    if (FAILED(result)) {
        return result;
    }
    Com<IDispatch> background;
    // The background object stands for the folder view itself, not for selected items, so nothing
    // has to be selected on the desktop.
    result = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid());
    if (FAILED(result)) {
        return result;
    }
    Com<IShellFolderViewDual> folderView;
    result = background->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid());
    if (FAILED(result)) {
        return result;
    }
    Com<IDispatch> application;
    result = folderView->get_Application(application.put());
    if (FAILED(result)) {
        return result;
    }
    Com<IShellDispatch2> shell;
    result = application->QueryInterface(IID_IShellDispatch2, shell.putVoid());
    if (FAILED(result)) {
        return result;
    }
    const std::unique_ptr<OLECHAR, decltype(&SysFreeString)> path(SysAllocString(file.c_str()),
                                                                  &SysFreeString);
    if (!path) {
        return E_OUTOFMEMORY;
    }
    // An empty VARIANT leaves the directory, the verb and the show state to the shell's defaults.
    VARIANT none;
    VariantInit(&none);
    VARIANT arguments;
    VariantInit(&arguments);
    // Without parameters the argument stays an empty VARIANT, which counts as not given.
    if (!parameters.empty()) {
        arguments.vt = VT_BSTR;
        arguments.bstrVal = SysAllocString(parameters.c_str());
        if (arguments.bstrVal == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    result = shell->ShellExecute(path.get(), arguments, none, none, none);
    // Frees the parameter string, whether or not the call succeeded.
    VariantClear(&arguments);
    return result;
}

} // namespace korvani::setup
