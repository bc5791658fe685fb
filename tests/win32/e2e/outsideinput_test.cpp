// End-to-end tests of what other programs, accessibility tools and the system do to the
// unchanged korvani.exe: how its starter asks it to show, clicks and commands posted while its
// file dialog or a box is up, Enter on the focused button, text put into the edit with
// WM_SETTEXT, and the open-file dialog the system shows.

#include "win32/controlids.h"
#include "win32/e2e/remotewindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <dlgs.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvani::e2e {
namespace {

// The korvani.exe the suite drives: --korvani=PATH, or the one beside this program.
std::wstring korvaniExe()
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring exe;
    constexpr std::wstring_view option = L"--korvani=";
    for (int i = 1; i < count; ++i) {
        const std::wstring_view argument = arguments[i];
        if (argument.starts_with(option)) {
            exe = argument.substr(option.size());
        }
    }
    LocalFree(arguments);
    if (exe.empty()) {
        std::wstring path(MAX_PATH, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
        exe = path.substr(0, path.find_last_of(L'\\') + 1) + L"korvani.exe";
    }
    return exe;
}

std::wstring temporaryFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

std::wstring className(HWND window)
{
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

BOOL CALLBACK collect(HWND window, LPARAM context)
{
    reinterpret_cast<std::vector<HWND> *>(context)->push_back(window);
    return TRUE;
}

// Waits until the program has dispatched every message posted to it before: posts a selection
// to the edit, which its loop (or the loop of a dialog or box it has open) handles in turn, and
// waits until the edit answers with it.
bool settled(Program &program, int first, int last)
{
    HWND edit = program.control(win32::kLabeledEdit1Id);
    PostMessageW(edit, EM_SETSEL, static_cast<WPARAM>(first), static_cast<LPARAM>(last));
    return waitUntil([&] {
        DWORD_PTR selection = 0;
        return SendMessageTimeoutW(edit, EM_GETSEL, 0, 0, SMTO_NORMAL, 1000, &selection) != 0 &&
               LOWORD(selection) == first && HIWORD(selection) == last;
    });
}

// Posts what a user cannot do while a run or a box is up, but other programs and accessibility
// tools can: a click of the button in both forms and each menu command, "Ende" included.
void postClicksAndCommands(Program &program)
{
    HWND button = program.control(win32::kButton1Id);
    PostMessageW(button, BM_CLICK, 0, 0);
    PostMessageW(program.mainWindow(), WM_COMMAND, MAKEWPARAM(win32::kButton1Id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    for (const int id : {win32::kMenuItem2Id, win32::kMenuItem1Id, win32::kMenuItem3Id}) {
        program.command(id);
    }
}

class OutsideInputTest : public ::testing::Test
{
protected:
    Program &start()
    {
        m_program = std::make_unique<Program>(korvaniExe(), temporaryFolder());
        return *m_program;
    }

    void expectExitCodeZero(Program &program)
    {
        PostMessageW(program.mainWindow(), WM_CLOSE, 0, 0);
        const auto code = program.waitForExit();
        ASSERT_TRUE(code.has_value()) << "the program does not end";
        EXPECT_EQ(*code, 0u);
    }

    std::unique_ptr<Program> m_program;
};

TEST_F(OutsideInputTest, DialogIsTheSystemsOwnWithoutAHookAndWithItsReadOnlyBox)
{
    Program &program = start();
    ASSERT_TRUE(program.type(L"Muster"));
    program.click(win32::kButton1Id);
    HWND dialog = program.waitForWindow(L"Open existing file");
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";
    // A hook or a template lives in a child dialog of the system's dialog.
    std::vector<HWND> children;
    EnumChildWindows(dialog, collect, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
        EXPECT_NE(className(child), L"#32770") << "a child dialog: the old dialog with a hook";
    }
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, chx1))) << "no read-only box";
    cancelFileDialog(dialog);
    HWND box = program.waitForWindow(L"Korvani");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(linesOf(messageBoxText(box)), linesOf(L"Konnte die Datei () nicht finden."));
    EXPECT_TRUE(closeMessageBox(box));
    expectExitCodeZero(program);
}

TEST_F(OutsideInputTest, ClicksAndCommandsDuringTheDialogStartNothing)
{
    Program &program = start();
    ASSERT_TRUE(program.type(L"Muster"));
    program.click(win32::kButton1Id);
    HWND dialog = program.waitForWindow(L"Open existing file");
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";

    postClicksAndCommands(program);
    ASSERT_TRUE(settled(program, 1, 3)) << "the program does not answer";
    EXPECT_EQ(topLevelWindows(program.processId(), L"Open existing file").size(), 1u)
        << "a second run inside the first";
    EXPECT_FALSE(program.hasWindow(L"Korvani")) << "a menu command's box over the dialog";
    EXPECT_FALSE(program.waitForExit(std::chrono::milliseconds(0))) << "Ende ended the run";

    // The run goes on as if nothing had come: its own message, and nothing after it.
    cancelFileDialog(dialog);
    HWND box = program.waitForWindow(L"Korvani");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(closeMessageBox(box));
    ASSERT_TRUE(settled(program, 2, 4));
    EXPECT_FALSE(program.hasWindow(L"Korvani"));
    EXPECT_FALSE(program.hasWindow(L"Open existing file"));
    expectExitCodeZero(program);
}

TEST_F(OutsideInputTest, ClicksAndCommandsDuringABoxStartNothing)
{
    Program &program = start();
    ASSERT_TRUE(program.type(L"Muster"));
    program.command(win32::kMenuItem2Id);
    HWND box = program.waitForWindow(L"Korvani");
    ASSERT_NE(box, nullptr) << "no box for Info";

    postClicksAndCommands(program);
    ASSERT_TRUE(settled(program, 1, 3)) << "the program does not answer";
    EXPECT_EQ(topLevelWindows(program.processId(), L"Korvani").size(), 2u)
        << "not the main window and one box";
    EXPECT_FALSE(program.hasWindow(L"Open existing file")) << "a run from under the box";
    EXPECT_FALSE(program.waitForExit(std::chrono::milliseconds(0))) << "Ende was taken";

    EXPECT_TRUE(closeMessageBox(box));
    ASSERT_TRUE(settled(program, 2, 4));
    EXPECT_FALSE(program.hasWindow(L"Korvani"));
    expectExitCodeZero(program);
}

TEST_F(OutsideInputTest, EnterOnTheButtonFocusedAgainAfterABoxStartsARun)
{
    Program &program = start();
    ASSERT_TRUE(program.type(L"Muster"));
    // The click takes the focus to the button; after the cancelled run's box it is back there.
    program.click(win32::kButton1Id);
    HWND dialog = program.waitForWindow(L"Open existing file");
    ASSERT_NE(dialog, nullptr);
    cancelFileDialog(dialog);
    HWND box = program.waitForWindow(L"Korvani");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(closeMessageBox(box));

    HWND button = program.control(win32::kButton1Id);
    PostMessageW(button, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(button, WM_KEYUP, VK_RETURN, 0xC0000001);
    // A run's dialog opens while the key is handled; the loop it runs takes the selection.
    ASSERT_TRUE(settled(program, 1, 3));
    dialog = program.waitForWindow(L"Open existing file", std::chrono::milliseconds(0));
    ASSERT_NE(dialog, nullptr) << "Enter on the focused button started no run";
    cancelFileDialog(dialog);
    box = program.waitForWindow(L"Korvani");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(closeMessageBox(box));
    expectExitCodeZero(program);
}

TEST_F(OutsideInputTest, TextPutIntoTheEditByAnotherProgramEnablesTheButton)
{
    Program &program = start();
    HWND button = program.control(win32::kButton1Id);
    HWND edit = program.control(win32::kLabeledEdit1Id);
    ASSERT_FALSE(IsWindowEnabled(button));
    const std::wstring text = L"Gr\u00fc\u00dfe";
    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                  SMTO_NORMAL, 10000, &result),
              0);
    // The change is handled before the sent message returns.
    EXPECT_TRUE(IsWindowEnabled(button)) << "text set from outside does not enable the button";
    EXPECT_EQ(windowText(edit), text);
    expectExitCodeZero(program);
}

// korvani.exe started as a shortcut or another program asks it to show: STARTUPINFO's
// wShowWindow, which the program receives as its nCmdShow.
class StartedAs
{
public:
    explicit StartedAs(WORD showWindow)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = showWindow;
        const std::wstring exe = korvaniExe();
        std::wstring commandLine = L"\"" + exe + L"\"";
        const std::wstring folder = temporaryFolder();
        if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &m_process)) {
            return;
        }
        waitUntil([this] {
            for (HWND window : topLevelWindows(m_process.dwProcessId, L"Korvani")) {
                if (className(window) == win32::kMainWindowClass) {
                    m_window = window;
                    return true;
                }
            }
            return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0;
        });
    }
    ~StartedAs()
    {
        if (m_process.hProcess == nullptr) {
            return;
        }
        if (WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.hProcess, 99);
            WaitForSingleObject(m_process.hProcess, 5000);
        }
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    StartedAs(const StartedAs &) = delete;
    StartedAs &operator=(const StartedAs &) = delete;

    HWND window() const { return m_window; }
    std::optional<DWORD> closeAndWait()
    {
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(m_process.hProcess, 20000) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 1;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION m_process{};
    HWND m_window = nullptr;
};

struct StartCase
{
    const char *name;
    WORD showWindow;
    bool minimised;
};

void PrintTo(const StartCase &row, std::ostream *out)
{
    *out << row.name;
}

class StartTest : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(StartTest, ShowsMinimisedWhenAskedAndNeverMaximised)
{
    StartedAs program(GetParam().showWindow);
    HWND window = program.window();
    ASSERT_NE(window, nullptr) << "no main window";
    // The frame centred on the desktop, as the layout puts it.
    RECT expected{0, 0, 400, 191};
    AdjustWindowRectEx(&expected, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, TRUE, 0);
    const int width = expected.right - expected.left;
    const int height = expected.bottom - expected.top;
    const int left =
        GetSystemMetrics(SM_XVIRTUALSCREEN) + (GetSystemMetrics(SM_CXVIRTUALSCREEN) - 400) / 2;
    const int top =
        GetSystemMetrics(SM_YVIRTUALSCREEN) + (GetSystemMetrics(SM_CYVIRTUALSCREEN) - 210) / 2;

    EXPECT_FALSE(IsZoomed(window)) << "maximised";
    EXPECT_EQ(IsIconic(window) != FALSE, GetParam().minimised);
    RECT frame{};
    if (GetParam().minimised) {
        // The window leaves its minimised state a moment before it is back in its frame: wait
        // for the frame's width, then check where it went.
        PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        ASSERT_TRUE(waitUntil([window, width, &frame] {
            return IsIconic(window) == FALSE && GetWindowRect(window, &frame) &&
                   frame.right - frame.left == width;
        })) << "not restored to its frame";
    }
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, left);
    EXPECT_EQ(frame.top, top);
    EXPECT_EQ(frame.right - frame.left, width);
    EXPECT_EQ(frame.bottom - frame.top, height);
    const auto code = program.closeAndWait();
    ASSERT_TRUE(code.has_value()) << "the program does not end";
    EXPECT_EQ(*code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Start, StartTest,
                         ::testing::Values(StartCase{"Normal", SW_SHOWNORMAL, false},
                                           StartCase{"Maximised", SW_SHOWMAXIMIZED, false},
                                           StartCase{"Minimised", SW_SHOWMINNOACTIVE, true}),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
} // namespace korvani::e2e
