#include "removal/removalrun.h"

#include "removal/linelist.h"
#include "removal/linematcher.h"
#include "removal/parallel.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace korvani {

namespace {

constexpr std::string_view kCountdownPrefix = "Noch ";
constexpr std::string_view kCountdownSuffix = " Zeilen zu bearbeiten.";

// "Noch N Zeilen zu bearbeiten." for N counting down by one: the digits are decremented in place,
// so a pass costs no formatting and no allocation.
class CountdownText
{
public:
    explicit CountdownText(std::int32_t start) noexcept
    {
        char *p = m_text + kPrefixRoom + kMaxDigits;
        auto value = static_cast<std::uint32_t>(start);
        do {
            *--p = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        m_begin = p - kCountdownPrefix.size();
        std::memcpy(m_begin, kCountdownPrefix.data(), kCountdownPrefix.size());
        std::memcpy(m_text + kPrefixRoom + kMaxDigits, kCountdownSuffix.data(),
                    kCountdownSuffix.size());
    }

    std::string_view text() const noexcept
    {
        return {m_begin, static_cast<std::size_t>(m_text + sizeof m_text - m_begin)};
    }

    /// Counts down by one; the value must be above 0.
    void decrement() noexcept
    {
        char *digit = m_text + kPrefixRoom + kMaxDigits - 1;
        while (*digit == '0') {
            *digit-- = '9';
        }
        --*digit;
        char *firstDigit = m_begin + kCountdownPrefix.size();
        if (*firstDigit == '0' && firstDigit != m_text + kPrefixRoom + kMaxDigits - 1) {
            ++m_begin;
            std::memcpy(m_begin, kCountdownPrefix.data(), kCountdownPrefix.size());
        }
    }

private:
    static constexpr std::size_t kMaxDigits = 10;
    static constexpr std::size_t kPrefixRoom = kCountdownPrefix.size();

    char m_text[kPrefixRoom + kMaxDigits + kCountdownSuffix.size()] = {};
    char *m_begin = nullptr;
};

// Below this many lines, searching them all ahead costs more than it saves.
constexpr std::int32_t kSearchAheadLines = 1 << 16;

// Answers the walk's question for one line: does it hold this text under this case flag? The
// walk reads the text and the flag afresh for every line, but they are almost always those of
// its first pass; for those, every line was searched ahead on all cores and the answer is looked
// up. Any other text or flag is searched in the line itself.
class LineSearch
{
public:
    LineSearch(TLineList &lines, WindowOperations &window, const std::string &output) noexcept
        : m_lines(lines), m_window(window), m_output(output)
    {
    }

    /// Whether line \p n holds \p text, compared byte for byte when \p matchCase is set and with
    /// a to z folded onto A to Z otherwise. Lines are asked for from the last to the first, and
    /// only lines behind the one asked for may have been deleted meanwhile.
    bool lineHolds(std::int32_t n, std::string_view text, bool matchCase)
    {
        // The walk's usual pass, kept to a few instructions: the text and the flag of the marks.
        if (int{matchCase} == m_marksMatchCase &&
            detail::LineMatcher::sameBytes(text, m_marksText)) {
            // Lines up to n still have the indexes they had when they were searched.
            return m_marks[static_cast<std::size_t>(n)] != 0;
        }
        return searchLine(n, text, matchCase);
    }

private:
    bool searchLine(std::int32_t n, std::string_view text, bool matchCase)
    {
        if (!m_matcher.isPreparedFor(text, matchCase)) {
            m_matcher.prepare(text, matchCase);
            if (!m_searchedAhead) {
                m_searchedAhead = true;
                if (n >= kSearchAheadLines - 1) {
                    m_window.waitWhile([&] { searchAhead(n); });
                }
            }
        }
        return m_matcher.matches(m_lines.Get(n));
    }

    // Marks whether each of the lines 0 to last holds the text the matcher is prepared for.
    void searchAhead(std::int32_t last)
    {
        const auto count = static_cast<std::size_t>(last) + 1;
        // Left uninitialised: every mark is written below, each page by the thread that fills it.
        try {
            m_marks.reset(new std::uint8_t[count]);
        } catch (const std::bad_alloc &) {
            return; // every line is searched by itself then
        }
        const std::size_t slices = detail::workerCount();
        detail::runSlices(slices, [&](std::size_t k) {
            const std::size_t end =
                count / slices * (k + 1) + (k + 1 == slices ? count % slices : 0);
            markSlice(count / slices * k, end);
        });
        m_marksFor = m_matcher;
        m_marksText = m_marksFor.text();
        m_marksMatchCase = m_marksFor.matchCase() ? 1 : 0;
        // The lines that go are known now: the output is written while the walk counts down.
        m_lines.saveAhead(m_output, m_marks, count);
    }

    // Marks the lines begin to end. A load's lines are views in file order into one run of bytes,
    // with their line breaks between them: the text is searched for in those bytes as a whole,
    // and only a find is placed in its line, whose bytes must hold all of it.
    void markSlice(std::size_t begin, std::size_t end)
    {
        if (begin == end) {
            return;
        }
        std::memset(m_marks.get() + begin, 0, end - begin);
        auto lineAt = [&](std::size_t i) { return m_lines.Get(static_cast<std::int32_t>(i)); };
        const std::string_view lastLine = lineAt(end - 1);
        const char *const bytesEnd = lastLine.data() + lastLine.size();
        const std::size_t size = m_matcher.text().size();
        const char *from = lineAt(begin).data();
        std::size_t i = begin;
        while (i < end) {
            const std::size_t found =
                m_matcher.find({from, static_cast<std::size_t>(bytesEnd - from)});
            if (found == std::string_view::npos) {
                return;
            }
            const char *const at = from + found;
            i = lineEndingAtOrAfter(i, end, at + size);
            const std::string_view line = lineAt(i);
            if (at >= line.data()) {
                m_marks[i] = 1;
                if (++i == end) {
                    return;
                }
                from = lineAt(i).data();
            } else {
                from = at + 1; // across a line break: no line holds that
            }
        }
    }

    // The first of the lines \p from to \p end - 1 that ends at or after \p need, which the
    // last of them does: found by galloping, as a find may lie many lines on and each look reads
    // a view.
    std::size_t lineEndingAtOrAfter(std::size_t from, std::size_t end, const char *need) const
    {
        auto endsBefore = [&](std::size_t j) {
            const std::string_view line = m_lines.Get(static_cast<std::int32_t>(j));
            return line.data() + line.size() < need;
        };
        if (!endsBefore(from)) {
            return from;
        }
        std::size_t below = from; // ends before need
        std::size_t step = 1;
        std::size_t above = std::min(end - 1, from + step);
        while (above != end - 1 && endsBefore(above)) {
            below = above;
            step *= 2;
            above = std::min(end - 1, below + step);
        }
        while (above - below > 1) {
            const std::size_t middle = below + (above - below) / 2;
            (endsBefore(middle) ? below : above) = middle;
        }
        return above;
    }

    TLineList &m_lines;
    WindowOperations &m_window;
    const std::string &m_output;             // where the output written ahead goes
    detail::LineMatcher m_matcher;           // prepared for the text and flag last asked about
    detail::LineMatcher m_marksFor;          // what the marks were made for
    std::shared_ptr<std::uint8_t[]> m_marks; // shared with the output written ahead
    // The text and flag of the marks, held here so that the walk's check reads nothing else; a
    // flag of -1, which no read compares equal to, while there are no marks.
    std::string_view m_marksText;
    int m_marksMatchCase = -1;
    bool m_searchedAhead = false;
};

std::string message(std::string_view path, std::string_view ending)
{
    std::string text = "Konnte die Datei (";
    text.append(path);
    text.append(ending);
    return text;
}

} // namespace

std::string notFoundMessage(std::string_view path)
{
    return message(path, ") nicht finden.");
}

std::string notSavedMessage(std::string_view path)
{
    return message(path, ") nicht speichern.");
}

RunOutcome runLineRemoval(WindowOperations &window) noexcept
{
    std::string path; // stays empty unless the dialog is confirmed
    try {
        // Declared inside the try block, the list is released before the not-found message shows;
        // at the not-saved message it is still held, as the run goes on after that box. At the
        // end of a run that got there it is released while the window waits: unmapping and
        // freeing the lines of a large file takes a while.
        auto held = std::make_unique<TLineList>();
        TLineList &lines = *held;
        if (window.readSearchText().empty()) {
            return RunOutcome::NothingDone;
        }
        std::string chosen;
        if (window.chooseFile(chosen)) {
            path = std::move(chosen);
        }
        window.waitWhile([&] { lines.LoadFromFile(path); });
        window.repaintMainWindowNow();
        const std::string output = path + std::string(kOutputSuffix);

        const std::int32_t count = lines.Count();
        if (count > 0) {
            CountdownText countdown(count - 1);
            LineSearch search(lines, window, output);
            for (std::int32_t n = count - 1;; --n) {
                window.setStatusText(countdown.text());
                window.repaintStatusBarNow();
                const std::string_view text = window.readSearchText();
                const bool matchCase = window.readCaseFlag();
                lines.deleteIf(n, search.lineHolds(n, text, matchCase));
                if (n == 0) {
                    break;
                }
                countdown.decrement();
            }
        }

        RunOutcome outcome = RunOutcome::Completed;
        std::exception_ptr saveFailure;
        window.waitWhile([&] {
            // A file that changed since its load began has lines that belong to neither version.
            lines.checkUnchanged();
            try {
                lines.SaveToFile(output);
            } catch (...) {
                saveFailure = std::current_exception();
            }
        });
        if (saveFailure) {
            outcome = RunOutcome::NotSaved;
            window.showMessage(notSavedMessage(path));
        }
        window.disableButton();
        window.setStatusText(kDoneText);
        window.waitWhile([&] { held.reset(); });
        return outcome;
    } catch (...) {
        try {
            window.showMessage(notFoundMessage(path));
        } catch (...) {
            // The window cannot show the message either; there is no one left to tell.
        }
        return RunOutcome::NotFound;
    }
}

} // namespace korvani
