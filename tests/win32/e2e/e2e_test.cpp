// End-to-end tests of the unchanged korvani.exe, driven from this separate process as a user
// would drive it: typing, clicking, the real open-file dialog and the real message boxes, and as
// a screen reader hears it.
//
//   win32_e2e_tests.exe [--korvani=PATH] [GoogleTest options]
//
// PATH defaults to korvani.exe beside this program. Every case starts the program afresh in a
// work folder whose name holds umlauts, and removes the folder afterwards.

#include "common/texts.h"
#include "support/watchdog.h"
#include "win32/controlids.h"
#include "win32/e2e/remotewindow.h"
#include "win32/eventhook.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <dlgs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace korvani::e2e {
namespace {

std::wstring g_korvaniExe;

std::wstring besideThisProgram(std::wstring_view name)
{
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + std::wstring(name);
}

// The file's bytes; nothing when there is no such file.
std::optional<std::string> readBytes(const std::wstring &path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::wstring &path, std::string_view bytes)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every kind of line break, a last line without one, and umlauts, which are bytes like any other.
constexpr std::string_view kList = "Erste Zeile\r\nein MUSTER hier\nletzte\rmuster\n"
                                   "\xC3\xA4 Muster \xC3\xB6";

// A fresh work folder under the temporary folder, named with umlauts, and the program started in
// it, so that the open-file dialog shows that folder first.
class KorvaniTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_folder =
            std::wstring(temp) + L"Korvani Prüfung äöü ß " + std::to_wstring(GetCurrentProcessId());
        removeFolder();
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr)) << narrow(m_folder);
    }

    void TearDown() override
    {
        m_program.reset();
        removeFolder();
    }

    std::wstring path(std::wstring_view name) const
    {
        return m_folder + L"\\" + std::wstring(name);
    }

    Program &start()
    {
        m_program = std::make_unique<Program>(g_korvaniExe, m_folder);
        return *m_program;
    }

    // Waits for the box captioned "Korvani", checks its lines and closes it.
    void expectMessage(Program &program, std::wstring_view message)
    {
        HWND box = program.waitForWindow(L"Korvani");
        ASSERT_NE(box, nullptr) << "no message box";
        EXPECT_EQ(linesOf(messageBoxText(box)), linesOf(message));
        EXPECT_TRUE(closeMessageBox(box)) << "the box stays open";
    }

    // Clicks Button1 and waits for the open-file dialog.
    HWND openDialog(Program &program)
    {
        program.click(win32::kButton1Id);
        return program.waitForWindow(L"Open existing file");
    }

    // The system's dialog shows its read-only box; it places itself.
    void expectReadOnlyBox(HWND dialog)
    {
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, chx1))) << "no read-only box";
    }

    void expectStatus(Program &program, std::wstring_view expected)
    {
        EXPECT_EQ(program.statusText().value_or(L"(no answer)"), expected);
    }

    void expectExitCodeZero(Program &program)
    {
        PostMessageW(program.mainWindow(), WM_CLOSE, 0, 0);
        const auto code = program.waitForExit();
        ASSERT_TRUE(code.has_value()) << "the program does not end";
        EXPECT_EQ(*code, 0u);
    }

    std::wstring m_folder;
    std::unique_ptr<Program> m_program;

private:
    void removeFolder()
    {
        if (m_folder.empty()) {
            return;
        }
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW(path(L"*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") {
                    continue;
                }
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveDirectoryW(path(name).c_str());
                } else {
                    DeleteFileW(path(name).c_str());
                }
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryW(m_folder.c_str());
    }
};

struct CompletedRun
{
    const char *name;
    const wchar_t *file;
    std::string_view input;
    const wchar_t *text;
    bool matchCase;
    bool typeFullPath; // otherwise the name alone, joined by the dialog with the folder it shows
    std::string_view output;
};

void PrintTo(const CompletedRun &row, std::ostream *out)
{
    *out << row.name;
}

class CompletedRunTest : public KorvaniTest, public ::testing::WithParamInterface<CompletedRun>
{
};

TEST_P(CompletedRunTest, WritesTheRestBesideTheFileAndSaysDone)
{
    const CompletedRun &run = GetParam();
    writeBytes(path(run.file), run.input);
    Program &program = start();
    HWND button = program.control(win32::kButton1Id);
    EXPECT_FALSE(IsWindowEnabled(button)) << "the button is enabled before any typing";

    ASSERT_TRUE(program.type(run.text));
    EXPECT_TRUE(waitUntil([button] { return IsWindowEnabled(button) != FALSE; }))
        << "typing does not enable the button";
    if (run.matchCase) {
        program.click(win32::kCheckBox1Id);
        HWND box = program.control(win32::kCheckBox1Id);
        ASSERT_TRUE(waitUntil([box] { return ask(box, BM_GETCHECK) == BST_CHECKED; }));
    }

    HWND dialog = openDialog(program);
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";
    expectReadOnlyBox(dialog);
    ASSERT_TRUE(confirmFileDialog(dialog, run.typeFullPath ? path(run.file) : run.file));

    ASSERT_TRUE(waitUntil([&] { return program.statusText() == L"Fertig."; }))
        << "status " << narrow(program.statusText().value_or(L"(no answer)"));
    EXPECT_EQ(readBytes(path(std::wstring(run.file) + L"2")), std::string(run.output));
    EXPECT_EQ(readBytes(path(run.file)), std::string(run.input)) << "the chosen file was changed";
    EXPECT_FALSE(IsWindowEnabled(button)) << "the button stays enabled after the save";
    EXPECT_FALSE(program.hasWindow(L"Korvani")) << "a message box came up";
    expectExitCodeZero(program);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CompletedRunTest,
    ::testing::Values(
        CompletedRun{"IgnoringCaseNameTypedAlone", L"liste.txt", kList, L"Muster", false, false,
                     "Erste Zeile\r\nletzte\r\n"},
        CompletedRun{"RespectingCaseFullPathTyped", L"liste.txt", kList, L"Muster", true, true,
                     "Erste Zeile\r\nein MUSTER hier\r\nletzte\r\nmuster\r\n"},
        // Only ASCII letters are folded: a capital umlaut stays when the small one is searched.
        CompletedRun{"UmlautInTextAndFileName", L"Liste ü.txt",
                     "\xC3\xA4 eins\r\nzwei\r\n\xC3\x84 drei", L"ä", false, false,
                     "zwei\r\n\xC3\x84 drei\r\n"},
        CompletedRun{"EmptyFileGivesEmptyOutput", L"leer.txt", "", L"x", false, true, ""}),
    [](const auto &test) { return std::string(test.param.name); });

enum class Choice { Cancel, MissingName, FolderInTheWay };

struct FailedRun
{
    const char *name;
    Choice choice;
    bool buttonStaysEnabled; // a run that stops before its save step leaves it enabled
    const wchar_t *status;
};

void PrintTo(const FailedRun &row, std::ostream *out)
{
    *out << row.name;
}

class FailedRunTest : public KorvaniTest, public ::testing::WithParamInterface<FailedRun>
{
};

TEST_P(FailedRunTest, ShowsTheMessageAndGoesOn)
{
    const FailedRun &run = GetParam();
    writeBytes(path(L"liste.txt"), kList);
    std::wstring message;
    switch (run.choice) {
    case Choice::Cancel:
        message = L"Konnte die Datei () nicht finden.";
        break;
    case Choice::MissingName:
        // No existence check: the dialog returns the shown folder joined with the typed name.
        message = L"Konnte die Datei (" + path(L"fehlt.txt") + L") nicht finden.";
        break;
    case Choice::FolderInTheWay:
        // A folder where the output must go stops the save, for root too.
        ASSERT_TRUE(CreateDirectoryW(path(L"liste.txt2").c_str(), nullptr));
        message = L"Konnte die Datei (" + path(L"liste.txt") + L") nicht speichern.";
        break;
    }

    Program &program = start();
    ASSERT_TRUE(program.type(L"Muster"));
    HWND dialog = openDialog(program);
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";
    switch (run.choice) {
    case Choice::Cancel:
        cancelFileDialog(dialog);
        break;
    case Choice::MissingName:
        ASSERT_TRUE(confirmFileDialog(dialog, L"fehlt.txt"));
        break;
    case Choice::FolderInTheWay:
        ASSERT_TRUE(confirmFileDialog(dialog, path(L"liste.txt")));
        break;
    }
    expectMessage(program, message);
    expectStatus(program, run.status);
    HWND button = program.control(win32::kButton1Id);
    EXPECT_EQ(IsWindowEnabled(button) != FALSE, run.buttonStaysEnabled);
    EXPECT_EQ(readBytes(path(L"liste.txt")), std::string(kList)) << "the chosen file was changed";

    if (run.buttonStaysEnabled) {
        // The same program takes a second run at once.
        dialog = openDialog(program);
        ASSERT_NE(dialog, nullptr) << "no dialog for the second run";
        ASSERT_TRUE(confirmFileDialog(dialog, path(L"liste.txt")));
        ASSERT_TRUE(waitUntil([&] { return program.statusText() == L"Fertig."; }));
        EXPECT_EQ(readBytes(path(L"liste.txt2")), std::string("Erste Zeile\r\nletzte\r\n"));
    }
    expectExitCodeZero(program);
}

INSTANTIATE_TEST_SUITE_P(Runs, FailedRunTest,
                         ::testing::Values(FailedRun{"CancelledDialog", Choice::Cancel, true, L""},
                                           FailedRun{"NameOfNoFile", Choice::MissingName, true,
                                                     L""},
                                           FailedRun{"FolderWhereTheOutputGoes",
                                                     Choice::FolderInTheWay, false, L"Fertig."}),
                         [](const auto &test) { return std::string(test.param.name); });

struct MenuMessage
{
    const char *name;
    int command;
    std::string text;
};

void PrintTo(const MenuMessage &row, std::ostream *out)
{
    *out << row.name;
}

class MenuMessageTest : public KorvaniTest, public ::testing::WithParamInterface<MenuMessage>
{
};

TEST_P(MenuMessageTest, ShowsItsTextEachTimeItIsPicked)
{
    Program &program = start();
    for (int pick = 0; pick < 2; ++pick) {
        program.command(GetParam().command);
        expectMessage(program, widen(GetParam().text));
    }
    expectStatus(program, L"");
    expectExitCodeZero(program);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuMessageTest,
    ::testing::Values(MenuMessage{"Info", win32::kMenuItem2Id, std::string(kHelpText)},
                      MenuMessage{"Copyright", win32::kMenuItem1Id, copyrightNotice()}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(KorvaniTest, DisabledButtonStartsNoRun)
{
    Program &program = start();
    program.click(win32::kButton1Id);
    // Posted after the click, the command is handled after it: by the time its box shows, a run
    // that the click started would have opened its dialog.
    program.command(win32::kMenuItem2Id);
    HWND box = program.waitForWindow(L"Korvani");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(program.hasWindow(L"Open existing file")) << "the disabled button started a run";
    EXPECT_TRUE(closeMessageBox(box));
    expectStatus(program, L"");
    expectExitCodeZero(program);
}

struct Ending
{
    const char *name;
    bool byEnde; // otherwise by closing the window
    const wchar_t *unusedText;
};

void PrintTo(const Ending &row, std::ostream *out)
{
    *out << row.name;
}

class EndingTest : public KorvaniTest, public ::testing::WithParamInterface<Ending>
{
};

TEST_P(EndingTest, EndsWithExitCodeZeroWithoutAsking)
{
    const Ending &ending = GetParam();
    Program &program = start();
    ASSERT_TRUE(program.type(ending.unusedText));
    if (ending.byEnde) {
        program.command(win32::kMenuItem3Id);
    } else {
        PostMessageW(program.mainWindow(), WM_CLOSE, 0, 0);
    }
    const auto code = program.waitForExit();
    ASSERT_TRUE(code.has_value()) << "the program does not end";
    EXPECT_EQ(*code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Quit, EndingTest,
                         ::testing::Values(Ending{"CloseBox", false, L""},
                                           Ending{"Ende", true, L""},
                                           Ending{"EndeWithUnusedText", true, L"Muster"}),
                         [](const auto &test) { return std::string(test.param.name); });

// The name changes the hook heard, in the order the program raised them.
struct Heard
{
    DWORD event;
    HWND window;
    LONG object;
    LONG child;
};
std::vector<Heard> g_heard;

void CALLBACK hear(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    g_heard.push_back({event, window, object, child});
}

// Handles what reaches this thread, the hook's events among them, until \p condition holds or
// the driver's patience is over; returns whether it held.
template <class Condition> bool pumpUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// What a screen reader in another process hears during a run, through an out-of-context
// win-event hook as readers set it: the status bar's name changes, no more often than the bar
// paints anew, the run's end among them.
TEST_F(KorvaniTest, StatusBarTellsScreenReadersItsTextNoMoreOftenThanItPaints)
{
    // Enough lines for a countdown of many frames.
    constexpr int kLines = 200000;
    std::string lines;
    for (int line = 0; line < kLines; ++line) {
        lines += "Zeile " + std::to_string(line) + "\r\n";
    }
    writeBytes(path(L"lang.txt"), lines);
    Program &program = start();
    HWND bar = program.control(win32::kStatusBar1Id);
    // The name changes, and the creation and showing of windows as a marker.
    const test::EventHook hook =
        test::hookEvents(EVENT_OBJECT_CREATE, EVENT_OBJECT_NAMECHANGE, hear, program.processId());
    ASSERT_NE(hook.get(), nullptr);

    ASSERT_TRUE(program.type(L"7"));
    program.click(win32::kButton1Id);
    HWND dialog = program.waitForWindow(L"Open existing file");
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";
    g_heard.clear();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(confirmFileDialog(dialog, L"lang.txt"));
    ASSERT_TRUE(waitUntil([&] { return program.statusText() == L"Fertig."; }))
        << "status " << narrow(program.statusText().value_or(L"(no answer)"));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // The program raises the events of its thread in order: once those of a box it shows now
    // have arrived, every one of the run's has.
    program.command(win32::kMenuItem2Id);
    HWND box = program.waitForWindow(L"Korvani");
    ASSERT_NE(box, nullptr) << "no box for \"Info\"";
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(g_heard.begin(), g_heard.end(),
                           [box](const Heard &event) { return event.window == box; });
    })) << "no event of the box";
    EXPECT_TRUE(closeMessageBox(box));

    std::size_t ofTheBar = 0;
    for (const Heard &event : g_heard) {
        if (event.event == EVENT_OBJECT_NAMECHANGE && event.window == bar) {
            EXPECT_EQ(event.object, OBJID_CLIENT);
            EXPECT_EQ(event.child, CHILDID_SELF);
            ++ofTheBar;
        }
    }
    // At least the first text of the countdown, which a forced paint always shows, and the end.
    EXPECT_GE(ofTheBar, 2u);
    // One per display frame at most while the run paints, and a few as its loop runs.
    const auto frames = static_cast<std::size_t>(elapsed / std::chrono::milliseconds(16));
    EXPECT_LE(ofTheBar, frames + 3) << "in " << frames << " frames of the run";
    // What a reader finds when it asks for the name: the text the bar shows.
    EXPECT_EQ(windowText(bar), L"Fertig.");

    expectExitCodeZero(program);
}

// EVENT_OBJECT_LIVEREGIONCHANGED, which headers for Windows 7 do not name.
constexpr DWORD kLiveRegionChanged = 0x8019;

// What the hook heard of the bar as a live region, with the name the bar answered then.
std::vector<std::wstring> g_liveNames;
HWND g_liveBar = nullptr;

void CALLBACK hearLive(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                       DWORD)
{
    if (event == kLiveRegionChanged && window == g_liveBar && object == OBJID_CLIENT &&
        child == CHILDID_SELF) {
        g_liveNames.push_back(windowText(window));
    }
}

// What a screen reader in another process hears of the status bar as a live region: where the
// run stood when its message came up, then its end; never the countdown in between.
TEST_F(KorvaniTest, StatusBarSpeaksAsALiveRegionWhereARunStoodAtItsMessageAndItsEnd)
{
    writeBytes(path(L"liste.txt"), kList);
    // An output name taken by a folder: the save fails with its message.
    ASSERT_TRUE(CreateDirectoryW(path(L"liste.txt2").c_str(), nullptr));
    Program &program = start();
    g_liveBar = program.control(win32::kStatusBar1Id);
    g_liveNames.clear();
    const test::EventHook hook =
        test::hookEvents(kLiveRegionChanged, kLiveRegionChanged, hearLive, program.processId());
    ASSERT_NE(hook.get(), nullptr);

    ASSERT_TRUE(program.type(L"Muster"));
    HWND dialog = openDialog(program);
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";
    ASSERT_TRUE(confirmFileDialog(dialog, L"liste.txt"));
    HWND box = program.waitForWindow(L"Korvani");
    ASSERT_NE(box, nullptr) << "no not-saved box";
    EXPECT_TRUE(pumpUntil([] { return !g_liveNames.empty(); })) << "nothing said at the message";
    EXPECT_TRUE(closeMessageBox(box));
    ASSERT_TRUE(waitUntil([&] { return program.statusText() == L"Fertig."; }));
    EXPECT_TRUE(pumpUntil([] { return g_liveNames.size() >= 2; })) << "nothing said at the end";

    EXPECT_EQ(g_liveNames,
              (std::vector<std::wstring>{L"Noch 0 Zeilen zu bearbeiten.", L"Fertig."}));
    expectExitCodeZero(program);
}

} // namespace
} // namespace korvani::e2e

int wmain(int argc, wchar_t **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    korvani::test::installWatchdog();
    korvani::e2e::g_korvaniExe = korvani::e2e::besideThisProgram(L"korvani.exe");
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view argument = argv[i];
        constexpr std::wstring_view option = L"--korvani=";
        if (argument.starts_with(option)) {
            korvani::e2e::g_korvaniExe = argument.substr(option.size());
        }
    }
    return RUN_ALL_TESTS();
}
