/*
 * Starts a program in its own process and works its windows from outside with window messages. The
 * Program constructor finds the main window once, and later calls reach the controls through that
 * handle; the free functions take the handle of a dialog or box, such as waitForWindow returns.
 * Clicks, keys and commands are posted, so these calls do not wait for the program's handler, and
 * outcomes are seen by polling with waitUntil. Questions are sent with a timeout, so a missing
 * answer becomes an empty result instead of a hang.
 */
#include "win32/e2e/remotewindow.h"

#include "win32/controlids.h"

#include <commctrl.h>

#include <stdexcept>
#include <thread>

namespace korvani::e2e {

namespace {

// The name box of the Explorer-style open-file dialog (cmb13 in the system's dialog template).
constexpr int kFileNameBoxId = 0x47C;

std::wstring className(HWND window)
{
    // Starts as an empty string, so a failed lookup, for example on a window just destroyed,
    // yields an empty name that matches no class.
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// Carries the criteria into the EnumWindows callback and the matches out, through its single
// LPARAM. The caption is only a view, so its text must outlive the enumeration.
struct WindowSearch
{
    DWORD processId;
    std::wstring_view caption;
    std::vector<HWND> found;
};

BOOL CALLBACK collectTopLevel(HWND window, LPARAM context)
{
    auto &search = *reinterpret_cast<WindowSearch *>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId || !IsWindowVisible(window)) {
        return TRUE;
    }
    // Captions of top-level windows are held by the system: InternalGetWindowText reads them
    // without a message, so a window whose thread does not pump cannot hold the search up.
    wchar_t caption[256] = L"";
    // The whole caption must match, and one longer than 255 units is cut here.
    InternalGetWindowText(window, caption, 256);
    if (search.caption == caption) {
        search.found.push_back(window);
    }
    return TRUE;
}

BOOL CALLBACK collectChildren(HWND window, LPARAM context)
{
    reinterpret_cast<std::vector<HWND> *>(context)->push_back(window);
    return TRUE;
}

// EnumChildWindows also descends into children of children, so nested controls are in the result.
std::vector<HWND> childrenOf(HWND parent)
{
    std::vector<HWND> children;
    EnumChildWindows(parent, collectChildren, reinterpret_cast<LPARAM>(&children));
    return children;
}

// A block of the other process's memory that the status bar can write its text into.
class RemoteBuffer
{
public:
    RemoteBuffer(HANDLE process, std::size_t bytes) : m_process(process)
    {
        m_address =
            VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer()
    {
        if (m_address != nullptr) {
            VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
        }
    }
    RemoteBuffer(const RemoteBuffer &) = delete;
    RemoteBuffer &operator=(const RemoteBuffer &) = delete;

    void *address() const { return m_address; }

private:
    // Borrowed, not owned: the handle must stay open until the destructor has freed the block.
    HANDLE m_process;
    void *m_address = nullptr;
};

} // namespace

std::wstring widen(std::string_view text)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // The first call only measures, the second converts. With an explicit length no terminator is
    // counted: the two UTF-8 bytes of "ü" give one unit.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Tested before the deadline, so a patience of zero still checks once.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<LRESULT> ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           std::chrono::milliseconds patience)
{
    DWORD_PTR reply = 0;
    // The return value tells whether an answer came, and the answer itself goes to reply. A
    // genuine answer of 0 thus stays distinct from silence.
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                            static_cast<UINT>(patience.count()), &reply) == 0) {
        return std::nullopt;
    }
    return static_cast<LRESULT>(reply);
}

std::wstring windowText(HWND window)
{
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length) == 0) {
        return {};
    }
    // WM_GETTEXT counts the terminator in the buffer size but not in its result: "Muster" needs 7
    // units and reports 6, to which the string is then cut.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, 5000, &copied) == 0) {
        return {};
    }
    text.resize(copied);
    return text;
}

std::vector<HWND> topLevelWindows(DWORD processId, std::wstring_view caption)
{
    WindowSearch search{processId, caption, {}};
    EnumWindows(collectTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<std::wstring> linesOf(std::wstring_view text)
{
    // Begins with one empty line, so empty text gives one line and a trailing break adds an empty
    // last one: "a\r\nb\r" becomes "a", "b", "".
    std::vector<std::wstring> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
            lines.emplace_back();
        } else {
            lines.back().push_back(text[i]);
        }
    }
    return lines;
}

Program::Program(const std::wstring &exe, const std::wstring &folder)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it needs a modifiable string. The quotes
    // keep a path with spaces together as one argument.
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &m_process)) {
        throw std::runtime_error("cannot start " + narrow(exe) + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    const bool shown = waitUntil([this] {
        for (HWND window : topLevelWindows(processId(), L"Korvani")) {
            // Message boxes can carry the same caption; the class tells the main window apart.
            if (className(window) == win32::kMainWindowClass) {
                m_mainWindow = window;
                return true;
            }
        }
        // An early exit also ends the wait, rather than using up the whole patience. The wait can
        // therefore succeed without a window, which is why the handle is tested as well below.
        return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0;
    });
    if (!shown || m_mainWindow == nullptr) {
        // The destructor does not run when a constructor throws, so the process and both handles
        // are released here.
        TerminateProcess(m_process.hProcess, 99);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
        throw std::runtime_error(narrow(exe) + " showed no main window");
    }
}

Program::~Program()
{
    if (WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(m_process.hProcess, 99);
        // TerminateProcess only starts the ending, so wait a while for the process to be gone.
        WaitForSingleObject(m_process.hProcess, 5000);
    }
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
}

HWND Program::control(int id) const
{
    return GetDlgItem(m_mainWindow, id);
}

bool Program::type(std::wstring_view text)
{
    HWND edit = control(win32::kLabeledEdit1Id);
    // Worked out before anything is posted, since the edit may change as soon as the first unit
    // arrives. With "Mus" present, typing "ter" waits for "Muster".
    const std::wstring expected = windowText(edit) + std::wstring(text);
    for (wchar_t unit : text) {
        PostMessageW(edit, WM_CHAR, unit, 1);
    }
    return waitUntil([&] { return windowText(edit) == expected; });
}

void Program::click(int id)
{
    // Posted, because a sent click would not return until its handler had, and that handler may be
    // running a modal dialog.
    PostMessageW(control(id), BM_CLICK, 0, 0);
}

void Program::command(int id)
{
    PostMessageW(m_mainWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

std::optional<std::wstring> Program::statusText(std::chrono::milliseconds patience)
{
    HWND bar = control(win32::kStatusBar1Id);
    const auto timeout = static_cast<UINT>(patience.count());
    // In simple mode the bar answers for its simple text at part 0.
    DWORD_PTR reply = 0;
    // SMTO_NORMAL keeps waiting for the full timeout even if the system considers the program
    // hung, as it may during a long run.
    if (SendMessageTimeoutW(bar, SB_GETTEXTLENGTHW, 0, 0, SMTO_NORMAL, timeout, &reply) == 0) {
        return std::nullopt;
    }
    const std::size_t units = LOWORD(reply);
    // The system does not copy SB_GETTEXTW's buffer between processes, so the pointer must be
    // valid in the program's own address space. Five characters take 12 bytes with the terminator.
    RemoteBuffer buffer(m_process.hProcess, (units + 1) * sizeof(wchar_t));
    if (buffer.address() == nullptr) {
        return std::nullopt;
    }
    if (SendMessageTimeoutW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buffer.address()),
                            SMTO_NORMAL, timeout, &reply) == 0) {
        return std::nullopt;
    }
    std::wstring text(units, L'\0');
    SIZE_T read = 0;
    if (units > 0 && !ReadProcessMemory(m_process.hProcess, buffer.address(), text.data(),
                                        units * sizeof(wchar_t), &read)) {
        return std::nullopt;
    }
    return text;
}

HWND Program::waitForWindow(std::wstring_view caption, std::chrono::milliseconds patience)
{
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (HWND window : topLevelWindows(processId(), caption)) {
                // The main window is skipped because its caption "Korvani" is also that of the
                // program's boxes.
                if (window != m_mainWindow) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        patience);
    return found;
}

bool Program::hasWindow(std::wstring_view caption) const
{
    for (HWND window : topLevelWindows(m_process.dwProcessId, caption)) {
        if (window != m_mainWindow) {
            return true;
        }
    }
    return false;
}

std::optional<DWORD> Program::waitForExit(std::chrono::milliseconds patience)
{
    // A patience of zero only asks whether the process has ended.
    if (WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(patience.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process.hProcess, &code);
    return code;
}

std::wstring messageBoxText(HWND box)
{
    for (HWND child : childrenOf(box)) {
        // Window class names ignore case, so the comparison does too. A static control without
        // text, such as one holding an icon, is passed over below.
        if (_wcsicmp(className(child).c_str(), L"Static") != 0) {
            continue;
        }
        std::wstring text = windowText(child);
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

bool closeMessageBox(HWND box)
{
    for (HWND child : childrenOf(box)) {
        // Takes the first visible button found, so in a box with several buttons that one decides
        // the answer.
        if (_wcsicmp(className(child).c_str(), L"Button") == 0 && IsWindowVisible(child)) {
            PostMessageW(child, BM_CLICK, 0, 0);
            return waitUntil([box] { return !IsWindow(box); });
        }
    }
    // Reached when no visible button exists.
    PostMessageW(box, WM_CLOSE, 0, 0);
    return waitUntil([box] { return !IsWindow(box); });
}

bool confirmFileDialog(HWND dialog, std::wstring_view name)
{
    HWND box = GetDlgItem(dialog, kFileNameBoxId);
    if (box == nullptr) {
        return false;
    }
    // No answer and an answer of no edit both become null, and the name then goes to the box
    // itself.
    HWND edit = reinterpret_cast<HWND>(ask(box, CBEM_GETEDITCONTROL).value_or(0));
    if (edit == nullptr) {
        edit = box;
    }
    // A view need not end in a terminator, which WM_SETTEXT requires, hence the copy.
    const std::wstring wanted(name);
    // WM_SETTEXT carries its string across processes; the dialog reads the box only on OK.
    if (!ask(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wanted.c_str())) ||
        windowText(edit) != wanted) {
        return false;
    }
    // Has the form of the OK button's own notification. It is posted, so true means that the name
    // was taken and OK was requested, not that the dialog has closed.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return true;
}

void cancelFileDialog(HWND dialog)
{
    // Returns before the dialog has closed; callers wait for whatever follows it.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
}

} // namespace korvani::e2e
