#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/removalrun.h"
#include "removal/windows/win32calls.h"
#include "support/closefailure.h"
#include "support/recordingwindow.h"
#include "support/testfiles.h"
#include "text/wtf8.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

std::wstring wide(const std::string &utf8)
{
    return test::fsPath(utf8).wstring();
}

// A handle of this test's own, closed when it goes.
class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_handle);
        }
    }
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
    ASSERT_TRUE(file.valid()) << "error " << ::GetLastError();
    DWORD put = 0;
    ASSERT_TRUE(
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    ASSERT_EQ(put, bytes.size());
}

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

// Replaces some of the file layer's calls for the life of a test.
class ForcedCalls
{
public:
    ForcedCalls() : m_saved(win32::systemCalls()) {}
    ~ForcedCalls() { win32::systemCalls() = m_saved; }
    ForcedCalls(const ForcedCalls &) = delete;
    ForcedCalls &operator=(const ForcedCalls &) = delete;

private:
    win32::SystemCalls m_saved;
};

// ---- Another program that holds the file for a moment, or for good ----

// The test's own clock: the file layer's waits move it on at once, and no time passes.
DWORD g_now = 0;
std::vector<DWORD> g_waits;

void WINAPI waitOnTheTestsClock(DWORD milliseconds)
{
    g_waits.push_back(milliseconds);
    g_now += milliseconds;
}

void startTheTestsClock()
{
    g_now = 0;
    g_waits.clear();
    win32::systemCalls().sleep = waitOnTheTestsClock;
}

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
    Handle hold(const std::string &path) const
    {
        return Handle(::CreateFileW(wide(path).c_str(), GetParam().access, GetParam().share,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
};

// Whatever the other program allows, the list shares with nobody, so it cannot open the file,
// not even after waiting a second for it.
TEST_P(HeldOpen, AFileHeldOpenElsewhereNeitherLoadsNorIsOverwritten)
{
    ForcedCalls forced;
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("out.txt");
    test::writeFile(input, "a\n");
    test::writeFile(output, "precious");

    TLineList list;
    list.setText("kept\n");
    {
        const Handle holder = hold(input);
        ASSERT_TRUE(holder.valid());
        startTheTestsClock();
        EXPECT_THROW(list.LoadFromFile(input), OpenError);
        EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
        EXPECT_EQ(g_now, 1000u) << "waited for the other program";
    }
    list.LoadFromFile(input);
    {
        const Handle holder = hold(output);
        ASSERT_TRUE(holder.valid());
        startTheTestsClock();
        EXPECT_THROW(list.SaveToFile(output), CreateError);
        EXPECT_EQ(g_now, 1000u) << "waited for the other program";
    }
    EXPECT_EQ(test::readFile(output), "precious");
    list.SaveToFile(output);
    EXPECT_EQ(test::readFile(output), "a\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldOpen,
    ::testing::Values(Holder{"ReaderSharingNothing", GENERIC_READ, 0},
                      Holder{"ReaderSharingAll", GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
                      Holder{"WriterSharingReads", GENERIC_WRITE, FILE_SHARE_READ}),
    [](const auto &row) { return std::string(row.param.name); });

// When the other program lets go, on the test's clock, and what its open gives meanwhile.
constexpr DWORD kNever = INFINITE;
DWORD g_letGoAt = kNever;
DWORD g_heldError = ERROR_SHARING_VIOLATION;
int g_opens = 0;

HANDLE WINAPI heldUntilLetGo(LPCWSTR name, DWORD access, DWORD share,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE templateFile)
{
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

    ForcedCalls m_forced;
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

int g_callsLeft = 0;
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
    ForcedCalls forced;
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

// A name as UTF-8 bytes and as the UTF-16 that Windows must see, both spelled out code by code.
struct NameCase
{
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
    const std::wstring folder = wide(dir.folder()) + L"\\" + GetParam().utf16;
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << "error " << ::GetLastError();
    const std::wstring file = folder + L"\\" + GetParam().utf16 + L".txt";
    writeWide(file, "eins\nzwei\r\n");

    const std::string path =
        dir.folder() + "\\" + GetParam().utf8 + "\\" + GetParam().utf8 + ".txt";
    {
        TLineList list;
        list.LoadFromFile(path);
        EXPECT_EQ(linesOf(list), (std::vector<std::string>{"eins", "zwei"}));
        list.Delete(0);
        list.SaveToFile(path + "2");
    }
    // Read once the list has let go of it: until then no other open may share it.
    EXPECT_EQ(readWide(file + L"2"), "zwei\r\n");
    EXPECT_EQ(readWide(file), "eins\nzwei\r\n");
}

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
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnusablePaths,
    ::testing::Values(BadPath{"TruncatedSequence", "a\xC3"}, BadPath{"LoneContinuation", "\x80"},
                      BadPath{"BrokenSequence", "\xC3(b"}, BadPath{"Overlong", "\xC0\xAF"},
                      // A pair has its own four bytes: its halves'
                      // three bytes each are a second spelling.
                      BadPath{"PairAsTwoSurrogates", "\xED\xA0\xBD\xED\xB3\x84"},
                      BadPath{"Latin1Umlaut", "M\xFCller.txt"},
                      // Windows would see only "a" and create it.
                      BadPath{"EmbeddedNul", std::string("a\0b", 3)}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- Names that are not valid UTF-16 ----

// Creates \p path and its folder, if need be, holding \p bytes; false when the system cannot.
bool createWide(const std::wstring &path, std::string_view bytes)
{
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !::CreateDirectoryW(folder.c_str(), nullptr)) {
        return false;
    }
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD put = 0;
    return file.valid() &&
           ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
           put == bytes.size();
}

bool exists(const std::wstring &path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The path the file dialog makes of a name the system gave it.
std::string pathFromTheDialog(const std::wstring &name)
{
    return wtf8::fromUtf16(std::u16string(name.begin(), name.end()));
}

std::vector<std::wstring> g_openedNames;

HANDLE WINAPI recordingCreateFile(LPCWSTR name, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE templateFile)
{
    g_openedNames.emplace_back(name);
    return win32::realSystemCalls().createFileW(name, access, share, security, disposition, flags,
                                                templateFile);
}

// A name holding a lone surrogate, and its sibling: the same name with U+FFFD in its place.
struct SurrogateName
{
    const char *label;
    const wchar_t *chosen;
    const wchar_t *sibling;
};

void PrintTo(const SurrogateName &name, std::ostream *out)
{
    *out << name.label;
}

class LoneSurrogates : public ::testing::TestWithParam<SurrogateName>
{
};

// NTFS holds such a name and the list must open that very file. Wine's file systems cannot hold
// it: then the name must still reach CreateFileW as it is and fail there, rather than open the
// sibling.
TEST_P(LoneSurrogates, APathFromTheDialogOpensThatNameAndNeverItsSibling)
{
    test::TempDir dir;
    const std::wstring chosen = wide(dir.folder()) + L"\\" + GetParam().chosen;
    const std::wstring sibling = wide(dir.folder()) + L"\\" + GetParam().sibling;
    ASSERT_TRUE(createWide(sibling, "Geschwister Muster\nzwei\n")) << "error " << ::GetLastError();
    const bool systemHoldsTheName = createWide(chosen, "eins\nMuster\ndrei");

    ForcedCalls forced;
    win32::systemCalls().createFileW = recordingCreateFile;
    g_openedNames.clear();
    const std::string path = pathFromTheDialog(chosen);
    TLineList list;
    list.setText("kept\n");
    if (systemHoldsTheName) {
        list.LoadFromFile(path);
        EXPECT_EQ(linesOf(list), (std::vector<std::string>{"eins", "Muster", "drei"}));
        list.Delete(1);
        list.SaveToFile(path + "2");
        EXPECT_EQ(readWide(chosen + L"2"), "eins\r\ndrei\r\n");
        EXPECT_EQ(readWide(chosen), "eins\nMuster\ndrei");
    } else {
        EXPECT_THROW(list.LoadFromFile(path), OpenError);
        EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
        EXPECT_THROW(list.SaveToFile(path + "2"), CreateError);
    }
    EXPECT_EQ(g_openedNames, (std::vector<std::wstring>{chosen, chosen + L"2"}));
    EXPECT_EQ(readWide(sibling), "Geschwister Muster\nzwei\n");
    EXPECT_FALSE(exists(sibling + L"2"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LoneSurrogates,
    ::testing::Values(
        SurrogateName{"LoneHigh", L"x\xD800.txt", L"x\xFFFD.txt"},
        SurrogateName{"LoneLow", L"x\xDFFF.txt", L"x\xFFFD.txt"},
        SurrogateName{"HighBeforeAPair", L"\xD83D\xD83D\xDCC4.txt", L"\xFFFD\xD83D\xDCC4.txt"},
        SurrogateName{"InTheFolder", L"ordner\xDC00\\in.txt", L"ordner\xFFFD\\in.txt"}),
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
    ASSERT_TRUE(::CreateHardLinkW(wide(dir.file("hard")).c_str(), wide(input).c_str(), nullptr))
        << "error " << ::GetLastError();

    TLineList list;
    list.LoadFromFile(input);
    list.Delete(0);
    // While the list holds the loaded file open, no open for writing could share it: the name is
    // looked at first and refused as the loaded file, never opened for writing nor waited for as
    // a file that another program holds. A failed load lets go of the file but keeps the lines
    // and whose they are, so that the same-file check must refuse it then too.
    try {
        list.SaveToFile(dir.file(GetParam()));
        ADD_FAILURE() << "saved over the loaded file";
    } catch (const CreateError &failure) {
        EXPECT_NE(std::string(failure.what()).find("is the file that was loaded"),
                  std::string::npos)
            << failure.what();
    }
    EXPECT_THROW(list.LoadFromFile(dir.file("missing")), OpenError);
    EXPECT_THROW(list.SaveToFile(dir.file(GetParam())), CreateError);
    EXPECT_EQ(test::readFile(input), "keep\nme");
}

INSTANTIATE_TEST_SUITE_P(Links, SameFile,
                         ::testing::Values("in.txt", "hard", "IN.TXT", "in.txt.",
                                           "sub\\..\\in.txt"));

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
    ForcedCalls forced;
    g_callsLeft = 2;
    win32::systemCalls().writeFile = GetParam().writeFile;
    test::TempDir dir;
    test::writeFile(dir.file("out"), "old content");
    TLineList list;
    list.setText("abcdefghij\n");
    EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
    EXPECT_EQ(test::readFile(dir.file("out")), "old content");
    EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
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
        ForcedCalls forced;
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
    ForcedCalls forced;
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
    ForcedCalls forced;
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
    if (ok && kind == FileIdInfo) {
        auto *id = static_cast<FILE_ID_INFO *>(info);
        std::memset(id->FileId.Identifier, 0, sizeof id->FileId.Identifier);
    }
    return ok;
}

BOOL WINAPI zeroFileIndex(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandle(file, info);
    info->nFileIndexHigh = 0;
    info->nFileIndexLow = 0;
    return ok;
}

// ReFS: the 64-bit index of two files may be the same; only the 128-bit id tells them apart.
BOOL WINAPI sharedFileIndex(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandle(file, info);
    info->nFileIndexHigh = 0;
    info->nFileIndexLow = 7;
    return ok;
}

struct IdCase
{
    const char *label;
    decltype(win32::SystemCalls::getFileInformationByHandleEx) idInfo; // null: the real call
    decltype(win32::SystemCalls::getFileInformationByHandle) index;    // null: the real call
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
        if (GetParam().needsIdInfo &&
            !::GetFileInformationByHandleEx(probe.get(), FileIdInfo, &id, sizeof id)) {
            GTEST_SKIP() << "the system gives no FileIdInfo (error " << ::GetLastError() << ")";
        }
        if (GetParam().idInfo != nullptr) {
            win32::systemCalls().getFileInformationByHandleEx = GetParam().idInfo;
        }
        if (GetParam().index != nullptr) {
            win32::systemCalls().getFileInformationByHandle = GetParam().index;
        }
    }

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
    // A failed load lets go of the loaded file, which no open could share before, but keeps the
    // lines and whose they are: the ids alone must tell the loaded file from the others now.
    EXPECT_THROW(list.LoadFromFile(dir.file("missing")), OpenError);

    list.SaveToFile(dir.file("other.txt"));
    EXPECT_EQ(test::readFile(dir.file("other.txt")), "me\r\n");
    const bool idsKnown = GetParam().index != zeroFileIndex;
    if (idsKnown) {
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

// The program's own folder, where the build puts the tools the tests start.
std::wstring besideThisTest(const wchar_t *name)
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

// korvani-bench.exe, built into the same folder as this test.
std::wstring benchExecutable()
{
    return besideThisTest(L"korvani-bench.exe");
}

// Runs \p commandLine and returns its exit code, or -1 when it cannot be started. A program that
// has not ended within a minute is ended, and the call fails the test.
long runProcess(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return -1;
    }
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, 10000);
        ADD_FAILURE() << "the program did not end within a minute";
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
    ASSERT_NE(::GetFileAttributesW(bench.c_str()), INVALID_FILE_ATTRIBUTES)
        << "korvani-bench.exe is built beside this test";
    test::TempDir dir;
    const std::wstring folder = wide(dir.folder()) + L"\\B\u00FCcher \u0416\u0443\u0440";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << "error " << ::GetLastError();
    const std::wstring chosen = folder + L"\\\u00C4rger \u65E5\u672C.txt";
    // The search text, too, must arrive as UTF-8 to match the line's bytes.
    writeWide(chosen, "eins\r\nein M\xC3\xBC"
                      "ster\nzwei");

    const long code = runProcess(L"\"" + bench + L"\" M\u00FCster \"" + chosen + L"\"");

    EXPECT_EQ(code, 0);
    EXPECT_EQ(readWide(chosen + L"2"), "eins\r\nzwei\r\n");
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
    ForcedCalls m_forced;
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

// A lone surrogate in the path: korvani-bench.exe passes it on as the dialog does.
TEST(BenchCommandLine, APathWithALoneSurrogateNamesThatFileAndNeverItsSibling)
{
    const std::wstring bench = benchExecutable();
    test::TempDir dir;
    const std::wstring chosen = wide(dir.folder()) + L"\\liste \xD800.txt";
    const std::wstring sibling = wide(dir.folder()) + L"\\liste \xFFFD.txt";
    ASSERT_TRUE(createWide(sibling, "Geschwister Muster\r\nzwei\r\n"));
    const bool systemHoldsTheName = createWide(chosen, "eins\r\nMuster\r\n");

    const long code = runProcess(L"\"" + bench + L"\" Muster \"" + chosen + L"\"");

    if (systemHoldsTheName) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(readWide(chosen + L"2"), "eins\r\n");
    } else {
        EXPECT_EQ(code, 1) << "not found";
    }
    EXPECT_EQ(readWide(sibling), "Geschwister Muster\r\nzwei\r\n");
    EXPECT_FALSE(exists(sibling + L"2"));
}

} // namespace
} // namespace korvani
