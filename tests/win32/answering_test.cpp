// The window during a run's long work: while the load and the save are held at their opening
// of a file, on the thread that does the work, another process (win32_pinger) asks the window
// as the system does whether it is alive, covers and uncovers it, clicks it and closes it, and
// the test asks the
// window's thread what cursor it shows and what the status bar shows. A window whose thread were
// doing the work itself could answer none of it: the pinger's deadlines fail the test.

#include "removal/windows/win32calls.h"
#include "support/testfiles.h"
#include "win32/controlids.h"
#include "win32/fakefiledialog.h"
#include "win32/windowtest.h"

#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using korvani::test::statusBarText;
namespace ids = korvani::win32;

// Even, so that the numbered lines split into halves: 0, 2, ... 69998 carry the search text and
// go, 1, 3, ... 69999 stay.
constexpr int kLines = 70000;
// Asks the window's thread for the cursor it shows.
constexpr UINT kCursorQuestion = WM_APP + 20;

// Shared between the test's thread, which fills it and checks it after the run, and the thread
// that opens the files, which runs the actions and sets the flags. An action left empty holds
// nothing, but its open is still recorded.
struct Held
{
    DWORD windowThread = 0;
    std::function<void()> atLoad;
    std::function<void()> atSave;
    bool loadHeld = false;
    bool saveHeld = false;
    bool heldOnWindowThread = false;
};
// heldCreateFile has the system's signature and no room for a context, so it finds the running
// test here. It reads this without a null check: the pointer must be set before the hook goes in
// and cleared only after the hook is out.
Held *held = nullptr;

HANDLE WINAPI heldCreateFile(LPCWSTR name, DWORD access, DWORD share,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE templateFile)
{
    // The access asked for tells the two apart: any open with GENERIC_WRITE counts as the save,
    // every other one as the load.
    const bool writing = (access & GENERIC_WRITE) != 0;
    bool &done = writing ? held->saveHeld : held->loadHeld;
    if (!done) {
        // Set before the action runs, so that the first open of each kind is held once and later
        // ones go straight through, even one made by the action itself.
        done = true;
        // Or-ed, so that a save on another thread cannot wipe out a load that was held on the
        // window's thread.
        held->heldOnWindowThread =
            held->heldOnWindowThread || ::GetCurrentThreadId() == held->windowThread;
        const std::function<void()> &act = writing ? held->atSave : held->atLoad;
        if (act) {
            act();
        }
    }
    // Goes to the real table, not to systemCalls(), whose entry is this very function and would
    // call itself without end.
    return korvani::win32::realSystemCalls().createFileW(name, access, share, security, disposition,
                                                         flags, templateFile);
}

// GetCursor answers for the calling thread, so the question has to be answered inside the window's
// procedure. The subclass takes itself off at WM_NCDESTROY, before the window is gone.
LRESULT CALLBACK answersCursor(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                               [[maybe_unused]] UINT_PTR id, [[maybe_unused]] DWORD_PTR data)
{
    if (message == kCursorQuestion) {
        return reinterpret_cast<LRESULT>(::GetCursor());
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, answersCursor, 0);
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

struct PingerResult
{
    // Not 0 until a pinger has really ended, so a test fails as well when its action never ran or
    // the process did not start.
    DWORD exitCode = 0xFFFFFFFF;
    std::string said;
};

std::wstring pingerPath()
{
    std::wstring path(MAX_PATH, L'\0');
    // The call returns the length without the terminating null, and 0 on failure; the resize cuts
    // the padding off, which would otherwise end up inside the path.
    path.resize(::GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return (fs::path(path).parent_path() / L"win32_pinger.exe").wstring();
}

// A window handle means the same in every process, so its number in decimal is enough for the
// pinger to find the window.
std::wstring handleText(HWND handle)
{
    return std::to_wstring(reinterpret_cast<INT_PTR>(handle));
}

// Runs win32_pinger against \p window and waits for its end, with a deadline.
PingerResult runPinger(HWND window, const std::wstring &actions)
{
    PingerResult result;
    // Makes both pipe ends inheritable; the read end is taken out again below, so that the child
    // gets only the end it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        result.said = "no pipe";
        return result;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The path is quoted because it may hold spaces; the actions are not, so that each word
    // arrives as an argument of its own.
    std::wstring commandLine = L"\"" + pingerPath() + L"\" " + handleText(window) + L" " + actions;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = writeEnd;
    startup.hStdOutput = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (!started) {
        ::CloseHandle(readEnd);
        result.said = "cannot start the pinger";
        return result;
    }
    // A pinger stuck for 20 s is ended with code 3, which fails the check for 0. Termination is
    // not immediate, hence the second wait: until the process is gone, its exit code would read as
    // still active.
    if (::WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 3);
        ::WaitForSingleObject(process.hProcess, 5000);
        result.said = "<did not end in time> ";
    }
    ::GetExitCodeProcess(process.hProcess, &result.exitCode);
    char buffer[512];
    DWORD got = 0;
    // Ends when no write end is left open. That is why this process closed its own copy right
    // after the start; with it open, the last ReadFile would wait forever.
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        result.said.append(buffer, got);
    }
    ::CloseHandle(readEnd);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

class AnsweringTest : public korvani::test::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        folder = fs::temp_directory_path() /
                 (L"korvani answering " + std::to_wstring(::GetCurrentProcessId()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string lines;
        // Builds input and expected output together: "Muster 0" goes into the input only, "frei 1"
        // into both.
        for (int i = 0; i < kLines; ++i) {
            lines += (i % 2 == 0 ? "Muster " : "frei ") + std::to_string(i) + "\r\n";
            if (i % 2 == 1) {
                kept += "frei " + std::to_string(i) + "\r\n";
            }
        }
        input = folder / L"liste.txt";
        korvani::test::writeFile(korvani::test::utf8Of(input), lines);
        dialog = korvani::test::standIn(window->OpenDialog1);
        dialog->confirm(input.wstring());
        state.windowThread = ::GetCurrentThreadId();
        // Before the hook is installed on the next line, since heldCreateFile follows this pointer
        // at once.
        held = &state;
        korvani::win32::systemCalls().createFileW = heldCreateFile;
        ASSERT_TRUE(::SetWindowSubclass(window->handle(), answersCursor, 0, 0));
        type("Muster");
    }
    void TearDown() override
    {
        // The hook goes out first, then the pointer it uses is cleared.
        korvani::win32::systemCalls() = korvani::win32::realSystemCalls();
        held = nullptr;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        WindowTest::TearDown();
    }

    // The cursor the window's thread shows, asked from the thread that does the work.
    std::optional<HCURSOR> cursorShown()
    {
        // An empty result means no answer within 3 s, which keeps it apart from a null cursor,
        // itself a possible answer.
        DWORD_PTR cursor = 0;
        if (!::SendMessageTimeoutW(window->handle(), kCursorQuestion, 0, 0, SMTO_NORMAL, 3000,
                                   &cursor)) {
            return std::nullopt;
        }
        return reinterpret_cast<HCURSOR>(cursor);
    }

    std::optional<std::string> statusShown()
    {
        // SB_GETTEXTW is given no buffer size, so the text must stay below 256 characters. The
        // rest remains filled with nulls, which the resize at the end cuts off.
        std::wstring text(256, L'\0');
        DWORD_PTR length = 0;
        if (!::SendMessageTimeoutW(window->StatusBar1.handle(), SB_GETTEXTW, 0,
                                   reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL, 3000,
                                   &length)) {
            return std::nullopt;
        }
        text.resize(std::wcslen(text.c_str()));
        return korvani::win32::toUtf8Lossy(text);
    }

    // Sent, not posted: it returns when the button has dealt with the click. Tests that check
    // results before pumpAll rely on the run being over by then.
    void click() { ::SendMessageW(window->Button1, BM_CLICK, 0, 0); }
    std::string output() { return korvani::test::readFile(korvani::test::utf8Of(input) + "2"); }

    fs::path folder;
    fs::path input;
    std::string kept;
    korvani::test::FakeFileDialog *dialog = nullptr;
    Held state;
};

TEST_F(AnsweringTest, theLoadAndTheSaveAnswerTheSystemUnderTheBusyCursor)
{
    // System cursors are shared, so loading one again gives the same handle and handles can be
    // compared.
    const HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    PingerResult atLoad;
    PingerResult atSave;
    std::optional<HCURSOR> cursorAtLoad;
    std::optional<HCURSOR> cursorAtSave;
    std::optional<std::string> statusAtSave;
    state.atLoad = [&] {
        atLoad = runPinger(window->handle(), L"ping expose hung ping");
        cursorAtLoad = cursorShown();
    };
    state.atSave = [&] {
        atSave = runPinger(window->handle(), L"ping expose hung ping");
        cursorAtSave = cursorShown();
        statusAtSave = statusShown();
    };
    click();
    pumpAll();

    // Stops here if either open never came, as the values compared below would then never have
    // been filled.
    ASSERT_TRUE(state.loadHeld && state.saveHeld);
    EXPECT_EQ(atLoad.exitCode, 0u) << "the load: " << atLoad.said;
    EXPECT_EQ(atSave.exitCode, 0u) << "the save: " << atSave.said;
    // On the window's own thread the sent questions would be plain calls of its procedure, and
    // their answers would prove nothing.
    EXPECT_FALSE(state.heldOnWindowThread);
    EXPECT_EQ(cursorAtLoad, std::optional<HCURSOR>(wait));
    EXPECT_EQ(cursorAtSave, std::optional<HCURSOR>(wait));
    // The countdown's last text is on the screen while the file is written.
    EXPECT_EQ(statusAtSave, std::optional<std::string>("Noch 0 Zeilen zu bearbeiten."));
    EXPECT_EQ(output(), kept);
    EXPECT_EQ(statusBarText(window->StatusBar1.handle()), "Fertig.");
    EXPECT_NE(::GetCursor(), wait) << "the busy cursor outlived the run";
}

TEST_F(AnsweringTest, aCloseDuringTheRunEndsTheProgramOnceTheRunIsOver)
{
    PingerResult pinger;
    std::optional<bool> visibleAtSave;
    state.atLoad = [&] { pinger = runPinger(window->handle(), L"close ping"); };
    // The save comes after the load in which the close was sent, so a window still visible here
    // shows that the close is waiting.
    state.atSave = [&] { visibleAtSave = ::IsWindowVisible(window->handle()) != FALSE; };
    click();
    EXPECT_EQ(pinger.exitCode, 0u) << pinger.said;
    EXPECT_EQ(visibleAtSave, std::optional<bool>(true)) << "closed during the run";
    EXPECT_EQ(output(), kept) << "the run did not end as it would have";
    // pumpAll gives the exit code of a quit message, or nothing if none came; 0 here means that
    // the close ended the program normally.
    EXPECT_EQ(pumpAll(), std::optional<int>(0)) << "the close was not carried out after the run";
}

TEST_F(AnsweringTest, clicksAndCommandsDuringTheRunStartNothing)
{
    PingerResult pinger;
    state.atLoad = [&] {
        pinger = runPinger(window->handle(), L"click:" + handleText(window->Button1) + L" menu:" +
                                                 std::to_wstring(ids::kMenuItem2Id) + L" menu:" +
                                                 std::to_wstring(ids::kMenuItem3Id) + L" ping");
    };
    click();
    EXPECT_EQ(pinger.exitCode, 0u) << pinger.said;
    EXPECT_FALSE(pumpAll().has_value()) << "Ende was taken during the run";
    // Each run asks the file dialog once, so one request is this run's own and a second would
    // betray another run.
    EXPECT_EQ(dialog->requests.size(), 1u) << "a click started a second run";
    EXPECT_TRUE(messages.empty()) << "a command showed a box during the run";
    EXPECT_EQ(output(), kept);
}

TEST_F(AnsweringTest, theCursorIsNormalWhileAMessageBoxIsUp)
{
    // An output name taken by a folder: the save fails and its message box comes up.
    fs::create_directories(fs::path(input.wstring() + L"2"));
    const HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    std::optional<HCURSOR> cursorAtLoad;
    // Shows that the busy cursor was really on before the box, so that a normal cursor in the box
    // means it was put back.
    state.atLoad = [&] { cursorAtLoad = cursorShown(); };
    std::vector<HCURSOR> inBoxes;
    window->setMessageBox([&](HWND, std::string_view text) {
        messages.push_back({std::string(text), nullptr, {}});
        // Read at the moment the box would be up; checking only after the run would miss a busy
        // cursor left on beneath it.
        inBoxes.push_back(::GetCursor());
    });
    click();
    pumpAll();
    EXPECT_EQ(cursorAtLoad, std::optional<HCURSOR>(wait));
    ASSERT_EQ(inBoxes.size(), 1u);
    EXPECT_NE(inBoxes[0], wait);
    EXPECT_NE(::GetCursor(), wait);
}

} // namespace
