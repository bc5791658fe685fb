// The open-file dialog: the settings it hands the system, what it remembers between uses and
// the current folder around it. The system's own dialog is driven by the end-to-end tests.

#include "fakefiledialog.h"
#include "windowtest.h"

#include <filesystem>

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

} // namespace
