// Reads and writes through the system-call table: partial ones carried on, failing ones that keep
// the earlier output, an error that shows only at close, and the output put in place whole.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/windows/filetest.h"
#include "removal/windows/win32calls.h"
#include "support/closefailure.h"
#include "support/filescenarios.h"
#include "support/listlines.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using test::g_now;
using test::g_waits;
using test::kNever;
using test::linesOf;
using test::startTheTestsClock;
using test::wide;

// ---- Partial and failing reads and writes ----

BOOL WINAPI readThreeBytes(HANDLE file, LPVOID data, DWORD size, LPDWORD got,
                           LPOVERLAPPED overlapped)
{
    return win32::realSystemCalls().readFile(file, data, size < 3 ? size : 3, got, overlapped);
}

BOOL WINAPI writeFiveBytes(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                           LPOVERLAPPED overlapped)
{
    return win32::realSystemCalls().writeFile(file, data, size < 5 ? size : 5, put, overlapped);
}

TEST(Seam, PartialReadsAndWritesAreCarriedOn)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().readFile = readThreeBytes;
    win32::systemCalls().writeFile = writeFiveBytes;
    test::expectALoadAndSaveInPiecesArriveWhole();
}

int g_callsLeft = 0;

// Four bytes per call for g_callsLeft calls, then the failure under test.
BOOL WINAPI writeThenStall(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                           LPOVERLAPPED overlapped)
{
    if (g_callsLeft-- > 0) {
        return win32::realSystemCalls().writeFile(file, data, size < 4 ? size : 4, put, overlapped);
    }
    *put = 0;
    return TRUE;
}

BOOL WINAPI writeThenFillTheDisk(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                                 LPOVERLAPPED overlapped)
{
    if (g_callsLeft-- > 0) {
        return win32::realSystemCalls().writeFile(file, data, size < 4 ? size : 4, put, overlapped);
    }
    *put = 0;
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

struct WriteFailure
{
    const char *label;
    decltype(win32::SystemCalls::writeFile) writeFile;
};

void PrintTo(const WriteFailure &failure, std::ostream *out)
{
    *out << failure.label;
}

class FailingWrites : public ::testing::TestWithParam<WriteFailure>
{
};

TEST_P(FailingWrites, AreWriteFailuresAndKeepTheEarlierOutput)
{
    test::ScopedCalls forced(win32::systemCalls());
    g_callsLeft = 2;
    win32::systemCalls().writeFile = GetParam().writeFile;
    test::expectAFailedSaveKeepsTheEarlierOutput();
}

// ---- The output put in place whole ----

TEST(Replacing, TheNewOutputTakesTheEarlierOnesPlaceAndNothingIsLeftBeside)
{
    test::TempDir dir;
    test::writeFile(dir.file("out"), std::string(100000, 'E'));
    TLineList list;
    list.setText("neu\n");
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
    list.SaveToFile(dir.file("new"));
    EXPECT_EQ(test::readFile(dir.file("new")), "neu\r\n");
    EXPECT_EQ(test::namesIn(dir.folder()), (std::vector<std::string>{"new", "out"}));
}

TEST(Replacing, AFileWithOtherNamesIsWrittenInPlace)
{
    test::TempDir dir;
    test::writeFile(dir.file("shared"), "earlier");
    ASSERT_TRUE(::CreateHardLinkW(wide(dir.file("second name")).c_str(),
                                  wide(dir.file("shared")).c_str(), nullptr))
        << "error " << ::GetLastError();
    TLineList list;
    list.setText("neu");
    list.SaveToFile(dir.file("shared"));
    EXPECT_EQ(test::readFile(dir.file("second name")), "neu\r\n");
    EXPECT_EQ(test::namesIn(dir.folder()), (std::vector<std::string>{"second name", "shared"}));
}

// What another program does to the earlier output just as the new one is to take its name.
DWORD g_movableAt = kNever;
int g_moves = 0;

BOOL WINAPI movedOnceLetGo(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    ++g_moves;
    if (g_movableAt == kNever || g_now < g_movableAt) {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return win32::realSystemCalls().moveFileExW(from, to, flags);
}

// A program that opens the earlier output in that moment (a scanner, the indexer) is waited for
// a second, as an open waits; one that keeps it longer makes the save a write failure that
// leaves the earlier output and nothing beside it.
TEST(Replacing, AProgramHoldingTheEarlierOutputIsWaitedForASecond)
{
    for (const DWORD letGo : {DWORD{300}, kNever}) {
        test::ScopedCalls forced(win32::systemCalls());
        win32::systemCalls().moveFileExW = movedOnceLetGo;
        g_movableAt = letGo;
        g_moves = 0;
        startTheTestsClock();
        test::TempDir dir;
        test::writeFile(dir.file("out"), "earlier");
        TLineList list;
        list.setText("neu");
        if (letGo == kNever) {
            EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
            EXPECT_EQ(g_now, 1000u);
            EXPECT_EQ(test::readFile(dir.file("out")), "earlier");
        } else {
            list.SaveToFile(dir.file("out"));
            EXPECT_GE(g_now, 300u);
            EXPECT_LE(g_now, 400u);
            EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
        }
        EXPECT_EQ(static_cast<std::size_t>(g_moves), g_waits.size() + 1);
        EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
    }
}

INSTANTIATE_TEST_SUITE_P(Seam, FailingWrites,
                         ::testing::Values(WriteFailure{"Stall", writeThenStall},
                                           WriteFailure{"DiskFull", writeThenFillTheDisk}),
                         [](const auto &row) { return std::string(row.param.label); });

BOOL WINAPI failToRead(HANDLE, LPVOID, DWORD, LPDWORD got, LPOVERLAPPED)
{
    *got = 0;
    ::SetLastError(ERROR_CRC);
    return FALSE;
}

TEST(Seam, AReadErrorIsALoadFailureAndKeepsTheList)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().readFile = failToRead;
    test::TempDir dir;
    test::writeFile(dir.file("in"), "x\n");
    TLineList list;
    list.setText("kept");
    EXPECT_THROW(list.LoadFromFile(dir.file("in")), OpenError);
    EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
}

// ---- A write-back error that shows only when the handle is closed (SMB, WebDAV) ----

int g_closes = 0;

BOOL WINAPI closeThenReportNetworkLoss(HANDLE file)
{
    ++g_closes;
    win32::realSystemCalls().closeHandle(file);
    ::SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
}

TEST(Seam, AnErrorAtCloseIsAWriteFailureAndTheHandleIsClosedOnce)
{
    test::ScopedCalls forced(win32::systemCalls());
    test::expectAnErrorAtCloseIsAWriteFailure(
        [] { win32::systemCalls().closeHandle = closeThenReportNetworkLoss; }, g_closes);
}

} // namespace
} // namespace korvani
