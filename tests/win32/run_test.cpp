// Whole runs through the native window, with the file dialog stood in for: the output's bytes,
// the status text, the button's state and the messages, for each way a run ends.

#include "support/testfiles.h"
#include "win32/controlids.h"
#include "win32/fakefiledialog.h"
#include "win32/windowtest.h"

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using korvani::test::statusBarText;
using korvani::win32::toUtf16Lossy;
using korvani::win32::toUtf8Lossy;

std::string readAll(const fs::path &path)
{
    return korvani::test::readFile(korvani::test::utf8Of(path));
}

void writeAll(const fs::path &path, const std::string &bytes)
{
    korvani::test::writeFile(korvani::test::utf8Of(path), bytes);
}

// A folder with umlauts in its name, removed with everything in it afterwards.
class RunTest : public korvani::test::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The process id keeps two test processes running at once out of each other's folder.
        folder = fs::temp_directory_path() /
                 (L"korvani Prüfung äöü " + std::to_wstring(::GetCurrentProcessId()));
        // Clears what an earlier process with the same id may have left, since several tests
        // expect the folder to start empty.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Needs the window that WindowTest::SetUp built, so it cannot move above that call.
        dialog = korvani::test::standIn(window->OpenDialog1);
    }
    void TearDown() override
    {
        // With an error code, remove_all reports a failed deletion there instead of throwing, so
        // the window is still torn down below.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        WindowTest::TearDown();
    }

    /// Types \p search, ticks the box when \p matchCase, and clicks the button.
    void run(const std::string &search, bool matchCase)
    {
        // Typing comes before the click because an edit of the search text is what enables the
        // button; a click on the disabled button starts nothing.
        type(search);
        if (matchCase) {
            ::SendMessageW(window->CheckBox1, BM_CLICK, 0, 0);
        }
        click();
    }
    void click()
    {
        ::SendMessageW(window->Button1, BM_CLICK, 0, 0);
        // SendMessageW returns once the click has been handled; pumping then dispatches whatever
        // the click left in the queue, so the checks see the settled state.
        pumpAll();
    }
    std::string status() { return statusBarText(window->StatusBar1.handle()); }

    fs::path folder;
    korvani::test::FakeFileDialog *dialog = nullptr;
};

// One row of the table: input holds the file's bytes before the run, output the exact bytes
// expected in the new file, line breaks included.
struct RunCase
{
    const char *name;
    std::string search;
    bool matchCase;
    std::string input;
    std::string output;
};

class CompletedRun : public RunTest, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(CompletedRun, writesTheKeptLinesBesideTheFileAndEndsWithFertig)
{
    const RunCase &c = GetParam();
    const fs::path input = folder / L"liste ä.txt";
    writeAll(input, c.input);
    dialog->confirm(input.wstring());
    run(c.search, c.matchCase);

    // The output's name is the whole input name with a 2 appended, so "liste ä.txt" gives "liste
    // ä.txt2" in the same folder.
    EXPECT_EQ(readAll(folder / L"liste ä.txt2"), c.output);
    EXPECT_EQ(readAll(input), c.input) << "the chosen file is never changed";
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front().text;
    EXPECT_EQ(status(), "Fertig.");
    EXPECT_FALSE(::IsWindowEnabled(window->Button1));
    // Stops the test here on a wrong count, because the next line reads the first request.
    ASSERT_EQ(dialog->requests.size(), 1u);
    EXPECT_EQ(dialog->requests[0].owner, window->handle());
    EXPECT_EQ(window->OpenDialog1.fileName(), toUtf8Lossy(input.wstring()));

    // A further run needs an edit of the search text first.
    click();
    // The count still stands at 1: the second click did not open the dialog again.
    EXPECT_EQ(dialog->requests.size(), 1u);
    type("x");
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
}

// Five lines, ended by CRLF, LF, a lone CR, LF and nothing at all. Ignoring case, "Muster" is in
// the second, fourth and fifth, so "Erste Zeile" and "letzte" remain. Respecting case, only the
// fifth contains it and four lines remain. Each kept line is written with CRLF, whatever ended it
// before.
const std::string kMixed =
    "Erste Zeile\r\nein MUSTER hier\nletzte\rmuster\n\xC3\xA4 Muster \xC3\xB6";

// Ignoring case does not pair Ä with ä, so the line with the capital stays. A search for two
// blanks drops "a  b" and the line of two blanks, but keeps "a b" and the empty line. A last line
// without a break gains one, while an empty file stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, CompletedRun,
    ::testing::Values(RunCase{"ignoringCase", "Muster", false, kMixed, "Erste Zeile\r\nletzte\r\n"},
                      RunCase{"respectingCase", "Muster", true, kMixed,
                              "Erste Zeile\r\nein MUSTER hier\r\nletzte\r\nmuster\r\n"},
                      RunCase{"umlautsMatchOnlyThemselves", "\xC3\xA4", false,
                              "\xC3\x84 gro\xC3\x9F\r\n\xC3\xA4 klein\r\nSS\r\n",
                              "\xC3\x84 gro\xC3\x9F\r\nSS\r\n"},
                      RunCase{"blanksOnly", "  ", false, "a  b\r\na b\r\n  \r\n\r\n",
                              "a b\r\n\r\n"},
                      RunCase{"noLineMatches", "zzz", false, "eins\nzwei", "eins\r\nzwei\r\n"},
                      RunCase{"emptyFile", "x", false, "", ""}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(RunTest, cancelledDialogShowsTheNotFoundMessageAndLeavesButtonAndStatus)
{
    dialog->cancel();
    run("Muster", false);
    ASSERT_EQ(messages.size(), 1u);
    // Nothing was chosen, so the brackets that otherwise hold the path are empty.
    EXPECT_EQ(messages[0].text, "Konnte die Datei () nicht finden.");
    EXPECT_EQ(messages[0].owner, window->handle());
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(RunTest, missingFileShowsTheNotFoundMessageWithItsPath)
{
    const fs::path missing = folder / L"fehlt ü.txt";
    dialog->confirm(missing.wstring());
    run("Muster", false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Konnte die Datei (" + toUtf8Lossy(missing.wstring()) + ") nicht finden.");
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
    // Neither the missing input nor an output file was created by the attempt.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(RunTest, unsavableOutputShowsTheNotSavedMessageThenFinishes)
{
    const fs::path input = folder / L"liste.txt";
    writeAll(input, "eins\r\nzwei Muster\r\n");
    // A directory that already has the output's name keeps a file from being written there.
    fs::create_directory(folder / L"liste.txt2");
    dialog->confirm(input.wstring());
    run("Muster", false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Konnte die Datei (" + toUtf8Lossy(input.wstring()) + ") nicht speichern.");
    // While the box was up, the bar showed the last countdown text.
    EXPECT_EQ(messages[0].statusText, "Noch 0 Zeilen zu bearbeiten.");
    // The failed save ends like a completed run, with the final status text and the button
    // disabled.
    EXPECT_EQ(status(), "Fertig.");
    EXPECT_FALSE(::IsWindowEnabled(window->Button1));
}

TEST_F(RunTest, emptySearchTextDoesNothing)
{
    // A letter and a backspace leave the edit empty but changed, so the button is enabled and the
    // click really reaches the check for an empty text.
    type("a\b");
    ASSERT_TRUE(::IsWindowEnabled(window->Button1));
    click();
    EXPECT_TRUE(dialog->requests.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
}

TEST_F(RunTest, clickOnTheDisabledButtonStartsNothing)
{
    type("Muster");
    // Has to follow the typing, which would enable the button again.
    window->FormCreate(window.get());
    click();
    // Also when the click reaches the window as the button's notification.
    ::SendMessageW(window->handle(), WM_COMMAND, MAKEWPARAM(korvani::win32::kButton1Id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(window->Button1));
    EXPECT_TRUE(dialog->requests.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(RunTest, disablingTheFocusedButtonMovesTheFocusOn)
{
    const fs::path input = folder / L"liste.txt";
    writeAll(input, "eins\r\n");
    dialog->confirm(input.wstring());
    // Enables the button first, since a disabled window cannot take the focus.
    type("x");
    ::SetFocus(window->Button1);
    click();
    EXPECT_FALSE(::IsWindowEnabled(window->Button1));
    // A disabled button must not keep the focus, or the keyboard would have no control to work on.
    EXPECT_EQ(::GetFocus(), window->LabeledEdit1.handle);
}

} // namespace
