// One run or box at a time, and a window that stays answering during a run: what other programs
// post or send while the file dialog, a message box or a run is up starts nothing, and a run
// answers sent messages at its paced paints, so that the system never takes it for hung.

#include "support/testfiles.h"
#include "win32/controlids.h"
#include "win32/fakefiledialog.h"
#include "win32/windowtest.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using korvani::test::statusBarText;
namespace ids = korvani::win32;

// A dialog that, while "open", lets \p during act and then dispatches every waiting message as
// the system dialog's own loop does; it answers with \p path, or cancels when that is empty.
class NestedLoopDialog final : public ids::FileDialogBackend
{
public:
    NestedLoopDialog(std::function<void()> during, std::wstring path)
        : m_during(std::move(during)), m_path(std::move(path))
    {
    }
    bool show(OPENFILENAMEW &settings) override
    {
        ++shown;
        if (shown == 1) {
            m_during();
            if (korvani::test::pump(nullptr)) {
                quitSeen = true;
            }
        }
        if (m_path.empty()) {
            return false;
        }
        m_path.copy(settings.lpstrFile, m_path.size());
        settings.lpstrFile[m_path.size()] = L'\0';
        return true;
    }

    int shown = 0;
    bool quitSeen = false;

private:
    std::function<void()> m_during;
    std::wstring m_path;
};

class BusyTest : public korvani::test::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        folder = fs::temp_directory_path() /
                 (L"korvani busy " + std::to_wstring(::GetCurrentProcessId()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        WindowTest::TearDown();
    }

    // Posts to the window what a user cannot do while a run or a box is up, but other programs
    // and accessibility tools can: a click of the button in both forms, Enter on it, and each
    // menu command.
    void postClicksAndCommands()
    {
        HWND form = window->handle();
        ::PostMessageW(window->Button1, BM_CLICK, 0, 0);
        ::PostMessageW(form, WM_COMMAND, MAKEWPARAM(ids::kButton1Id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(window->Button1));
        ::PostMessageW(form, WM_COMMAND, IDOK, 0);
        for (const int id : {ids::kMenuItem2Id, ids::kMenuItem1Id, ids::kMenuItem3Id}) {
            ::PostMessageW(form, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        }
    }

    std::wstring writeList(const std::string &bytes)
    {
        const fs::path input = folder / L"liste.txt";
        korvani::test::writeFile(korvani::test::utf8Of(input), bytes);
        return input.wstring();
    }

    fs::path folder;
};

TEST_F(BusyTest, clicksAndCommandsDuringTheDialogStartNothing)
{
    auto owned =
        std::make_unique<NestedLoopDialog>([this] { postClicksAndCommands(); }, std::wstring());
    NestedLoopDialog *dialog = owned.get();
    window->OpenDialog1.setBackend(std::move(owned));
    type("Muster");
    ::SetFocus(window->Button1);
    ::SendMessageW(window->Button1, BM_CLICK, 0, 0);
    EXPECT_FALSE(pumpAll().has_value()) << "Ende ended the program from inside the dialog";

    EXPECT_EQ(dialog->shown, 1) << "a second run inside the first";
    EXPECT_FALSE(dialog->quitSeen) << "Ende was taken during the dialog";
    // Only the cancelled run's own message: no box of a menu command.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Konnte die Datei () nicht finden.");

    // Once the run is over, the window takes commands again.
    pick(ids::kMenuItem2Id);
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(BusyTest, clicksAndCommandsDuringAMessageBoxStartNothing)
{
    korvani::test::FakeFileDialog *dialog = korvani::test::standIn(window->OpenDialog1);
    std::optional<int> quit;
    window->setMessageBox([&](HWND owner, std::string_view text) {
        messages.push_back({std::string(text), owner, {}});
        if (messages.size() == 1) {
            // The box's own loop dispatches what waits meanwhile.
            postClicksAndCommands();
            quit = korvani::test::pump(nullptr);
        }
    });
    type("Muster");
    pick(ids::kMenuItem2Id);

    EXPECT_FALSE(quit.has_value()) << "Ende was taken during the box";
    ASSERT_EQ(messages.size(), 1u) << "a box on top of the box";
    EXPECT_TRUE(dialog->requests.empty()) << "a run started from under the box";
}

// What the status bar does at each of its paints, on top of painting: \p act once, at its
// first paint, and a busy wait of \p cost at every paint, as on a slow machine.
struct PaintHook
{
    std::function<void()> act;
    std::chrono::milliseconds cost{0};
    bool acted = false;
};

LRESULT CALLBACK hookedPaint(HWND bar, UINT message, WPARAM wParam, LPARAM lParam,
                             [[maybe_unused]] UINT_PTR id, DWORD_PTR data) noexcept
{
    if (message == WM_PAINT) {
        auto &hook = *reinterpret_cast<PaintHook *>(data);
        if (hook.act && !hook.acted) {
            hook.acted = true;
            hook.act();
        }
        const auto until = std::chrono::steady_clock::now() + hook.cost;
        while (std::chrono::steady_clock::now() < until) {
        }
    } else if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(bar, hookedPaint, 0);
    }
    return ::DefSubclassProc(bar, message, wParam, lParam);
}

TEST_F(BusyTest, runAnswersSentMessagesAtItsPaintsAndStartsNothingFromThem)
{
    korvani::test::FakeFileDialog *dialog = korvani::test::standIn(window->OpenDialog1);
    dialog->confirm(writeList("eins\r\nzwei Muster\r\ndrei\r\n"));
    type("Muster");
    // Sent from another thread at the run's first paint, these wait until the thread next looks
    // at its queue: at once, during the run, or only once the run is over.
    std::wstring seenStatus(256, L'\0');
    PaintHook hook;
    hook.act = [&] {
        std::thread other([&] {
            ::SendNotifyMessageW(window->StatusBar1.handle(), SB_GETTEXTW, 0,
                                 reinterpret_cast<LPARAM>(seenStatus.data()));
            ::SendNotifyMessageW(window->Button1, BM_CLICK, 0, 0);
            ::SendNotifyMessageW(window->handle(), WM_COMMAND, MAKEWPARAM(ids::kMenuItem2Id, 0), 0);
        });
        other.join();
    };
    ASSERT_TRUE(::SetWindowSubclass(window->StatusBar1.handle(), hookedPaint, 0,
                                    reinterpret_cast<DWORD_PTR>(&hook)));
    ::SendMessageW(window->Button1, BM_CLICK, 0, 0);
    pumpAll();

    EXPECT_TRUE(hook.acted);
    seenStatus.resize(std::wcslen(seenStatus.c_str()));
    EXPECT_EQ(seenStatus, L"Noch 2 Zeilen zu bearbeiten.")
        << "the status bar did not answer during the run";
    EXPECT_EQ(dialog->requests.size(), 1u) << "a sent click started a second run";
    EXPECT_TRUE(messages.empty()) << "a sent command showed a box during the run";
    EXPECT_EQ(korvani::test::readFile(korvani::test::utf8Of(folder / L"liste.txt2")),
              "eins\r\ndrei\r\n");
    EXPECT_EQ(statusBarText(window->StatusBar1.handle()), "Fertig.");
}

TEST_F(BusyTest, runKeepsItsSearchTextAndCaseFlagWhileOthersChangeThem)
{
    korvani::test::FakeFileDialog *dialog = korvani::test::standIn(window->OpenDialog1);
    dialog->confirm(writeList("eins\r\nzwei Muster\r\nmuster drei\r\nzwei\r\n"));
    type("Muster");
    // At the run's first paint another program puts a new text into the edit and ticks the
    // box; the run answers both at once, but goes on with what it started with.
    std::atomic<bool> textAnswered{false};
    std::thread setter;
    PaintHook hook;
    hook.act = [&] {
        setter = std::thread([&] {
            DWORD_PTR result = 0;
            textAnswered = ::SendMessageTimeoutW(window->LabeledEdit1.handle, WM_SETTEXT, 0,
                                                 reinterpret_cast<LPARAM>(L"zwei"), SMTO_NORMAL,
                                                 10000, &result) != 0;
        });
        std::thread ticker(
            [&] { ::SendNotifyMessageW(window->CheckBox1, BM_SETCHECK, BST_CHECKED, 0); });
        ticker.join();
        // Until the text is waiting for the thread too.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!textAnswered && std::chrono::steady_clock::now() < deadline &&
               (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0) {
            std::this_thread::yield();
        }
    };
    ASSERT_TRUE(::SetWindowSubclass(window->StatusBar1.handle(), hookedPaint, 0,
                                    reinterpret_cast<DWORD_PTR>(&hook)));
    ::SendMessageW(window->Button1, BM_CLICK, 0, 0);
    setter.join();
    pumpAll();

    EXPECT_TRUE(textAnswered);
    EXPECT_EQ(korvani::test::readFile(korvani::test::utf8Of(folder / L"liste.txt2")),
              "eins\r\nzwei\r\n");
    // Once the run is over, the change counts: the button is enabled, although the run saved,
    // and the next run searches for the new text with the box ticked.
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
    EXPECT_EQ(window->readSearchText(), "zwei");
    EXPECT_TRUE(window->readCaseFlag());
}

TEST_F(BusyTest, longRunIsNeverTakenForHung)
{
    // 250 lines whose paints take 30 ms each: a run of over 7 s, longer than the 5 s after which
    // the system takes a window that does not look at its queue for hung.
    std::string lines;
    for (int i = 0; i < 250; ++i) {
        lines += "Zeile " + std::to_string(i) + "\r\n";
    }
    korvani::test::FakeFileDialog *dialog = korvani::test::standIn(window->OpenDialog1);
    dialog->confirm(writeList(lines));
    PaintHook hook;
    hook.cost = std::chrono::milliseconds(30);
    ASSERT_TRUE(::SetWindowSubclass(window->StatusBar1.handle(), hookedPaint, 0,
                                    reinterpret_cast<DWORD_PTR>(&hook)));
    type("Muster");

    std::atomic<bool> over{false};
    std::atomic<int> hungSamples{0};
    std::atomic<int> samples{0};
    HWND form = window->handle();
    std::thread watcher([&] {
        while (!over) {
            // Asks the system, which sends the window nothing.
            if (::IsHungAppWindow(form)) {
                ++hungSamples;
            }
            ++samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    ::SendMessageW(window->Button1, BM_CLICK, 0, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    over = true;
    watcher.join();
    pumpAll();

    EXPECT_GT(took, std::chrono::seconds(6));
    EXPECT_GT(samples, 0);
    EXPECT_EQ(hungSamples, 0) << "taken for hung in " << hungSamples << " of " << samples
                              << " samples";
    EXPECT_EQ(statusBarText(window->StatusBar1.handle()), "Fertig.");
}

} // namespace
