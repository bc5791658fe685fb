// korvani-bench: the line removal run without a window, for benchmarks and end-to-end checks.
//
//   korvani-bench [--match-case] TEXT PATH
//
// The file dialog confirms PATH (an empty PATH stands for a cancelled dialog), status texts and
// repaints go nowhere, and a message box becomes one line on standard error. On Windows the
// arguments arrive as UTF-16 and are passed on as UTF-8, so that any path can be named.
// Exit code: 0 completed, 1 not found, 2 not saved, 3 nothing done, 64 wrong usage.
// With KORVANI_BENCH_STOP_AFTER_LOAD set (POSIX only), the run stops itself with SIGSTOP once the
// file is loaded, before the lines are searched, so that a test can change the file at exactly
// that point and continue it.

#include "benchargs.h"
#include "fileio.h"
#include "removalrun.h"
#include "windowoperations.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <climits>
#include <cwchar>
#include <vector>
#include <windows.h>
#endif

namespace {

class HeadlessWindow final : public korvani::WindowOperations
{
public:
    HeadlessWindow(std::string text, bool matchCase, std::string path)
        : m_text(std::move(text)), m_matchCase(matchCase), m_path(std::move(path))
    {
    }

    std::string_view readSearchText() override { return m_text; }
    bool readCaseFlag() override { return m_matchCase; }
    bool chooseFile(std::string &path) override
    {
        path.clear();
        if (m_path.empty()) {
            return false;
        }
        path = m_path;
        return true;
    }
    void setStatusText(std::string_view) override {}
    void repaintStatusBarNow() override {}
    void repaintMainWindowNow() override
    {
#if !defined(_WIN32)
        if (m_stopAfterLoad) {
            std::raise(SIGSTOP);
        }
#endif
    }
    void showMessage(std::string_view text) override
    {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
    void disableButton() override {}

private:
    std::string m_text;
    bool m_matchCase;
    std::string m_path;
    bool m_stopAfterLoad = std::getenv("KORVANI_BENCH_STOP_AFTER_LOAD") != nullptr;
};

int exitCodeOf(korvani::RunOutcome outcome)
{
    switch (outcome) {
    case korvani::RunOutcome::Completed:
        return 0;
    case korvani::RunOutcome::NotFound:
        return 1;
    case korvani::RunOutcome::NotSaved:
        return 2;
    case korvani::RunOutcome::NothingDone:
        return 3;
    }
    return 1;
}

int run(int argc, char **argv)
{
    korvani::fileio::ignoreFileSizeSignal();
    const auto arguments = korvani::bench::parseBenchArguments(argc, argv);
    if (!arguments) {
        std::fputs("usage: korvani-bench [--match-case] TEXT PATH\n", stderr);
        return 64;
    }
    HeadlessWindow window(arguments->text, arguments->matchCase, arguments->path);
    return exitCodeOf(korvani::runLineRemoval(window));
}

#if defined(_WIN32)
// The UTF-8 form of \p text, or nothing when it is not valid UTF-16 (a lone surrogate), which
// no UTF-8 path could name.
bool toUtf8(const wchar_t *text, std::string &utf8)
{
    const std::size_t length = std::wcslen(text);
    utf8.clear();
    if (length == 0) {
        return true;
    }
    if (length > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    const int wide = static_cast<int>(length);
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wide, nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) {
        return false;
    }
    utf8.resize(static_cast<std::size_t>(size));
    return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wide, utf8.data(), size,
                                 nullptr, nullptr) == size;
}
#endif

} // namespace

#if defined(_WIN32)
// The narrow argv of the C runtime is in the ANSI code page, which cannot hold most names.
int wmain(int argc, wchar_t **argv)
{
    std::vector<std::string> utf8(static_cast<std::size_t>(argc));
    std::vector<char *> pointers;
    for (int i = 0; i < argc; ++i) {
        if (!toUtf8(argv[i], utf8[static_cast<std::size_t>(i)])) {
            std::fputs("korvani-bench: an argument is not valid UTF-16\n", stderr);
            return 64;
        }
        pointers.push_back(utf8[static_cast<std::size_t>(i)].data());
    }
    pointers.push_back(nullptr);
    return run(argc, pointers.data());
}
#else
int main(int argc, char **argv)
{
    return run(argc, argv);
}
#endif
