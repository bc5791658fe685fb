// What a screen reader in another process hears of the unchanged korvani.exe during a run: the
// name changes of its status bar, through an out-of-context win-event hook as readers set it. The
// countdown reaches the reader no more often than the bar paints anew, and the run's end, whose
// name is "Fertig.", reaches it too.

#include "controlids.h"
#include "remotewindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvani::e2e {
namespace {

// The korvani.exe the suite drives: --korvani=PATH, or the one beside this program.
std::wstring korvaniExe()
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring exe;
    constexpr std::wstring_view option = L"--korvani=";
    for (int i = 1; i < count; ++i) {
        const std::wstring_view argument = arguments[i];
        if (argument.starts_with(option)) {
            exe = argument.substr(option.size());
        }
    }
    LocalFree(arguments);
    if (exe.empty()) {
        std::wstring path(MAX_PATH, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
        exe = path.substr(0, path.find_last_of(L'\\') + 1) + L"korvani.exe";
    }
    return exe;
}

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

class WinEventTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_file = std::wstring(temp) + L"korvani-ansage-" + std::to_wstring(GetCurrentProcessId()) +
                 L".txt";
    }
    void TearDown() override
    {
        DeleteFileW(m_file.c_str());
        DeleteFileW((m_file + L"2").c_str());
        if (m_hook != nullptr) {
            UnhookWinEvent(m_hook);
        }
    }

    std::wstring m_file;
    HWINEVENTHOOK m_hook = nullptr;
};

TEST_F(WinEventTest, StatusBarTellsItsNameChangesNoMoreOftenThanItPaints)
{
    // Enough lines for a countdown of many frames.
    constexpr int kLines = 200000;
    {
        std::ofstream out(std::filesystem::path(m_file), std::ios::binary);
        for (int line = 0; line < kLines; ++line) {
            out << "Zeile " << line << "\r\n";
        }
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    Program program(korvaniExe(), temp);
    HWND bar = program.control(win32::kStatusBar1Id);
    // The name changes, and the creation and showing of windows as a marker.
    m_hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_NAMECHANGE, nullptr, hear,
                             program.processId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(m_hook, nullptr);

    ASSERT_TRUE(program.type(L"7"));
    program.click(win32::kButton1Id);
    HWND dialog = program.waitForWindow(L"Open existing file");
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";
    g_heard.clear();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(confirmFileDialog(dialog, m_file));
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

    PostMessageW(program.mainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(program.waitForExit().value_or(99), 0u);
}

} // namespace
} // namespace korvani::e2e
