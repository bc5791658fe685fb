// korvani-bench: the line removal run without a window, for benchmarks and end-to-end checks.
//
//   korvani-bench [--match-case] TEXT PATH
//
// The file dialog confirms PATH (an empty PATH stands for a cancelled dialog), status texts and
// repaints go nowhere, and a message box becomes one line on standard error. On Windows the
// arguments arrive as UTF-16 and are passed on as UTF-8, the path as WTF-8, so that any path can
// be named.
// Exit code: 0 completed, 1 not found, 2 not saved, 3 nothing done, 64 wrong usage.
// With KORVANI_BENCH_STOP_AFTER_LOAD set (POSIX only), the run stops itself with SIGSTOP once the
// file is loaded, before the lines are searched, so that a test can change the file at exactly
// that point and continue it. Likewise KORVANI_BENCH_STOP_AT_WRITE=N stops it just before the
// save's Nth write, and KORVANI_BENCH_STOP_AT_RENAME once all of it is written and flushed, just
// before the new output is first named (linked into its folder, or renamed into place), so that a
// test can kill it there.

#include "headless/benchargs.h"
#include "removal/fileio.h"
#include "removal/removalrun.h"
#include "removal/windowoperations.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include "removal/unix/posixcalls.h"

#include <atomic>
#endif

#if defined(_WIN32)
#include "text/wtf8.h"

#include <cwchar>
#include <vector>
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

#if !defined(_WIN32)
long g_stopAtWrite = 0;
std::atomic<long> g_writes{0};

ssize_t writeOrStop(int fd, const void *data, size_t size)
{
    if (++g_writes == g_stopAtWrite) {
        std::raise(SIGSTOP);
    }
    return korvani::posix::realSystemCalls().write(fd, data, size);
}

bool g_stoppedBeforeName = false;

void stopBeforeTheName()
{
    if (!g_stoppedBeforeName) {
        g_stoppedBeforeName = true;
        std::raise(SIGSTOP);
    }
}

int renameAfterStop(const char *from, const char *to)
{
    stopBeforeTheName();
    return korvani::posix::realSystemCalls().rename(from, to);
}

int linkAfterStop(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    stopBeforeTheName();
    return korvani::posix::realSystemCalls().linkat(fromFolder, from, toFolder, to, flags);
}

void installStops()
{
    if (const char *write = std::getenv("KORVANI_BENCH_STOP_AT_WRITE")) {
        g_stopAtWrite = std::strtol(write, nullptr, 10);
        korvani::posix::systemCalls().write = writeOrStop;
    }
    if (std::getenv("KORVANI_BENCH_STOP_AT_RENAME") != nullptr) {
        korvani::posix::systemCalls().rename = renameAfterStop;
        korvani::posix::systemCalls().linkat = linkAfterStop;
    }
}
#endif

int run(int argc, char **argv)
{
    korvani::fileio::ignoreFileSizeSignal();
#if !defined(_WIN32)
    installStops();
#endif
    const auto arguments = korvani::bench::parseBenchArguments(argc, argv);
    if (!arguments) {
        std::fputs("usage: korvani-bench [--match-case] TEXT PATH\n", stderr);
        return 64;
    }
    HeadlessWindow window(arguments->text, arguments->matchCase, arguments->path);
    return exitCodeOf(korvani::runLineRemoval(window));
}

} // namespace

#if defined(_WIN32)
// The narrow argv of the C runtime is in the ANSI code page, which cannot hold most names. The
// path, last, goes on as WTF-8, as the window's dialog hands it to the run, so that a name with a
// lone surrogate still names its file; the rest as UTF-8, as the window reads its edit.
int wmain(int argc, wchar_t **argv)
{
    std::vector<std::string> utf8(static_cast<std::size_t>(argc));
    std::vector<char *> pointers;
    for (int i = 0; i < argc; ++i) {
        const std::u16string units(argv[i], argv[i] + std::wcslen(argv[i]));
        std::string &argument = utf8[static_cast<std::size_t>(i)];
        argument =
            i == argc - 1 ? korvani::wtf8::fromUtf16(units) : korvani::wtf8::utf8FromUtf16(units);
        pointers.push_back(argument.data());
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
