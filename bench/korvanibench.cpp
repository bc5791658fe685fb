// korvani-bench: the line removal run without a window, for benchmarks and end-to-end checks.
//
//   korvani-bench [--match-case] TEXT PATH
//
// The file dialog confirms PATH (an empty PATH stands for a cancelled dialog), status texts and
// repaints are only counted, and a message box becomes one line on standard error.
// Exit code: 0 completed, 1 not found, 2 not saved, 3 nothing done, 64 wrong usage.

#include "benchargs.h"
#include "fileio.h"
#include "removalrun.h"
#include "windowoperations.h"

#include <cstdio>
#include <string>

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
    void setStatusText(std::string_view text) override
    {
        ++m_statusTexts;
        m_lastStatusSize = text.size();
    }
    void repaintStatusBarNow() override { ++m_statusRepaints; }
    void repaintMainWindowNow() override { ++m_windowRepaints; }
    void showMessage(std::string_view text) override
    {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
    void disableButton() override {}

    unsigned long long statusTexts() const { return m_statusTexts; }

private:
    std::string m_text;
    bool m_matchCase;
    std::string m_path;
    unsigned long long m_statusTexts = 0;
    unsigned long long m_statusRepaints = 0;
    unsigned long long m_windowRepaints = 0;
    std::size_t m_lastStatusSize = 0;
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

} // namespace

int main(int argc, char **argv)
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
