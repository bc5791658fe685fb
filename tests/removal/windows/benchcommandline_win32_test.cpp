// korvani-bench.exe started with a path that only UTF-16 can carry: it must name that file.

#include "removal/windows/filetest.h"
#include "support/testfiles.h"

#include <string>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using test::besideThisTest;
using test::createWide;
using test::exists;
using test::readWide;
using test::wide;
using test::writeWide;

// ---- korvani-bench.exe takes its command line as UTF-16 ----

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
