// The Win32 read path with a file that comes up short or whose stamp changes while it is read,
// forced through the system-call seams (no other program can open the file meanwhile, as it is
// opened without sharing): both are load failures, and the list keeps its lines.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/windows/win32calls.h"
#include "support/filescenarios.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"

#include <string>

#include <gtest/gtest.h>

namespace korvani {
namespace {

int g_calls = 0;

// Replaces the calls for the life of a test.
class Forced : public testing::Test
{
protected:
    Forced() { g_calls = 0; }

private:
    test::ScopedCalls<win32::SystemCalls> m_saved{win32::systemCalls()};
};

// The file ends after its first 100 bytes, whatever size it reported.
BOOL WINAPI endEarly(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    if (g_calls++ > 0) {
        *got = 0;
        return TRUE;
    }
    return win32::realSystemCalls().readFile(file, data, size < 100 ? size : 100, got, overlapped);
}

// Every look at the file after the first sees a later write time.
BOOL WINAPI writtenMeanwhile(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL done = win32::realSystemCalls().getFileInformationByHandle(file, info);
    if (done && g_calls++ > 0) {
        info->ftLastWriteTime.dwLowDateTime += 1;
    }
    return done;
}

TEST_F(Forced, AReadThatEndsBeforeTheReportedSizeIsALoadFailure)
{
    win32::systemCalls().readFile = endEarly;
    test::expectAFailedLoadKeepsTheList(std::string(5000, 'x') + "\r\n");
}

TEST_F(Forced, AFileWrittenWhileItIsReadIsALoadFailure)
{
    win32::systemCalls().getFileInformationByHandle = writtenMeanwhile;
    test::expectAFailedLoadKeepsTheList("eins\r\nzwei\r\n");
}

TEST(Unforced, AFileThatStaysTheSameLoadsAndPassesTheCheck)
{
    test::TempDir dir;
    test::writeFile(dir.file("liste.txt"), "eins\r\nzwei\r\n");
    TLineList list;
    list.LoadFromFile(dir.file("liste.txt"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_NO_THROW(list.checkUnchanged());
}

} // namespace
} // namespace korvani
