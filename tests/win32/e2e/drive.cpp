// korvani-drive: single actions on an unchanged korvani.exe for the scripts that run it under
// Wine (the installer test, the speed comparison and the screenshots).
//
//   korvani-drive close EXE              start EXE, close its window, expect exit code 0
//   korvani-drive show EXE [TEXT]        start EXE, type TEXT, print "window LEFT TOP RIGHT
//                                        BOTTOM" (screen pixels of the frame), wait for a line
//                                        on standard input, then close as above
//   korvani-drive run EXE FILE TEXT      one whole run on FILE (a full path), ignoring case;
//                                        prints "run-seconds S" from the dialog's OK to "Fertig."
//                                        and "longest-answer-ms M", the longest the window took
//                                        to answer one of the driver's questions meanwhile
//   korvani-drive bench BENCH FILE TEXT  korvani-bench.exe TEXT FILE as a process of its own;
//                                        prints "bench-seconds S", start to exit
//
// Exits with 0 on success, 1 when the program misbehaves, 64 on wrong usage.

#include "win32/controlids.h"
#include "win32/e2e/remotewindow.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

using korvani::e2e::narrow;
using korvani::e2e::Program;
using Clock = std::chrono::steady_clock;

// Big files take long; a whole run waits this long for "Fertig.".
constexpr std::chrono::minutes kRunPatience{10};

int fail(const std::string &message)
{
    std::fprintf(stderr, "korvani-drive: %s\n", message.c_str());
    return 1;
}

std::wstring currentFolder()
{
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int closeWithExitCodeZero(Program &program)
{
    PostMessageW(program.mainWindow(), WM_CLOSE, 0, 0);
    const auto code = program.waitForExit();
    if (!code) {
        return fail("the program does not end after WM_CLOSE");
    }
    if (*code != 0) {
        return fail("exit code " + std::to_string(*code) + ", expected 0");
    }
    std::printf("exit-code 0\n");
    return 0;
}

int show(const std::wstring &exe, const std::wstring &text)
{
    Program program(exe, currentFolder());
    if (!text.empty() && !program.type(text)) {
        return fail("the edit does not take the text");
    }
    RECT frame{};
    GetWindowRect(program.mainWindow(), &frame);
    std::printf("window %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return closeWithExitCodeZero(program);
}

int run(const std::wstring &exe, const std::wstring &file, const std::wstring &text)
{
    Program program(exe, currentFolder());
    if (!program.type(text)) {
        return fail("the edit does not take the text");
    }
    program.click(korvani::win32::kButton1Id);
    HWND dialog = program.waitForWindow(L"Open existing file");
    if (dialog == nullptr) {
        return fail("no open-file dialog");
    }
    const auto start = Clock::now();
    if (!korvani::e2e::confirmFileDialog(dialog, file)) {
        return fail("the dialog does not take the name");
    }
    // Until the dialog has closed the program still answers between messages; from then on the
    // run holds it, and the next answer comes when the run is over.
    // Each question is a message sent to the window, as the system sends its own: how long the
    // longest took to be answered tells how alive the window stayed.
    std::optional<std::wstring> status;
    Clock::duration longest{};
    const bool done = korvani::e2e::waitUntil(
        [&] {
            const auto asked = Clock::now();
            status = program.statusText(kRunPatience);
            longest = std::max(longest, Clock::now() - asked);
            return status == L"Fertig." || program.hasWindow(L"Korvani");
        },
        kRunPatience);
    const double seconds = secondsSince(start);
    if (HWND box = program.waitForWindow(L"Korvani", std::chrono::milliseconds(0))) {
        return fail("message " + narrow(korvani::e2e::messageBoxText(box)));
    }
    if (!done || status != L"Fertig.") {
        return fail("status " + narrow(status.value_or(L"(no answer)")));
    }
    std::printf("run-seconds %.3f\nlongest-answer-ms %lld\n", seconds,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    return closeWithExitCodeZero(program);
}

int bench(const std::wstring &exe, const std::wstring &file, const std::wstring &text)
{
    std::wstring commandLine = L"\"" + exe + L"\" \"" + text + L"\" \"" + file + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const auto start = Clock::now();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return fail("cannot start " + narrow(exe));
    }
    const auto patience = std::chrono::duration_cast<std::chrono::milliseconds>(kRunPatience);
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(patience.count())) !=
        WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return fail("korvani-bench did not end in time");
    }
    const double seconds = secondsSince(start);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (code != 0) {
        return fail("korvani-bench ended with " + std::to_string(code));
    }
    std::printf("bench-seconds %.3f\n", seconds);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring action = argc > 1 ? argv[1] : L"";
    try {
        if (action == L"close" && argc == 3) {
            Program program(argv[2], currentFolder());
            return closeWithExitCodeZero(program);
        }
        if (action == L"show" && (argc == 3 || argc == 4)) {
            return show(argv[2], argc == 4 ? argv[3] : L"");
        }
        if (action == L"run" && argc == 5) {
            return run(argv[2], argv[3], argv[4]);
        }
        if (action == L"bench" && argc == 5) {
            return bench(argv[2], argv[3], argv[4]);
        }
    } catch (const std::exception &failure) {
        return fail(failure.what());
    }
    std::fprintf(stderr, "usage: korvani-drive close|show|run|bench ...\n");
    return 64;
}
