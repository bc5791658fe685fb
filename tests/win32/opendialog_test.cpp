// The open-file dialog: the settings it hands the system, what it remembers between uses and
// the current folder around it. The system's own dialog is driven by the end-to-end tests.

#include "removal/removalrun.h"
#include "win32/fakefiledialog.h"
#include "win32/messagebox.h"
#include "win32/windowtest.h"

#include <filesystem>
#include <ostream>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using korvani::test::FakeFileDialog;
using korvani::win32::OpenFileNameSettings;

class OpenDialogTest : public korvani::test::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        dialog = korvani::test::standIn(window->OpenDialog1);
    }
    bool execute() { return window->OpenDialog1.execute(window->handle()); }

    FakeFileDialog *dialog = nullptr;
};

std::wstring currentFolder()
{
    wchar_t folder[MAX_PATH * 4] = {};
    ::GetCurrentDirectoryW(MAX_PATH * 4, folder);
    return folder;
}

TEST_F(OpenDialogTest, handsTheSystemItsFixedSettings)
{
    EXPECT_FALSE(execute());
    ASSERT_EQ(dialog->requests.size(), 1u);
    const korvani::test::DialogRequest &request = dialog->requests[0];
    EXPECT_EQ(request.structSize, sizeof(OPENFILENAMEW));
    EXPECT_EQ(request.owner, window->handle());
    EXPECT_EQ(request.title, L"Open existing file");
    EXPECT_EQ(request.filter, std::wstring(L"All File Types(*.*)\0*.*\0\0", 25));
    EXPECT_EQ(request.filterIndex, 1u);
    EXPECT_FALSE(request.hasDefaultExtension);
    EXPECT_EQ(request.bufferSize, 32768u);

    // Explorer style and resizable; no existence checks; the read-only box shown; one file.
    EXPECT_TRUE(request.flags & OFN_EXPLORER);
    EXPECT_TRUE(request.flags & OFN_ENABLESIZING);
    // Neither a hook nor a template, each of which makes Windows show the old dialog instead of
    // its current one.
    for (const DWORD absent :
         {DWORD(OFN_FILEMUSTEXIST), DWORD(OFN_PATHMUSTEXIST), DWORD(OFN_HIDEREADONLY),
          DWORD(OFN_ALLOWMULTISELECT), DWORD(OFN_CREATEPROMPT), DWORD(OFN_OVERWRITEPROMPT),
          DWORD(OFN_ENABLEHOOK), DWORD(OFN_ENABLETEMPLATE), DWORD(OFN_ENABLETEMPLATEHANDLE)}) {
        EXPECT_FALSE(request.flags & absent) << std::hex << absent;
    }
    EXPECT_FALSE(request.hasHook);
    EXPECT_FALSE(request.hasTemplate);

    // Nothing remembered yet.
    EXPECT_EQ(request.initialDir, L"");
    EXPECT_EQ(request.proposed, L"");
}

TEST_F(OpenDialogTest, remembersThePathAndItsFolderUntilACancelForgetsThePath)
{
    dialog->confirm(L"C:\\Daten\\Gr\u00fc\u00dfe\\liste.txt");
    ASSERT_TRUE(execute());
    EXPECT_EQ(window->OpenDialog1.fileName(), "C:\\Daten\\Gr\xc3\xbc\xc3\x9f"
                                              "e\\liste.txt");
    EXPECT_EQ(window->OpenDialog1.initialDir(), "C:\\Daten\\Gr\xc3\xbc\xc3\x9f"
                                                "e\\");

    dialog->cancel();
    EXPECT_FALSE(execute());
    EXPECT_EQ(window->OpenDialog1.fileName(), "");
    EXPECT_EQ(dialog->requests[1].initialDir, L"C:\\Daten\\Gr\u00fc\u00dfe\\");
    EXPECT_EQ(dialog->requests[1].proposed, L"C:\\Daten\\Gr\u00fc\u00dfe\\liste.txt");

    // A dialog that fails counts as cancelled.
    dialog->confirm(L"D:\\x.txt");
    ASSERT_TRUE(execute());
    dialog->answers.push_back({std::wstring(L"D:\\y.txt"), true, {}});
    EXPECT_FALSE(execute());
    EXPECT_EQ(window->OpenDialog1.fileName(), "");
    EXPECT_EQ(window->OpenDialog1.initialDir(), "D:\\");

    EXPECT_FALSE(execute());
    EXPECT_EQ(dialog->requests.back().initialDir, L"D:\\");
    EXPECT_EQ(dialog->requests.back().proposed, L"");
}

TEST_F(OpenDialogTest, isOpenInTheInitialFolderAndPutsTheCurrentFolderBack)
{
    const fs::path start = fs::temp_directory_path() / L"korvani ordner ä";
    const fs::path elsewhere = fs::temp_directory_path();
    fs::create_directories(start);
    const std::wstring before = currentFolder();

    dialog->confirm((start / L"a.txt").wstring());
    ASSERT_TRUE(execute());
    EXPECT_EQ(currentFolder(), before) << "no initial folder yet: the folder stays";

    dialog->answers.push_back({std::nullopt, false, elsewhere.wstring()});
    EXPECT_FALSE(execute());
    EXPECT_EQ(fs::path(dialog->requests[1].currentFolder), fs::path(start));
    EXPECT_EQ(currentFolder(), before) << "put back after the user wandered off";

    fs::remove_all(start);
}

// Names as the system gives them, valid UTF-16 or not, and the bytes the dialog keeps of them.
struct DialogName
{
    const char *label;
    std::wstring folder;
    std::wstring name;
    std::string keptFolder;
    std::string keptName;
};

void PrintTo(const DialogName &name, std::ostream *out)
{
    *out << name.label;
}

class DialogNames : public OpenDialogTest, public ::testing::WithParamInterface<DialogName>
{
};

TEST_P(DialogNames, goFromTheSystemToTheRunAndBackUnchanged)
{
    const DialogName &name = GetParam();
    dialog->confirm(name.folder + name.name);
    ASSERT_TRUE(execute());
    EXPECT_EQ(window->OpenDialog1.fileName(), name.keptFolder + name.keptName);
    EXPECT_EQ(window->OpenDialog1.initialDir(), name.keptFolder);

    EXPECT_FALSE(execute());
    EXPECT_EQ(dialog->requests[1].initialDir, name.folder);
    EXPECT_EQ(dialog->requests[1].proposed, name.folder + name.name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialogNames,
    ::testing::Values(
        DialogName{"loneHigh", L"C:\\x\xD800\\", L"liste.txt", "C:\\x\xED\xA0\x80\\", "liste.txt"},
        DialogName{"loneLow", L"C:\\x\\", L"liste\xDC00.txt", "C:\\x\\", "liste\xED\xB0\x80.txt"},
        DialogName{"loneHighBeforeAPair", L"C:\\", L"\xD83D\xD83D\xDCC4", "C:\\",
                   "\xED\xA0\xBD\xF0\x9F\x93\x84"},
        // The sibling's name: a real U+FFFD is kept as its own UTF-8, apart from every surrogate.
        DialogName{"realReplacementCharacter", L"C:\\x\xFFFD\\", L"liste\xFFFD.txt",
                   "C:\\x\xEF\xBF\xBD\\", "liste\xEF\xBF\xBD.txt"}),
    [](const auto &row) { return std::string(row.param.label); });

std::string readWide(const fs::path &path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<cannot open: error " + std::to_string(::GetLastError()) + ">";
    }
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    ::CloseHandle(file);
    return bytes;
}

// Creates \p path holding \p bytes; false when the system cannot hold such a name.
bool createWide(const fs::path &path, std::string_view bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD put = 0;
    const bool written =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
        put == bytes.size();
    ::CloseHandle(file);
    return written;
}

// NTFS holds a name with a lone surrogate, and the run must filter that very file. Wine's file
// systems cannot hold it: then the run must report it as not found rather than filter the sibling
// that has U+FFFD in its place. Only the message box shows the name with U+FFFD.
TEST_F(OpenDialogTest, aRunOnANameWithALoneSurrogateTouchesThatNameAndNeverItsSibling)
{
    const fs::path folder = fs::temp_directory_path() /
                            (L"korvani surrogat " + std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::wstring chosen = (folder / L"liste \xD800.txt").wstring();
    const std::wstring sibling = (folder / L"liste \xFFFD.txt").wstring();
    ASSERT_TRUE(createWide(sibling, "Geschwister Muster\r\nzwei\r\n"));
    const bool systemHoldsTheName = createWide(chosen, "eins\r\nMuster\r\n");

    dialog->confirm(chosen);
    type("Muster");
    ::SendMessageW(window->Button1, BM_CLICK, 0, 0);
    pumpAll();

    const std::string path = window->OpenDialog1.fileName();
    if (systemHoldsTheName) {
        EXPECT_TRUE(messages.empty()) << messages.front().text;
        EXPECT_EQ(readWide(chosen + L"2"), "eins\r\n");
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, korvani::notFoundMessage(path));
    }
    EXPECT_EQ(korvani::win32::messageBoxText(korvani::notFoundMessage(path)),
              L"Konnte die Datei (" + sibling + L") nicht finden.");
    EXPECT_EQ(readWide(sibling), "Geschwister Muster\r\nzwei\r\n");
    EXPECT_EQ(::GetFileAttributesW((sibling + L"2").c_str()), INVALID_FILE_ATTRIBUTES);
    fs::remove_all(folder);
}

} // namespace
