// Another program that holds the chosen file or the output: briefly, and it is waited for on the
// tests' own clock, or for good, and the run stops with the message that says so; and no other
// program may open the file while it is read or written.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/removalrun.h"
#include "removal/windows/filetest.h"
#include "removal/windows/win32calls.h"
#include "support/heldelsewhere.h"
#include "support/listlines.h"
#include "support/recordingwindow.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using test::besideThisTest;
using test::g_now;
using test::g_waits;
using test::Handle;
using test::kNever;
using test::linesOf;
using test::startTheTestsClock;
using test::wide;

// ---- Another program that holds the file for a moment, or for good ----

// Another program's handle on a file, opened with the access and sharing it chose.
struct Holder
{
    const char *name;
    DWORD access;
    DWORD share;
};

void PrintTo(const Holder &holder, std::ostream *out)
{
    *out << holder.name;
}

class HeldOpen : public ::testing::TestWithParam<Holder>
{
protected:
    std::unique_ptr<Handle> hold(const std::string &path) const
    {
        return std::make_unique<Handle>(::CreateFileW(wide(path).c_str(), GetParam().access,
                                                      GetParam().share, nullptr, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    }
};

// Whatever the other program allows, the list shares with nobody, so it cannot open the file,
// not even after waiting a second for it.
TEST_P(HeldOpen, AFileHeldOpenElsewhereNeitherLoadsNorIsOverwritten)
{
    test::ScopedCalls forced(win32::systemCalls());
    test::expectAFileHeldElsewhere(
        [this](const std::string &path) {
            std::unique_ptr<Handle> holder = hold(path);
            EXPECT_TRUE(holder->valid());
            startTheTestsClock();
            return holder;
        },
        true, [] { EXPECT_EQ(g_now, 1000u) << "waited for the other program"; });
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldOpen,
    ::testing::Values(Holder{"ReaderSharingNothing", GENERIC_READ, 0},
                      Holder{"ReaderSharingAll", GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
                      Holder{"WriterSharingReads", GENERIC_WRITE, FILE_SHARE_READ}),
    [](const auto &row) { return std::string(row.param.name); });

// When the other program lets go, on the test's clock, and what its open gives meanwhile.
DWORD g_letGoAt = kNever;
DWORD g_heldError = ERROR_SHARING_VIOLATION;
int g_opens = 0;

HANDLE WINAPI heldUntilLetGo(LPCWSTR name, DWORD access, DWORD share,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE templateFile)
{
    // The new output beside the name is the save's own, made only once the others are open: no
    // other program can hold it.
    if (disposition == CREATE_NEW) {
        return win32::realSystemCalls().createFileW(name, access, share, security, disposition,
                                                    flags, templateFile);
    }
    ++g_opens;
    if (g_letGoAt == kNever || g_now < g_letGoAt) {
        ::SetLastError(g_heldError);
        return INVALID_HANDLE_VALUE;
    }
    return win32::realSystemCalls().createFileW(name, access, share, security, disposition, flags,
                                                templateFile);
}

enum class Expected {
    Opens,      ///< tried again until the other program let go
    GivesUp,    ///< tried again for a second, then the open fails
    NotRetried, ///< fails at once
};

struct Refusal
{
    const char *label;
    DWORD error;
    DWORD letGoAt; // on the test's clock
    Expected expected;
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.label;
}

class RefusedOpens : public ::testing::TestWithParam<Refusal>
{
protected:
    void SetUp() override
    {
        win32::systemCalls().createFileW = heldUntilLetGo;
        g_heldError = GetParam().error;
        g_letGoAt = GetParam().letGoAt;
    }
    void restart()
    {
        startTheTestsClock();
        g_opens = 0;
    }
    // How the open went: tried again at once until the other program let go; for a second in
    // all, then not at all; or only once.
    void expectTheWaits()
    {
        switch (GetParam().expected) {
        case Expected::Opens:
            EXPECT_GE(g_now, g_letGoAt);
            EXPECT_LE(g_now, g_letGoAt + 100) << "noticed within a tenth of a second";
            break;
        case Expected::GivesUp:
            EXPECT_EQ(g_now, 1000u);
            break;
        case Expected::NotRetried:
            EXPECT_EQ(g_opens, 1);
            break;
        }
        EXPECT_EQ(static_cast<std::size_t>(g_opens), g_waits.size() + 1);
        for (const DWORD wait : g_waits) {
            EXPECT_GT(wait, 0u);
        }
    }

    test::ScopedCalls<win32::SystemCalls> m_forced{win32::systemCalls()};
};

TEST_P(RefusedOpens, AreTriedAgainForASecondWhenAnotherProgramHoldsTheFile)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("in.txt2");
    test::writeFile(input, "a\rb\n");
    test::writeFile(output, "precious");
    const bool opens = GetParam().expected == Expected::Opens;

    TLineList list;
    list.setText("kept\n");
    restart();
    if (opens) {
        list.LoadFromFile(input);
    } else {
        EXPECT_THROW(list.LoadFromFile(input), OpenError);
    }
    const std::vector<std::string> expected =
        opens ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"kept"};
    EXPECT_EQ(linesOf(list), expected);
    {
        SCOPED_TRACE("load");
        expectTheWaits();
    }

    restart();
    if (opens) {
        list.SaveToFile(output);
    } else {
        EXPECT_THROW(list.SaveToFile(output), CreateError);
    }
    EXPECT_EQ(test::readFile(output), opens ? "a\r\nb\r\n" : "precious");
    {
        SCOPED_TRACE("save");
        expectTheWaits();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seam, RefusedOpens,
    ::testing::Values(
        Refusal{"SharingViolationForAnInstant", ERROR_SHARING_VIOLATION, 1, Expected::Opens},
        Refusal{"SharingViolationForAMoment", ERROR_SHARING_VIOLATION, 300, Expected::Opens},
        Refusal{"LockViolationForAMoment", ERROR_LOCK_VIOLATION, 300, Expected::Opens},
        Refusal{"SharingViolationUntilTheLastTry", ERROR_SHARING_VIOLATION, 1000, Expected::Opens},
        Refusal{"SharingViolationJustBeyondASecond", ERROR_SHARING_VIOLATION, 1001,
                Expected::GivesUp},
        Refusal{"SharingViolationForGood", ERROR_SHARING_VIOLATION, kNever, Expected::GivesUp},
        Refusal{"LockViolationForGood", ERROR_LOCK_VIOLATION, kNever, Expected::GivesUp},
        Refusal{"AccessDenied", ERROR_ACCESS_DENIED, kNever, Expected::NotRetried},
        Refusal{"PathNotFound", ERROR_PATH_NOT_FOUND, kNever, Expected::NotRetried},
        Refusal{"InvalidName", ERROR_INVALID_NAME, kNever, Expected::NotRetried},
        Refusal{"NetworkPathGone", ERROR_BAD_NETPATH, kNever, Expected::NotRetried},
        // Only another program's handle is waited for, not a system that is short of them.
        Refusal{"TooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES, kNever, Expected::NotRetried}),
    [](const auto &row) { return std::string(row.param.label); });

std::wstring g_probedPath;
std::wstring g_probedFolder;
DWORD g_probeError = NO_ERROR;

// The new output being written beside the name, found by its ending.
std::wstring newOutputIn(const std::wstring &folder)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*.part").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return folder + L"\\no new output";
    }
    ::FindClose(search);
    return folder + L"\\" + found.cFileName;
}

// What another program gets when it tries to open the file, even sharing everything: the file
// g_probedPath names, or, when it is empty, the new output that the save is writing.
void probeOtherOpen()
{
    const std::wstring path = g_probedPath.empty() ? newOutputIn(g_probedFolder) : g_probedPath;
    const Handle other(::CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    g_probeError = other.valid() ? NO_ERROR : ::GetLastError();
}

BOOL WINAPI probingRead(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    probeOtherOpen();
    return win32::realSystemCalls().readFile(file, data, size, got, overlapped);
}

BOOL WINAPI probingWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                         LPOVERLAPPED overlapped)
{
    probeOtherOpen();
    return win32::realSystemCalls().writeFile(file, data, size, put, overlapped);
}

TEST(Sharing, NoOtherProgramCanOpenTheFileWhileItIsReadOrWritten)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().readFile = probingRead;
    win32::systemCalls().writeFile = probingWrite;
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "a\n");
    g_probedFolder = wide(dir.folder());

    TLineList list;
    g_probedPath = wide(input);
    g_probeError = NO_ERROR;
    list.LoadFromFile(input);
    EXPECT_EQ(g_probeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "while loading";

    // Both the earlier output and the new one beside it.
    test::writeFile(input + "2", "earlier");
    g_probedPath = wide(input + "2");
    g_probeError = NO_ERROR;
    list.SaveToFile(input + "2");
    EXPECT_EQ(g_probeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "while saving";
    g_probedPath.clear();
    g_probeError = NO_ERROR;
    list.SaveToFile(input + "2");
    EXPECT_EQ(g_probeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION))
        << "the new output while saving";
}

// ---- A second program that holds the file while a run opens it ----

// korvani-fileholder.exe holding a file: it tells when it holds it, and lets go when told or
// when its time is up. Every wait on it has a deadline.
class OtherProgram
{
public:
    OtherProgram(const std::string &path, DWORD milliseconds)
    {
        static int s_count = 0;
        const std::wstring name = L"korvani-fileholder-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++s_count);
        m_held = ::CreateEventW(nullptr, TRUE, FALSE, (name + L"-held").c_str());
        m_letGo = ::CreateEventW(nullptr, TRUE, FALSE, (name + L"-letgo").c_str());
        std::wstring commandLine = L"\"" + besideThisTest(L"korvani-fileholder.exe") + L"\" \"" +
                                   wide(path) + L"\" " + name + L"-held " + name + L"-letgo " +
                                   std::to_wstring(milliseconds);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (m_held == nullptr || m_letGo == nullptr ||
            !::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process)) {
            ADD_FAILURE() << "cannot start korvani-fileholder.exe: error " << ::GetLastError();
            return;
        }
        ::CloseHandle(process.hThread);
        m_process = process.hProcess;
        const HANDLE either[] = {m_held, m_process};
        m_holds = ::WaitForMultipleObjects(2, either, FALSE, 10000) == WAIT_OBJECT_0;
    }
    ~OtherProgram()
    {
        if (m_process != nullptr) {
            letGo();
            if (::WaitForSingleObject(m_process, 10000) != WAIT_OBJECT_0) {
                ::TerminateProcess(m_process, 99);
                ::WaitForSingleObject(m_process, 10000);
                ADD_FAILURE() << "korvani-fileholder.exe did not let go";
            }
            DWORD code = 0;
            ::GetExitCodeProcess(m_process, &code);
            EXPECT_EQ(code, 0u) << "korvani-fileholder.exe";
            ::CloseHandle(m_process);
        }
        for (const HANDLE event : {m_held, m_letGo}) {
            if (event != nullptr) {
                ::CloseHandle(event);
            }
        }
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    /// True once it has the file open.
    bool holds() const { return m_holds; }
    /// The event that makes it let go.
    HANDLE letGoEvent() const { return m_letGo; }
    void letGo() const { ::SetEvent(m_letGo); }

private:
    HANDLE m_held = nullptr;
    HANDLE m_letGo = nullptr;
    HANDLE m_process = nullptr;
    bool m_holds = false;
};

// The real open, which on a sharing violation tells the other program to let go, when there is
// one to tell: so it lets go only once the run has met it.
HANDLE g_letGoOnViolation = nullptr;
int g_violations = 0;

HANDLE WINAPI tellingTheOtherProgram(LPCWSTR name, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                     HANDLE templateFile)
{
    const HANDLE handle = win32::realSystemCalls().createFileW(name, access, share, security,
                                                               disposition, flags, templateFile);
    const DWORD error = ::GetLastError();
    if (handle == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION) {
        ++g_violations;
        if (g_letGoOnViolation != nullptr) {
            ::SetEvent(g_letGoOnViolation);
        }
        ::SetLastError(error);
    }
    return handle;
}

struct Holding
{
    const char *label;
    bool output;  // the output file is held, else the chosen one
    bool briefly; // for 200 ms at most, else for the whole run
    RunOutcome outcome;
};

void PrintTo(const Holding &holding, std::ostream *out)
{
    *out << holding.label;
}

std::vector<std::string> messagesOf(const test::RecordingWindow &window)
{
    std::vector<std::string> messages;
    for (const std::string &call : window.calls) {
        if (call.rfind("showMessage ", 0) == 0) {
            messages.push_back(call.substr(12));
        }
    }
    return messages;
}

class HeldByAnotherProgram : public ::testing::TestWithParam<Holding>
{
protected:
    test::ScopedCalls<win32::SystemCalls> m_forced{win32::systemCalls()};
};

// The one test that waits on real time: the run waits up to a second for a program that holds
// the file for a fifth of one, and lets go at once when the run has met it.
TEST_P(HeldByAnotherProgram, BrieflyIsWaitedForAndForTheWholeRunStopsIt)
{
    const Holding &holding = GetParam();
    test::TempDir dir;
    const std::string chosen = dir.file("liste.txt");
    const std::string output = chosen + "2";
    test::writeFile(chosen, "eins\r\nMuster\r\nzwei\r\n");
    test::writeFile(output, "alt");
    win32::systemCalls().createFileW = tellingTheOtherProgram;

    // Should the machine stall the run past the other program's 200 ms, the run never met it:
    // then once more, so that the test shows the wait.
    for (int attempt = 1;; ++attempt) {
        const OtherProgram other(holding.output ? output : chosen, holding.briefly ? 200 : 60000);
        ASSERT_TRUE(other.holds());
        g_letGoOnViolation = holding.briefly ? other.letGoEvent() : nullptr;
        g_violations = 0;
        test::RecordingWindow window;
        window.searchText = [](int) { return std::string("Muster"); };
        window.chosenPath = chosen;
        const RunOutcome outcome = runLineRemoval(window);
        g_letGoOnViolation = nullptr;
        if (holding.briefly && g_violations == 0 && attempt < 5) {
            continue;
        }
        ASSERT_GT(g_violations, 0) << "the run never met the other program";
        EXPECT_EQ(outcome, holding.outcome);
        const std::vector<std::string> messages = messagesOf(window);
        switch (holding.outcome) {
        case RunOutcome::Completed:
            EXPECT_EQ(messages, std::vector<std::string>{});
            EXPECT_EQ(test::readFile(output), "eins\r\nzwei\r\n");
            break;
        case RunOutcome::NotFound:
            EXPECT_EQ(messages, std::vector<std::string>{notFoundMessage(chosen)});
            EXPECT_EQ(test::readFile(output), "alt");
            break;
        default:
            EXPECT_EQ(messages, std::vector<std::string>{notSavedMessage(chosen)});
            EXPECT_EQ(test::readFile(output), "alt");
            break;
        }
        EXPECT_EQ(test::readFile(chosen), "eins\r\nMuster\r\nzwei\r\n");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldByAnotherProgram,
    ::testing::Values(Holding{"TheChosenFileBriefly", false, true, RunOutcome::Completed},
                      Holding{"TheOutputBriefly", true, true, RunOutcome::Completed},
                      Holding{"TheChosenFileForTheWholeRun", false, false, RunOutcome::NotFound},
                      Holding{"TheOutputForTheWholeRun", true, false, RunOutcome::NotSaved}),
    [](const auto &row) { return std::string(row.param.label); });

} // namespace
} // namespace korvani
