// The window during a run's long work: while the load and the save are held at their opening
// of a file, on the thread that does the work, another process (win32_pinger) asks the window
// as the system does whether it is alive, covers and uncovers it, clicks it, types into it and
// closes it, and the test asks the window's thread what cursor it shows and what the status bar
// shows. A window whose thread were doing the work itself could answer none of it: the pinger's
// deadlines fail the test. The rules by which Windows calls a window hung are measured
// themselves, not asked of Wine, which never calls a thread hung that waits on its queue: how
// long the thread goes without looking at its queue, and how long input waits there.

#include "removal/windows/win32calls.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"
#include "win32/busywait.h"
#include "win32/controlids.h"
#include "win32/fakefiledialog.h"
#include "win32/windowtest.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A win32_pinger started against a window, whose end is waited for later.
class Pinger
{
public:
    /// Starts win32_pinger against \p window with \p actions; finish() tells how it went.
    Pinger(HWND window, const std::wstring &actions)
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!::CreatePipe(&m_readEnd, &writeEnd, &inherit, 0)) {
            m_result.said = "no pipe";
            return;
        }
        ::SetHandleInformation(m_readEnd, HANDLE_FLAG_INHERIT, 0);
        std::wstring commandLine =
            L"\"" + pingerPath() + L"\" " + handleText(window) + L" " + actions;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = writeEnd;
        startup.hStdOutput = writeEnd;
        // Under load, Wine now and then refuses a process that it starts the next moment: a few
        // tries, and the error of the last one when none succeeds.
        bool started = false;
        DWORD error = 0;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                       nullptr, nullptr, &startup, &m_process) != FALSE;
            error = started ? 0 : ::GetLastError();
        }
        if (!started) {
            m_result.said = "cannot start the pinger: error " + std::to_string(error);
        }
        ::CloseHandle(writeEnd);
    }
    ~Pinger() { finish(); }
    Pinger(const Pinger &) = delete;
    Pinger &operator=(const Pinger &) = delete;

    /// Waits for the pinger's end, with a deadline, and returns what it said.
    const PingerResult &finish()
    {
        if (m_process.hProcess != nullptr) {
            if (::WaitForSingleObject(m_process.hProcess, 20000) != WAIT_OBJECT_0) {
                ::TerminateProcess(m_process.hProcess, 3);
                ::WaitForSingleObject(m_process.hProcess, 5000);
                m_result.said = "<did not end in time> ";
            }
            ::GetExitCodeProcess(m_process.hProcess, &m_result.exitCode);
            ::CloseHandle(m_process.hThread);
            ::CloseHandle(m_process.hProcess);
            m_process = {};
        }
        if (m_readEnd != nullptr) {
            char buffer[512];
            DWORD got = 0;
            while (::ReadFile(m_readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                m_result.said.append(buffer, got);
            }
            ::CloseHandle(m_readEnd);
            m_readEnd = nullptr;
        }
        return m_result;
    }

private:
    PROCESS_INFORMATION m_process{};
    HANDLE m_readEnd = nullptr;
    PingerResult m_result;
};

// Runs win32_pinger against \p window and waits for its end, with a deadline.
PingerResult runPinger(HWND window, const std::wstring &actions)
{
    Pinger pinger(window, actions);
    return pinger.finish();
}

// The pinger's action that puts \p message for \p window into the queue, or sends it.
std::wstring messageAction(const wchar_t *how, HWND window, UINT message, WPARAM wParam = 0,
                           LPARAM lParam = 0)
{
    return std::wstring(how) + L":" + handleText(window) + L":" + std::to_wstring(message) + L":" +
           std::to_wstring(wParam) + L":" + std::to_wstring(lParam);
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

// The bound the window keeps by both of the system's rules, far inside their 5 s.
constexpr auto kBound = std::chrono::milliseconds(250);
// How long the load and the save are held where the thread's looks are measured: several times
// the bound, so that a thread that looks only when something is sent misses it by far.
constexpr auto kHeld = std::chrono::milliseconds(1500);
// How long a held phase waits at most for the window to take what another process queued.
constexpr auto kPatience = std::chrono::seconds(3);

using Clock = std::chrono::steady_clock;

long long millisecondsOf(Clock::duration span)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// When the window's thread looked at its queue, through the waits' seam.
struct Looks
{
    DWORD thread = 0;
    std::vector<Clock::time_point> times;
};
Looks *looks = nullptr;

BOOL WINAPI watchedPeek(LPMSG message, HWND window, UINT first, UINT last, UINT remove)
{
    if (looks != nullptr && ::GetCurrentThreadId() == looks->thread) {
        looks->times.push_back(Clock::now());
    }
    return korvani::win32::realQueueCalls().peekMessage(message, window, first, last, remove);
}

TEST_F(AnsweringTest, theThreadLooksAtItsQueueAtLeastEveryQuarterSecondAllThroughTheRun)
{
    // Nothing is sent to the window meanwhile: the thread must look by itself.
    state.atLoad = [] { std::this_thread::sleep_for(kHeld); };
    state.atSave = [] { std::this_thread::sleep_for(kHeld); };
    const korvani::test::ScopedCalls guard(korvani::win32::queueCalls());
    korvani::win32::queueCalls().peekMessage = watchedPeek;
    Looks seen;
    seen.thread = ::GetCurrentThreadId();
    seen.times.reserve(100000);
    looks = &seen;
    const Clock::time_point start = Clock::now();
    click();
    const Clock::time_point end = Clock::now();
    looks = nullptr;

    ASSERT_TRUE(state.loadHeld && state.saveHeld);
    Clock::duration longest{0};
    Clock::time_point last = start;
    for (const Clock::time_point time : seen.times) {
        longest = std::max(longest, time - last);
        last = time;
    }
    longest = std::max(longest, end - last);
    EXPECT_LE(longest, kBound) << "the thread did not look at its queue for "
                               << millisecondsOf(longest) << " ms of a run of "
                               << millisecondsOf(end - start) << " ms (" << seen.times.size()
                               << " looks)";
    EXPECT_EQ(output(), kept);
    EXPECT_EQ(statusBarText(window->StatusBar1.handle()), "Fertig.");
}

// The input another process queued for the window, as the window's thread took it.
struct Taken
{
    UINT message = 0;
    DWORD age = 0; // milliseconds from its queueing to its retrieval
    bool duringRun = false;
};
struct Retrievals
{
    HWND button = nullptr;
    HWND edit = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> count{0};
    std::vector<Taken> taken;
};
Retrievals *retrievals = nullptr;

LRESULT CALLBACK watchRetrieval(int code, WPARAM removal, LPARAM data)
{
    const MSG &message = *reinterpret_cast<const MSG *>(data);
    if (code == HC_ACTION && removal == PM_REMOVE && retrievals != nullptr &&
        (message.hwnd == retrievals->button || message.hwnd == retrievals->edit) &&
        (message.message == WM_LBUTTONDOWN || message.message == WM_LBUTTONUP ||
         message.message == WM_CHAR)) {
        retrievals->taken.push_back(
            {message.message, ::GetTickCount() - message.time, retrievals->running.load()});
        ++retrievals->count;
    }
    return ::CallNextHookEx(nullptr, code, removal, data);
}

// A click on the button and a key in the edit: three messages.
constexpr int kQueuedInput = 3;

enum class Phase { Load, Walk, Save };

struct InputCase
{
    const char *name;
    Phase phase;
};

void PrintTo(const InputCase &row, std::ostream *out)
{
    *out << row.name;
}

class InputDuringRunTest : public AnsweringTest, public ::testing::WithParamInterface<InputCase>
{
protected:
    std::wstring inputActions() const
    {
        const LPARAM point = MAKELPARAM(5, 5);
        return messageAction(L"post", window->Button1, WM_LBUTTONDOWN, MK_LBUTTON, point) + L" " +
               messageAction(L"post", window->Button1, WM_LBUTTONUP, 0, point) + L" " +
               messageAction(L"post", window->LabeledEdit1.handle, WM_CHAR, L'x', 1);
    }

    // Until the window has taken the input, or the patience is over.
    void awaitRetrieval() const
    {
        const Clock::time_point deadline = Clock::now() + kPatience;
        while (seen.count < kQueuedInput && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Retrievals seen;
};

// What the status bar does at each paint during the walk: once the pinger has been started at
// the first, each paint takes a while until the input has been taken, so that the walk lasts.
struct WalkHold
{
    InputDuringRunTest *test = nullptr;
    std::function<void()> start;
    std::function<bool()> holding;
    bool started = false;
};

LRESULT CALLBACK heldWalkPaint(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                               [[maybe_unused]] UINT_PTR id, DWORD_PTR data) noexcept
{
    if (message == WM_PAINT) {
        auto &hold = *reinterpret_cast<WalkHold *>(data);
        if (!hold.started && Form1 != nullptr &&
            Form1->StatusBar1.simpleText().rfind("Noch ", 0) == 0) {
            hold.started = true;
            hold.start();
        }
        if (hold.started && hold.holding()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(bar, heldWalkPaint, 0);
    }
    return ::DefSubclassProc(bar, message, wParam, lParam);
}

TEST_P(InputDuringRunTest, isTakenFromTheQueueWithinAQuarterSecondAndStartsNothing)
{
    seen.button = window->Button1;
    seen.edit = window->LabeledEdit1.handle;
    std::unique_ptr<Pinger> pinger;
    const auto queueInput = [&] {
        pinger = std::make_unique<Pinger>(window->handle(), inputActions());
    };
    const auto queueAndAwait = [&] {
        queueInput();
        pinger->finish();
        awaitRetrieval();
    };
    WalkHold walk;
    const Clock::time_point noLater = Clock::now() + kPatience;
    walk.start = queueInput;
    walk.holding = [&] { return seen.count < kQueuedInput && Clock::now() < noLater; };
    switch (GetParam().phase) {
    case Phase::Load:
        state.atLoad = queueAndAwait;
        break;
    case Phase::Save:
        state.atSave = queueAndAwait;
        break;
    case Phase::Walk:
        ASSERT_TRUE(::SetWindowSubclass(window->StatusBar1.handle(), heldWalkPaint, 0,
                                        reinterpret_cast<DWORD_PTR>(&walk)));
        break;
    }
    HHOOK hook =
        ::SetWindowsHookExW(WH_GETMESSAGE, watchRetrieval, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    retrievals = &seen;
    seen.running = true;
    click();
    seen.running = false;
    pumpAll();
    retrievals = nullptr;
    ::UnhookWindowsHookEx(hook);

    ASSERT_NE(pinger, nullptr) << "the input was never queued";
    const PingerResult &said = pinger->finish();
    EXPECT_EQ(said.exitCode, 0u) << said.said;
    EXPECT_EQ(seen.taken.size(), static_cast<std::size_t>(kQueuedInput));
    for (const Taken &taken : seen.taken) {
        EXPECT_TRUE(taken.duringRun)
            << "message " << taken.message << " waited for the run's end, " << taken.age << " ms";
        EXPECT_LE(taken.age, static_cast<DWORD>(kBound.count()))
            << "message " << taken.message << " waited " << taken.age << " ms";
    }
    // Taken, and dropped: no second run, no key in the edit, neither now nor after the run.
    EXPECT_EQ(dialog->requests.size(), 1u) << "the click started a second run";
    EXPECT_EQ(korvani::test::textOf(window->LabeledEdit1.handle), "Muster");
    EXPECT_EQ(output(), kept);
}

INSTANTIATE_TEST_SUITE_P(Phases, InputDuringRunTest,
                         ::testing::Values(InputCase{"load", Phase::Load},
                                           InputCase{"walk", Phase::Walk},
                                           InputCase{"save", Phase::Save}),
                         [](const auto &row) { return std::string(row.param.name); });

// A close during the run, asked for in each of the ways there are, and a save that fails: the
// not-saved box shows and stays until it is closed, and only then does the program end.
struct CloseCase
{
    const char *name;
    std::function<std::wstring(const TForm1 &)> actions;
};

void PrintTo(const CloseCase &row, std::ostream *out)
{
    *out << row.name;
}

class CloseDuringRunTest : public AnsweringTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseDuringRunTest, endsTheProgramOnlyOnceTheRunsBoxIsClosed)
{
    // An output name taken by a folder: the save fails.
    fs::create_directories(fs::path(input.wstring() + L"2"));
    PingerResult pinger;
    state.atLoad = [&] { pinger = runPinger(window->handle(), GetParam().actions(*window)); };
    std::optional<bool> quitDuringBox;
    bool visibleAtBox = false;
    window->setMessageBox([&](HWND, std::string_view text) {
        messages.push_back({std::string(text), nullptr, {}});
        visibleAtBox = ::IsWindowVisible(window->handle()) != FALSE;
        // The box's own loop, which a quit already posted would end at once.
        quitDuringBox = korvani::test::pump(nullptr).has_value();
    });
    click();

    EXPECT_EQ(pinger.exitCode, 0u) << pinger.said;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Konnte die Datei (" + korvani::test::utf8Of(input) + ") nicht speichern.");
    EXPECT_TRUE(visibleAtBox);
    EXPECT_EQ(quitDuringBox, std::optional<bool>(false)) << "the box was ended by the close";
    EXPECT_EQ(pumpAll(), std::optional<int>(0)) << "the close was not carried out after the run";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseDuringRunTest,
    ::testing::Values(
        CloseCase{
            "sentClose",
            [](const TForm1 &form) { return messageAction(L"send", form.handle(), WM_CLOSE); }},
        CloseCase{"sentSystemMenuClose",
                  [](const TForm1 &form) {
                      return messageAction(L"send", form.handle(), WM_SYSCOMMAND, SC_CLOSE);
                  }},
        CloseCase{
            "postedClose",
            [](const TForm1 &form) { return messageAction(L"post", form.handle(), WM_CLOSE); }},
        CloseCase{"postedSystemMenuClose",
                  [](const TForm1 &form) {
                      return messageAction(L"post", form.handle(), WM_SYSCOMMAND, SC_CLOSE);
                  }},
        CloseCase{"altF4",
                  [](const TForm1 &form) {
                      // Alt held (bit 29), F4's scan code, one repeat.
                      return messageAction(L"post", form.LabeledEdit1.handle, WM_SYSKEYDOWN, VK_F4,
                                           0x203E0001);
                  }},
        CloseCase{"closeBox",
                  [](const TForm1 &form) {
                      return messageAction(L"post", form.handle(), WM_NCLBUTTONDOWN, HTCLOSE) +
                             L" " + messageAction(L"post", form.handle(), WM_NCLBUTTONUP, HTCLOSE);
                  }}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
