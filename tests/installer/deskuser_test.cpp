// Who the setup runs as against who sits at the desk, and the start of a program by the desktop's
// shell (installer/plugin/deskuser.h). The comparison runs on stand-in SIDs, since every process
// under Wine, and every test on one desktop, runs as the one user at the desk; the lookups and
// the start run against the real shell.

#include "plugin/deskuser.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace korvani::setup {
namespace {

struct ProcessEntry
{
    DWORD parent = 0;
    std::wstring image;
};

std::optional<ProcessEntry> processEntry(DWORD processId)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<ProcessEntry> found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == processId) {
            found = ProcessEntry{entry.th32ParentProcessID, entry.szExeFile};
            break;
        }
    }
    CloseHandle(snapshot);
    return found;
}

Sid standIn(const wchar_t *text)
{
    const auto sid = sidFromString(text);
    EXPECT_TRUE(sid.has_value()) << "not a SID";
    return sid.value_or(Sid{});
}

struct Comparison
{
    const char *what;
    const wchar_t *own;
    const wchar_t *desk;
    DeskMatch expected;
};

TEST(CompareUsers, tellsTheUserAtTheDeskFromAnyOther)
{
    const Comparison cases[] = {
        {"the same account", L"S-1-5-21-1000-2000-3000-1001", L"S-1-5-21-1000-2000-3000-1001",
         DeskMatch::Same},
        {"another account of the same machine", L"S-1-5-21-1000-2000-3000-500",
         L"S-1-5-21-1000-2000-3000-1001", DeskMatch::Other},
        {"the same number on another machine", L"S-1-5-21-1000-2000-3000-1001",
         L"S-1-5-21-4000-5000-6000-1001", DeskMatch::Other},
        {"the system account", L"S-1-5-18", L"S-1-5-21-1000-2000-3000-1001", DeskMatch::Other},
        {"nobody at the desk", L"S-1-5-21-1000-2000-3000-1001", nullptr, DeskMatch::Unknown},
    };
    for (const Comparison &row : cases) {
        const std::optional<Sid> desk =
            row.desk != nullptr ? std::optional<Sid>(standIn(row.desk)) : std::nullopt;
        EXPECT_EQ(compareUsers(standIn(row.own), desk), row.expected) << row.what;
    }
}

TEST(DeskUser, isTheOwnerOfTheProcessThatShowsTheDesktop)
{
    const DWORD shell = shellProcess();
    ASSERT_NE(shell, 0u) << "no process shows the desktop";
    const auto entry = processEntry(shell);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(CompareStringOrdinal(entry->image.c_str(), -1, L"explorer.exe", -1, TRUE), CSTR_EQUAL)
        << "the desktop is shown by " << entry->image;

    const auto own = processUser();
    const auto desk = deskUser();
    ASSERT_TRUE(own.has_value());
    ASSERT_TRUE(desk.has_value()) << "the owner of the desktop's shell cannot be read";
    // This test runs as the user at the desk.
    EXPECT_EQ(compareUsers(*own, desk), DeskMatch::Same);
    EXPECT_EQ(accountName(*desk), accountName(*own));
    EXPECT_NE(accountName(*own).find(L'\\'), std::wstring::npos) << "no DOMAIN\\name";
}

// The stand-in program, korvani-setup-standin.exe beside this one, waits for the event it is
// given, so that its parent can be read while it runs.
TEST(StartFromDesktop, isStartedByTheShellNotByTheCaller)
{
    wchar_t self[MAX_PATH]{};
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring program(self);
    program.resize(program.find_last_of(L'\\') + 1);
    program += L"korvani-setup-standin.exe";
    const std::wstring event =
        L"Local\\korvani-setup-standin-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    ASSERT_NE(release, nullptr);

    ASSERT_EQ(shellExecuteFromDesktop(program, event), S_OK);

    std::optional<DWORD> started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!started && std::chrono::steady_clock::now() < deadline) {
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            if (CompareStringOrdinal(entry.szExeFile, -1, L"korvani-setup-standin.exe", -1, TRUE) ==
                CSTR_EQUAL) {
                started = entry.th32ParentProcessID;
            }
        }
        CloseHandle(snapshot);
        if (!started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    SetEvent(release);
    CloseHandle(release);
    ASSERT_TRUE(started.has_value()) << "the stand-in program did not start within 20 s";
    EXPECT_NE(*started, GetCurrentProcessId()) << "the caller started it itself";
    EXPECT_EQ(*started, shellProcess()) << "it was not the desktop's shell that started it";
}

} // namespace
} // namespace korvani::setup
