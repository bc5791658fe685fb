// korvani-setup-drive: goes through the setup's pages as a user would and checks how its last
// page starts Korvani.
//
//   korvani-setup-drive SETUP [--other-user]
//
// Clicks "Weiter" on each page, picks "Nur für mich" on the page that asks for whom to install,
// leaves "Korvani ausführen" ticked on the last page and clicks "Fertig stellen". Korvani's window
// must then come up in a process that the setup did not start itself: the user's shell starts it,
// with the user's rights rather than the setup's. Prints "started-by PARENT-PID IMAGE" and closes
// the program again. With --other-user the setup is one that finds another user at the desk than
// its own: "Nur für mich" must be disabled, with the line that says why, and ticking it anyway
// must not make it install for the current user (check-setup.sh looks at what it installed). Exits
// with 0 on success, 1 when the setup or the program misbehaves, 64 on wrong usage.

#include "win32/controlids.h"
#include "win32/e2e/remotewindow.h"

#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using korvani::e2e::narrow;
using korvani::e2e::waitUntil;
using korvani::e2e::windowText;

// A whole install, its pages included, ends well within this.
constexpr std::chrono::seconds kSetupPatience{60};
constexpr UINT kAnswerMs = 5000;
constexpr int kNextButton = 1;

constexpr std::wstring_view kAllUsersChoice = L"Für &alle Benutzer";
constexpr std::wstring_view kCurrentUserChoice = L"Nur für &mich";
constexpr std::wstring_view kRunChoice = L"Korvani ausführen";
constexpr std::wstring_view kNotTheDeskUser =
    L"„Nur für mich“ ist nicht möglich: Das Setup läuft als ";

int fail(const std::string &message)
{
    std::fprintf(stderr, "korvani-setup-drive: %s\n", message.c_str());
    return 1;
}

// Closes a handle when it goes.
class Handle
{
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The setup's visible wizard window: a top-level dialog of process \p processId.
HWND wizardOf(DWORD processId)
{
    struct Search
    {
        DWORD processId;
        HWND found;
    } search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto &state = *reinterpret_cast<Search *>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[16]{};
            GetClassNameW(window, className, 16);
            if (owner == state.processId && IsWindowVisible(window) &&
                std::wstring_view(className) == L"#32770") {
                state.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every visible descendant of \p window.
std::vector<HWND> visibleDescendants(HWND window)
{
    std::vector<HWND> found;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM parameter) -> BOOL {
            if (IsWindowVisible(child)) {
                reinterpret_cast<std::vector<HWND> *>(parameter)->push_back(child);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The visible control of \p wizard whose text is \p text, or nullptr.
HWND controlWithText(HWND wizard, std::wstring_view text)
{
    for (HWND child : visibleDescendants(wizard)) {
        if (windowText(child) == text) {
            return child;
        }
    }
    return nullptr;
}

// The visible control of \p wizard whose text begins with \p start, or nullptr.
HWND controlStartingWith(HWND wizard, std::wstring_view start)
{
    for (HWND child : visibleDescendants(wizard)) {
        if (windowText(child).starts_with(start)) {
            return child;
        }
    }
    return nullptr;
}

// The dialog of the page the wizard shows now: its visible child dialog.
HWND currentPage(HWND wizard)
{
    for (HWND child : visibleDescendants(wizard)) {
        wchar_t className[16]{};
        GetClassNameW(child, className, 16);
        if (GetParent(child) == wizard && std::wstring_view(className) == L"#32770") {
            return child;
        }
    }
    return nullptr;
}

// What tells the page \p page from the one before it: the texts of its controls. Its handle does
// not, since a new page may get the handle of the one just destroyed.
std::wstring pageSignature(HWND page)
{
    std::wstring signature;
    for (HWND child : visibleDescendants(page)) {
        signature += windowText(child);
        signature += L'\n';
    }
    return signature;
}

// Whether \p page shows the progress of the install, which goes on to the next page by itself.
bool showsProgress(HWND page)
{
    for (HWND child : visibleDescendants(page)) {
        wchar_t className[32]{};
        GetClassNameW(child, className, 32);
        if (std::wstring_view(className) == PROGRESS_CLASSW) {
            return true;
        }
    }
    return false;
}

std::optional<LRESULT> ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs,
                            &result) == 0) {
        return std::nullopt;
    }
    return static_cast<LRESULT>(result);
}

bool isChecked(HWND button)
{
    return ask(button, BM_GETCHECK).value_or(BST_UNCHECKED) == BST_CHECKED;
}

// Ticks \p choice, and unticks \p other when given, as a click on a radio button does.
bool tick(HWND choice, HWND other = nullptr)
{
    if (other != nullptr && !ask(other, BM_SETCHECK, BST_UNCHECKED)) {
        return false;
    }
    return ask(choice, BM_SETCHECK, BST_CHECKED) && isChecked(choice);
}

void clickNext(HWND wizard)
{
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(kNextButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(wizard, kNextButton)));
}

struct ProcessEntry
{
    DWORD parent = 0;
    std::wstring image;
};

std::optional<ProcessEntry> processEntry(DWORD processId)
{
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == processId) {
            return ProcessEntry{entry.th32ParentProcessID, entry.szExeFile};
        }
    }
    return std::nullopt;
}

// Whether \p process runs with an elevated token; nothing when that cannot be read.
std::optional<bool> isElevated(HANDLE process)
{
    HANDLE token = nullptr;
    if (process == nullptr || !OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return std::nullopt;
    }
    Handle owned(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
        return std::nullopt;
    }
    return elevation.TokenIsElevated != 0;
}

// The elevation of the process that shows the desktop, the logged-in user's shell.
std::optional<bool> isShellElevated()
{
    DWORD shellId = 0;
    GetWindowThreadProcessId(GetShellWindow(), &shellId);
    Handle shell(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellId));
    return isElevated(shell.get());
}

std::string describe(std::optional<bool> elevated)
{
    return elevated ? (*elevated ? "yes" : "no") : "unknown";
}

// Wine gives every process of a prefix the same token, whoever starts it.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Goes through the pages up to the last one and finishes there with the run box ticked.
int finishSetup(DWORD setupId, bool otherUser)
{
    HWND wizard = nullptr;
    std::wstring lastSignature;
    bool askedForWhom = false;
    const auto deadline = std::chrono::steady_clock::now() + kSetupPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        Sleep(20);
        wizard = wizardOf(setupId);
        if (wizard == nullptr) {
            continue;
        }
        const HWND page = currentPage(wizard);
        const HWND next = GetDlgItem(wizard, kNextButton);
        if (page == nullptr || next == nullptr || !IsWindowEnabled(next) || showsProgress(page)) {
            continue;
        }
        std::wstring signature = pageSignature(page);
        if (signature == lastSignature) {
            continue;
        }
        if (const HWND run = controlWithText(wizard, kRunChoice)) {
            if (!isChecked(run) && !tick(run)) {
                return fail("the last page does not take the tick of \"Korvani ausführen\"");
            }
            if (!askedForWhom) {
                return fail("no page asked for whom to install");
            }
            clickNext(wizard);
            return 0;
        }
        if (const HWND mine = controlWithText(wizard, kCurrentUserChoice)) {
            const HWND everyone = controlWithText(wizard, kAllUsersChoice);
            if (everyone == nullptr) {
                return fail("the page that asks for whom offers no \"Für alle Benutzer\"");
            }
            if (otherUser && IsWindowEnabled(mine)) {
                return fail("\"Nur für mich\" is enabled, although the setup runs as another "
                            "user than the one at the desk");
            }
            if (otherUser && controlStartingWith(wizard, kNotTheDeskUser) == nullptr) {
                return fail("the page does not say why \"Nur für mich\" is disabled");
            }
            if (!tick(mine, everyone)) {
                return fail("the page that asks for whom does not take \"Nur für mich\"");
            }
            askedForWhom = true;
        }
        lastSignature = std::move(signature);
        clickNext(wizard);
    }
    return fail("the setup did not reach its last page in time");
}

int drive(const std::wstring &setup, bool otherUser)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + setup + L"\"";
    if (!CreateProcessW(setup.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return fail("cannot start the setup (error " + std::to_string(GetLastError()) + ")");
    }
    Handle setupProcess(process.hProcess);
    Handle setupThread(process.hThread);
    const auto setupElevated = isElevated(setupProcess.get());
    if (const int failed = finishSetup(process.dwProcessId, otherUser)) {
        TerminateProcess(setupProcess.get(), 1);
        return failed;
    }
    if (WaitForSingleObject(setupProcess.get(), 30000) != WAIT_OBJECT_0) {
        TerminateProcess(setupProcess.get(), 1);
        return fail("the setup does not end after \"Fertig stellen\"");
    }
    DWORD setupCode = 1;
    GetExitCodeProcess(setupProcess.get(), &setupCode);
    if (setupCode != 0) {
        return fail("the setup ended with " + std::to_string(setupCode));
    }

    HWND window = nullptr;
    if (!waitUntil([&] {
            window = FindWindowW(korvani::win32::kMainWindowClass, nullptr);
            return window != nullptr;
        })) {
        return fail("the last page did not start Korvani");
    }
    DWORD programId = 0;
    GetWindowThreadProcessId(window, &programId);
    const auto program = processEntry(programId);
    if (!program) {
        return fail("Korvani's process is not in the process list");
    }
    const auto parent = processEntry(program->parent);
    const std::string parentImage = parent ? narrow(parent->image) : "(ended)";
    std::printf("started-by %lu %s\n", program->parent, parentImage.c_str());
    std::fflush(stdout);

    Handle programProcess(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, programId));
    const auto programElevated = isElevated(programProcess.get());
    const auto shellElevated = isShellElevated();
    std::printf("elevated setup %s shell %s korvani %s\n", describe(setupElevated).c_str(),
                describe(shellElevated).c_str(), describe(programElevated).c_str());
    std::fflush(stdout);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (programProcess.get() != nullptr &&
        WaitForSingleObject(programProcess.get(), 20000) != WAIT_OBJECT_0) {
        return fail("Korvani does not end after WM_CLOSE");
    }
    if (program->parent == process.dwProcessId) {
        return fail("the setup started Korvani itself, with its own rights");
    }
    // On Windows Korvani has the rights of the user's shell, whatever the setup's. Without a
    // shell window (a session with no desktop shell) there is nothing to compare with.
    if (!underWine() && shellElevated && programElevated != shellElevated) {
        return fail("Korvani's elevation is not the shell's");
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const bool otherUser = argc == 3 && std::wstring_view(argv[2]) == L"--other-user";
    if (argc != 2 && !otherUser) {
        std::fprintf(stderr, "usage: korvani-setup-drive SETUP [--other-user]\n");
        return 64;
    }
    try {
        return drive(argv[1], otherUser);
    } catch (const std::exception &failure) {
        return fail(failure.what());
    }
}
