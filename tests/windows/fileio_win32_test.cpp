/*
 * Runs TLineList's loading and saving against real files on Windows and checks the bytes on disk,
 * the type of exception thrown and the lines the list still holds. Most tests create their files
 * in a temporary folder, load one, delete a line so that a save would show, and save. To force
 * rare conditions, tests replace function pointers in the table behind win32::systemCalls(); the
 * replacements pass work on through win32::realSystemCalls(). ForcedCalls has to exist before the
 * first replacement, because it puts back the table it found. Replacements are plain functions, so
 * tests share state with them through globals that are set before the load or save. The last test
 * starts korvani-bench.exe and reads the file it leaves.
 */
#include "closefailure.h"
#include "errors.h"
#include "linelist.h"
#include "testfiles.h"
#include "win32calls.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

// The native form of a filesystem path on Windows is UTF-16, which the W functions called here
// take.
std::wstring wide(const std::string &utf8)
{
    return test::fsPath(utf8).wstring();
}

// A handle of this test's own, closed when it goes.
class Handle
{
public:
    // Takes ownership of the handle. CreateFileW reports failure as INVALID_HANDLE_VALUE, not as
    // null, so that is the value tested for here and in the destructor.
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_handle);
        }
    }
    // A copy would close the same handle a second time, by when the system may have given its
    // value to another object.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Writes a file through the wide-character API alone, so that no conversion of the test's own
// is involved in naming it.
void writeWide(const std::wstring &path, std::string_view bytes)
{
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    // A failed ASSERT returns from the function it stands in, which therefore has to return void.
    ASSERT_TRUE(file.valid()) << "error " << ::GetLastError();
    DWORD put = 0;
    ASSERT_TRUE(
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    // WriteFile can succeed with fewer bytes than asked for, so the count is checked as well as
    // the result.
    ASSERT_EQ(put, bytes.size());
}

// A file that cannot be opened yields the error text in place of its bytes, so the caller's
// comparison fails and prints the reason.
std::string readWide(const std::wstring &path)
{
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return "<cannot open: error " + std::to_string(::GetLastError()) + ">";
    }
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with zero bytes, so the count has to end the loop. A
    // failed read ends it too, with the bytes gathered so far.
    while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

std::vector<std::string> linesOf(const TLineList &list)
{
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        lines.emplace_back(list.Get(i));
    }
    return lines;
}

// Another program's handle on a file, opened with the access and sharing it chose.
struct Holder
{
    const char *name;
    DWORD access;
    DWORD share;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Holder. Without it a failing row would be shown as raw bytes.
void PrintTo(const Holder &holder, std::ostream *out)
{
    *out << holder.name;
}

class HeldOpen : public ::testing::TestWithParam<Holder>
{
protected:
    // Handle can be neither copied nor moved; returning the unnamed object builds it directly in
    // the caller's variable. A named local would not compile here.
    Handle hold(const std::string &path) const
    {
        return Handle(::CreateFileW(wide(path).c_str(), GetParam().access, GetParam().share,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
};

// Whatever the other program allows, the list shares with nobody, so it cannot open the file.
TEST_P(HeldOpen, AFileHeldOpenElsewhereNeitherLoadsNorIsOverwritten)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("out.txt");
    test::writeFile(input, "a\n");
    test::writeFile(output, "precious");

    TLineList list;
    list.setText("kept\n");
    {
        // The block limits how long the file is held. The handle has to be closed before the load
        // below it, which is expected to succeed.
        const Handle holder = hold(input);
        ASSERT_TRUE(holder.valid());
        EXPECT_THROW(list.LoadFromFile(input), OpenError);
        // A failed load leaves the earlier lines in place instead of an empty list.
        EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
    }
    // The same load now succeeds, which shows that the other handle was the cause of the failure.
    // It also replaces "kept" with the "a" that is saved below.
    list.LoadFromFile(input);
    {
        const Handle holder = hold(output);
        ASSERT_TRUE(holder.valid());
        EXPECT_THROW(list.SaveToFile(output), CreateError);
    }
    // The failed save must not have truncated the file before it noticed the conflict.
    EXPECT_EQ(test::readFile(output), "precious");
    list.SaveToFile(output);
    // The file was loaded with a bare line feed, yet the save ends the line with a carriage return
    // and line feed.
    EXPECT_EQ(test::readFile(output), "a\r\n");
}

// The first holder refuses every second open by itself. The second permits everything, so only the
// list's own refusal to share can make the open fail. The third permits reading, so a load fails
// only because the list does not tolerate the holder's write access.
INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldOpen,
    ::testing::Values(Holder{"ReaderSharingNothing", GENERIC_READ, 0},
                      Holder{"ReaderSharingAll", GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
                      Holder{"WriterSharingReads", GENERIC_WRITE, FILE_SHARE_READ}),
    [](const auto &row) { return std::string(row.param.name); });

// Replaces the calls that move bytes for the life of a test.
class ForcedCalls
{
public:
    // Copies the whole table, so a test may replace several entries and needs no record of which
    // ones.
    ForcedCalls() : m_saved(win32::systemCalls()) {}
    // Runs also when a failed ASSERT leaves the test early, so that no replacement reaches the
    // next test.
    ~ForcedCalls() { win32::systemCalls() = m_saved; }
    ForcedCalls(const ForcedCalls &) = delete;
    ForcedCalls &operator=(const ForcedCalls &) = delete;

private:
    win32::SystemCalls m_saved;
};

// Counts down the calls that still write; the test sets it before saving.
int g_callsLeft = 0;
std::wstring g_probedPath;
// NO_ERROR means that the probe opened the file or that it never ran. Tests expect a sharing
// violation, so both cases fail them.
DWORD g_probeError = NO_ERROR;

// What another program gets when it tries to open the file, even sharing everything.
void probeOtherOpen()
{
    // This open shares everything, so a sharing violation can come only from what the handle
    // already open on the file refuses.
    const Handle other(::CreateFileW(g_probedPath.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    g_probeError = other.valid() ? NO_ERROR : ::GetLastError();
}

BOOL WINAPI probingRead(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    // The probe comes before the real call so that the thread's last error, when this returns, is
    // the one the real call left.
    probeOtherOpen();
    return win32::realSystemCalls().readFile(file, data, size, got, overlapped);
}

BOOL WINAPI probingWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                         LPOVERLAPPED overlapped)
{
    // Here the file is the one being saved, already open for writing but not yet given this call's
    // bytes.
    probeOtherOpen();
    return win32::realSystemCalls().writeFile(file, data, size, put, overlapped);
}

TEST(Sharing, NoOtherProgramCanOpenTheFileWhileItIsReadOrWritten)
{
    ForcedCalls forced;
    win32::systemCalls().readFile = probingRead;
    win32::systemCalls().writeFile = probingWrite;
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "a\n");

    TLineList list;
    g_probedPath = wide(input);
    g_probeError = NO_ERROR;
    list.LoadFromFile(input);
    EXPECT_EQ(g_probeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "while loading";

    g_probedPath = wide(input + "2");
    // Without this reset the violation recorded while loading would satisfy the check on saving,
    // even if no write was ever probed.
    g_probeError = NO_ERROR;
    list.SaveToFile(input + "2");
    EXPECT_EQ(g_probeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "while saving";
}

// A name as UTF-8 bytes and as the UTF-16 that Windows must see, both spelled out code by code.
struct NameCase
{
    // The two spellings are independent of each other. Were one computed from the other, a wrong
    // conversion could go unnoticed because both sides would share it.
    const char *label;
    const char *utf8;
    const wchar_t *utf16;
};

void PrintTo(const NameCase &name, std::ostream *out)
{
    *out << name.label;
}

class NamesOutsideAscii : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NamesOutsideAscii, TheUtf8PathLoadsAndSavesTheFileTheWideNameCreated)
{
    test::TempDir dir;
    // The name is used for the folder and for the file, so it has to be converted correctly in the
    // middle of a path as well as at its end.
    const std::wstring folder = wide(dir.folder()) + L"\\" + GetParam().utf16;
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << "error " << ::GetLastError();
    const std::wstring file = folder + L"\\" + GetParam().utf16 + L".txt";
    writeWide(file, "eins\nzwei\r\n");

    const std::string path =
        dir.folder() + "\\" + GetParam().utf8 + "\\" + GetParam().utf8 + ".txt";
    TLineList list;
    list.LoadFromFile(path);
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"eins", "zwei"}));
    // Dropping "eins" makes the saved text differ from the loaded one, so a mere copy of the input
    // would not pass.
    list.Delete(0);
    list.SaveToFile(path + "2");
    EXPECT_EQ(readWide(file + L"2"), "zwei\r\n");
    // Saving under the second name must leave the loaded file alone, including its mixed line
    // ends.
    EXPECT_EQ(readWide(file), "eins\nzwei\r\n");
}

// Some literals are split because a hexadecimal escape takes in every hex digit that follows. In
// one piece, the "c" of "cher" would join \xBC and the final "e" would join \x9F.
INSTANTIATE_TEST_SUITE_P(
    Paths, NamesOutsideAscii,
    ::testing::Values(NameCase{"Umlauts",
                               "B\xC3\xBC"
                               "cher \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F Stra\xC3\x9F"
                               "e",
                               L"B\u00FCcher \u00E4\u00F6\u00FC\u00DF Stra\u00DFe"},
                      NameCase{"CapitalUmlauts", "\xC3\x84\xC3\x96\xC3\x9C", L"\u00C4\u00D6\u00DC"},
                      NameCase{"Cyrillic", "\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB",
                               L"\u0416\u0443\u0440\u043D\u0430\u043B"},
                      NameCase{"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                               L"\u65E5\u672C\u8A9E"},
                      // Outside the first plane: four UTF-8 bytes, a surrogate pair in UTF-16.
                      NameCase{"BeyondTheBasicPlane", "\xF0\x9F\x93\x84", L"\xD83D\xDCC4"}),
    [](const auto &row) { return std::string(row.param.label); });

// Paths that cannot name a file. Each must fail rather than reach some other file.
struct BadPath
{
    const char *label;
    // A std::string carries its own length. The row built as std::string("a\0b", 3) keeps all
    // three bytes, where a plain C string would end after "a".
    std::string tail;
};

void PrintTo(const BadPath &path, std::ostream *out)
{
    *out << path.label;
}

class UnusablePaths : public ::testing::TestWithParam<BadPath>
{
};

TEST_P(UnusablePaths, FailToLoadAndToSaveAndCreateNothing)
{
    test::TempDir dir;
    const std::string path = dir.folder() + "\\" + GetParam().tail;
    TLineList list;
    list.setText("a\n");
    // Caught by hand, not with EXPECT_THROW, so that the path in the exception can be compared. It
    // must be the very bytes passed in, although they are not a usable name.
    try {
        list.LoadFromFile(path);
        ADD_FAILURE() << "load did not fail";
    } catch (const OpenError &error) {
        EXPECT_EQ(error.path(), path);
    }
    try {
        list.SaveToFile(path);
        ADD_FAILURE() << "save did not fail";
    } catch (const CreateError &error) {
        EXPECT_EQ(error.path(), path);
    }
    // Catches a save that failed but left a file behind, for instance under a name with
    // replacement characters.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Each row but the last breaks UTF-8 in its own way. \xC3 announces a second byte that is absent
// in the first row and is "(" in the third. \xC0\xAF spells "/" in two bytes where one is
// required, and \xED\xA0\x80 encodes the surrogate U+D800.
INSTANTIATE_TEST_SUITE_P(Paths, UnusablePaths,
                         ::testing::Values(BadPath{"TruncatedSequence", "a\xC3"},
                                           BadPath{"LoneContinuation", "\x80"},
                                           BadPath{"BrokenSequence", "\xC3(b"},
                                           BadPath{"Overlong", "\xC0\xAF"},
                                           BadPath{"EncodedSurrogate", "\xED\xA0\x80"},
                                           BadPath{"Latin1Umlaut", "M\xFCller.txt"},
                                           // Windows would see only "a" and create it.
                                           BadPath{"EmbeddedNul", std::string("a\0b", 3)}),
                         [](const auto &row) { return std::string(row.param.label); });

// Names that Windows resolves to the very file that was loaded.
class SameFile : public ::testing::TestWithParam<const char *>
{
};

TEST_P(SameFile, SavingOverTheLoadedFileIsACreateFailureAndKeepsItsBytes)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "keep\nme");
    // A hard link is a second name for the same file, which comparing paths cannot reveal.
    ASSERT_TRUE(::CreateHardLinkW(wide(dir.file("hard")).c_str(), wide(input).c_str(), nullptr))
        << "error " << ::GetLastError();

    TLineList list;
    list.LoadFromFile(input);
    // The list now differs from the file, so an overwrite would show in the bytes read back at the
    // end.
    list.Delete(0);
    EXPECT_THROW(list.SaveToFile(dir.file(GetParam())), CreateError);
    EXPECT_EQ(test::readFile(input), "keep\nme");
}

// Apart from the plain name and the hard link, these rely on Windows rules: case is ignored, a
// trailing dot is dropped, and "sub\.." is folded away before the file system sees it, so no
// folder "sub" is needed.
INSTANTIATE_TEST_SUITE_P(Links, SameFile,
                         ::testing::Values("in.txt", "hard", "IN.TXT", "in.txt.",
                                           "sub\\..\\in.txt"));

// Windows opens NUL without complaint, reads it as empty and discards what is written. Without a
// refusal, a load would empty the list and a save would lose the text while seeming to succeed.
TEST(NotADiskFile, DevicesAreOpenAndCreateFailures)
{
    TLineList list;
    list.setText("a\n");
    for (const char *device : {"NUL", "\\\\.\\NUL"}) {
        EXPECT_THROW(list.LoadFromFile(device), OpenError) << device;
        EXPECT_THROW(list.SaveToFile(device), CreateError) << device;
    }
}

TEST(LongPaths, APathBeyondMaxPathLoadsAndSaves)
{
    test::TempDir dir;
    std::wstring folder = L"\\\\?\\" + wide(dir.folder());
    std::string path = dir.folder();
    // Each pass adds 41 characters, a separator and 40 letters, until the path exceeds 280.
    // Starting from 50, five passes give 255 and the sixth ends the loop at 296.
    while (path.size() <= MAX_PATH + 20) {
        const std::string name(40, 'k');
        folder += L"\\" + std::wstring(name.begin(), name.end());
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << "error " << ::GetLastError();
        // Forward slashes, as a file dialog may deliver them: they must still be understood.
        path += "/" + name;
    }
    writeWide(folder + L"\\lang.txt", "a\rb\n");
    path += "/lang.txt";

    TLineList list;
    list.LoadFromFile(path);
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"a", "b"}));
    list.SaveToFile(path + "2");
    EXPECT_EQ(readWide(folder + L"\\lang.txt2"), "a\r\nb\r\n");
}

BOOL WINAPI readThreeBytes(HANDLE file, LPVOID data, DWORD size, LPDWORD got,
                           LPOVERLAPPED overlapped)
{
    // Cuts the request, not the result, so the file position advances by exactly what is reported
    // and the next call continues there.
    return win32::realSystemCalls().readFile(file, data, size < 3 ? size : 3, got, overlapped);
}

BOOL WINAPI writeFiveBytes(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                           LPOVERLAPPED overlapped)
{
    return win32::realSystemCalls().writeFile(file, data, size < 5 ? size : 5, put, overlapped);
}

TEST(Seam, PartialReadsAndWritesAreCarriedOn)
{
    ForcedCalls forced;
    win32::systemCalls().readFile = readThreeBytes;
    win32::systemCalls().writeFile = writeFiveBytes;
    test::TempDir dir;
    // These 23 bytes take at least eight reads of three, and the 27 bytes of the result at least
    // six writes of five. A loop that took the first short count for the whole would lose the
    // rest.
    test::writeFile(dir.file("in"), "alpha\nbeta\rgamma\r\ndelta");
    TLineList list;
    list.LoadFromFile(dir.file("in"));
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(test::readFile(dir.file("out")), "alpha\r\nbeta\r\ngamma\r\ndelta\r\n");
}

// Four bytes per call for g_callsLeft calls, then the failure under test.
BOOL WINAPI writeThenStall(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                           LPOVERLAPPED overlapped)
{
    // With g_callsLeft at 2, the first two calls find 2 and 1 and write; the third finds 0 and
    // stalls. The counter then goes negative, so later calls stall as well.
    if (g_callsLeft-- > 0) {
        return win32::realSystemCalls().writeFile(file, data, size < 4 ? size : 4, put, overlapped);
    }
    *put = 0;
    // Success with nothing written. A loop that looked only at the return value would repeat this
    // call for ever.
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
    // Unlike the stall, this is an open failure with its reason in the last error; both have to
    // end in the same exception.
    return FALSE;
}

struct WriteFailure
{
    const char *label;
    // decltype ties the pointer to the type of the table's entry, calling convention included.
    decltype(win32::SystemCalls::writeFile) writeFile;
};

void PrintTo(const WriteFailure &failure, std::ostream *out)
{
    *out << failure.label;
}

class FailingWrites : public ::testing::TestWithParam<WriteFailure>
{
};

TEST_P(FailingWrites, AreWriteFailuresAndKeepWhatWasWritten)
{
    ForcedCalls forced;
    // Set for each row, because the row before leaves the counter below zero.
    g_callsLeft = 2;
    win32::systemCalls().writeFile = GetParam().writeFile;
    test::TempDir dir;
    test::writeFile(dir.file("out"), "old content");
    TLineList list;
    list.setText("abcdefghij\n");
    EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
    // Two calls of four bytes leave "abcdefgh" of the text. The old content is gone, and the
    // partial file is neither removed nor restored.
    EXPECT_EQ(test::readFile(dir.file("out")), "abcdefgh");
}

INSTANTIATE_TEST_SUITE_P(Seam, FailingWrites,
                         ::testing::Values(WriteFailure{"Stall", writeThenStall},
                                           WriteFailure{"DiskFull", writeThenFillTheDisk}),
                         [](const auto &row) { return std::string(row.param.label); });

// Fails at the first call, so the load has opened the file but received no bytes.
BOOL WINAPI failToRead(HANDLE, LPVOID, DWORD, LPDWORD got, LPOVERLAPPED)
{
    *got = 0;
    ::SetLastError(ERROR_CRC);
    return FALSE;
}

TEST(Seam, AReadErrorIsALoadFailureAndKeepsTheList)
{
    ForcedCalls forced;
    win32::systemCalls().readFile = failToRead;
    test::TempDir dir;
    test::writeFile(dir.file("in"), "x\n");
    TLineList list;
    list.setText("kept");
    // A failure while reading has the same exception type as a failure to open, so callers handle
    // one kind of load error.
    EXPECT_THROW(list.LoadFromFile(dir.file("in")), OpenError);
    EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
}

// ---- A write-back error that shows only when the handle is closed (SMB, WebDAV) ----

int g_closes = 0;

BOOL WINAPI closeThenReportNetworkLoss(HANDLE file)
{
    ++g_closes;
    // The handle is really closed before the failure is reported; otherwise it would leak and keep
    // the file locked. The error is set afterwards so that the real call cannot overwrite it.
    win32::realSystemCalls().closeHandle(file);
    ::SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
}

TEST(Seam, AnErrorAtCloseIsAWriteFailureAndTheHandleIsClosedOnce)
{
    ForcedCalls forced;
    // The replacement is passed as a lambda and not made here, which leaves it to the helper to
    // choose when closing starts to fail.
    test::expectAnErrorAtCloseIsAWriteFailure(
        [] { win32::systemCalls().closeHandle = closeThenReportNetworkLoss; }, g_closes);
}

// ---- File ids: 128 bits where the system has them, the 64-bit index otherwise ----

BOOL WINAPI noFileIdInfo(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)
{
    // What Windows 7 answers for FileIdInfo.
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI zeroFileIdInfo(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandleEx(file, kind, info, size);
    // Only a successful answer for FileIdInfo is altered. Other kinds of query pass through
    // unchanged, since their buffers have a different layout.
    if (ok && kind == FileIdInfo) {
        auto *id = static_cast<FILE_ID_INFO *>(info);
        std::memset(id->FileId.Identifier, 0, sizeof id->FileId.Identifier);
    }
    return ok;
}

BOOL WINAPI zeroFileIndex(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandle(file, info);
    // High and low halves form the 64-bit index. The other fields, the volume's serial number
    // among them, keep their real values.
    info->nFileIndexHigh = 0;
    info->nFileIndexLow = 0;
    return ok;
}

// ReFS: the 64-bit index of two files may be the same; only the 128-bit id tells them apart.
BOOL WINAPI sharedFileIndex(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandle(file, info);
    info->nFileIndexHigh = 0;
    // Every file gets the same index, and one that is not zero, so it looks like a usable id.
    info->nFileIndexLow = 7;
    return ok;
}

struct IdCase
{
    const char *label;
    decltype(win32::SystemCalls::getFileInformationByHandleEx) idInfo; // null: the real call
    decltype(win32::SystemCalls::getFileInformationByHandle) index;    // null: the real call
    // Needed where the index is made equal for all files: without the 128-bit id, nothing would be
    // left to tell them apart.
    bool needsIdInfo; // the case relies on the system giving FileIdInfo
};

void PrintTo(const IdCase &idCase, std::ostream *out)
{
    *out << idCase.label;
}

class FileIds : public ::testing::TestWithParam<IdCase>
{
protected:
    void SetUp() override
    {
        FILE_ID_INFO id{};
        test::TempDir dir;
        test::writeFile(dir.file("probe"), "p");
        const Handle probe(::CreateFileW(wide(dir.file("probe")).c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Asks the system directly, not through the table, on a file in a temporary folder like
        // those the test uses. Skipping in SetUp keeps the test body from running.
        if (GetParam().needsIdInfo &&
            !::GetFileInformationByHandleEx(probe.get(), FileIdInfo, &id, sizeof id)) {
            GTEST_SKIP() << "the system gives no FileIdInfo (error " << ::GetLastError() << ")";
        }
        // Null leaves the entry as it is, so a row can replace one query, both or neither.
        if (GetParam().idInfo != nullptr) {
            win32::systemCalls().getFileInformationByHandleEx = GetParam().idInfo;
        }
        if (GetParam().index != nullptr) {
            win32::systemCalls().getFileInformationByHandle = GetParam().index;
        }
    }

    // As a member it is built before SetUp changes the table and destroyed after the test, so the
    // changes last for the whole body.
    ForcedCalls m_forced;
};

// The loaded file stays protected by whichever id the system gives, and a file that is not the
// loaded one is never taken for it.
TEST_P(FileIds, TellTheLoadedFileFromOthers)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "keep\nme");
    test::writeFile(dir.file("other.txt"), "old");
    ASSERT_TRUE(::CreateHardLinkW(wide(dir.file("hard")).c_str(), wide(input).c_str(), nullptr))
        << "error " << ::GetLastError();
    TLineList list;
    list.LoadFromFile(input);
    list.Delete(0);

    // When both files report index 7, a comparison by index alone would refuse this save. When all
    // ids are zero, treating two zeros as a match would refuse it too.
    list.SaveToFile(dir.file("other.txt"));
    EXPECT_EQ(test::readFile(dir.file("other.txt")), "me\r\n");
    // With both ids zeroed the list cannot recognise the hard link, so that row checks only that
    // an unrelated file can still be written.
    const bool idsKnown = GetParam().index != zeroFileIndex;
    if (idsKnown) {
        // Comes after a successful save elsewhere, so it also shows that such a save does not end
        // the protection of the loaded file.
        EXPECT_THROW(list.SaveToFile(dir.file("hard")), CreateError);
        EXPECT_EQ(test::readFile(input), "keep\nme");
    }
}

INSTANTIATE_TEST_SUITE_P(
    SameFile, FileIds,
    ::testing::Values(IdCase{"AsTheSystemGivesThem", nullptr, nullptr, false},
                      IdCase{"By128BitIdWhereTheIndexIsShared", nullptr, sharedFileIndex, true},
                      IdCase{"ByTheIndexWithoutFileIdInfo", noFileIdInfo, nullptr, false},
                      IdCase{"ByTheIndexWhenTheIdIsZero", zeroFileIdInfo, nullptr, false},
                      IdCase{"NotAtAllWhenEveryIdIsZero", zeroFileIdInfo, zeroFileIndex, false}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- korvani-bench.exe takes its command line as UTF-16 ----

// korvani-bench.exe, built into the same folder as this test.
std::wstring benchExecutable()
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        // When the buffer is too small, GetModuleFileNameW fills it and returns its size, so only
        // a smaller result is a complete path. The buffer then doubles, from 260 to 520 and so on.
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    return self.substr(0, self.find_last_of(L'\\') + 1) + L"korvani-bench.exe";
}

// Runs \p commandLine and returns its exit code, -1 when it cannot be started, or -2 when it has
// not ended after 20 s (it is ended then).
long runProcess(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the parameter taken by value. With no
    // application name given, the program is the first token, which the caller has to quote if its
    // path can contain spaces.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return -1;
    }
    if (::WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, 5000);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return -2;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

// A name that no ANSI code page holds whole: through a narrow command line it would arrive as
// question marks or as single bytes that are not UTF-8, and name no file.
TEST(BenchCommandLine, APathOutsideTheAnsiCodePageNamesTheFile)
{
    const std::wstring bench = benchExecutable();
    // Tells a program that was not built from one that fails, which the exit code alone would
    // leave open.
    ASSERT_NE(::GetFileAttributesW(bench.c_str()), INVALID_FILE_ATTRIBUTES)
        << "korvani-bench.exe is built beside this test";
    test::TempDir dir;
    // Mixes Latin and Cyrillic letters here and Japanese in the file name below.
    const std::wstring folder = wide(dir.folder()) + L"\\B\u00FCcher \u0416\u0443\u0440";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << "error " << ::GetLastError();
    const std::wstring chosen = folder + L"\\\u00C4rger \u65E5\u672C.txt";
    // The search text, too, must arrive as UTF-8 to match the line's bytes.
    writeWide(chosen, "eins\r\nein M\xC3\xBC"
                      "ster\nzwei");

    const long code = runProcess(L"\"" + bench + L"\" M\u00FCster \"" + chosen + L"\"");

    EXPECT_EQ(code, 0);
    // The line holding the search text is gone, and the others are in a file named with "2"
    // appended, each ended by a carriage return and line feed, even "zwei", which had no line end.
    EXPECT_EQ(readWide(chosen + L"2"), "eins\r\nzwei\r\n");
}

} // namespace
} // namespace korvani
