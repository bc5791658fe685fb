#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korvani::detail {

/// Upper-cases the ASCII letters a to z in place; every other byte, UTF-8 sequences included,
/// stays as it is.
void upperCaseAscii(std::string &text) noexcept;

/// Answers whether a search text occurs in a line, with the result of searching the upper-cased
/// text in an upper-cased copy of the line when case is ignored, but without making the copy.
class LineMatcher
{
public:
    /// A matcher that is prepared for nothing yet.
    LineMatcher() = default;

    /// True when the matcher was last prepared for exactly this text and case flag.
    bool isPreparedFor(std::string_view text, bool matchCase) const noexcept
    {
        return m_prepared && matchCase == m_matchCase && sameBytes(text, m_text);
    }

    /// Prepares for \p text, compared byte for byte when \p matchCase is set, and with a to z
    /// folded onto A to Z on both sides otherwise.
    void prepare(std::string_view text, bool matchCase);

    /// True when the prepared text occurs in \p line as a contiguous run of bytes. An empty text
    /// occurs nowhere.
    bool matches(std::string_view line) const noexcept;

    /// Where the prepared text first occurs in \p bytes, or std::string_view::npos when it does
    /// not; found as matches() finds it, so a run of many lines can be searched in one go.
    std::size_t find(std::string_view bytes) const noexcept;

    /// True when \p a and \p b hold the same bytes. The walk asks this once a line, for a search
    /// text of a few bytes: two overlapping word loads a side answer it where a call of memcmp
    /// or a loop over the bytes would cost more than the rest of the line.
    static bool sameBytes(std::string_view a, std::string_view b) noexcept
    {
        const std::size_t size = a.size();
        if (size != b.size()) {
            return false;
        }
        const char *const p = a.data();
        const char *const q = b.data();
        if (size >= 8) {
            for (std::size_t i = 0; i + 8 < size; i += 8) {
                if (load<std::uint64_t>(p + i) != load<std::uint64_t>(q + i)) {
                    return false;
                }
            }
            return load<std::uint64_t>(p + size - 8) == load<std::uint64_t>(q + size - 8);
        }
        if (size >= 4) {
            return load<std::uint32_t>(p) == load<std::uint32_t>(q) &&
                   load<std::uint32_t>(p + size - 4) == load<std::uint32_t>(q + size - 4);
        }
        if (size >= 2) {
            return load<std::uint16_t>(p) == load<std::uint16_t>(q) &&
                   load<std::uint16_t>(p + size - 2) == load<std::uint16_t>(q + size - 2);
        }
        return size == 0 || *p == *q;
    }

    /// The text as read when the matcher was last prepared; empty before that. It stays where it
    /// is until the next prepare.
    std::string_view text() const noexcept { return m_text; }
    /// The case flag the matcher was last prepared for; false before that.
    bool matchCase() const noexcept { return m_matchCase; }

private:
    bool matchesAt(const char *candidate) const noexcept;

    template <class Word> static Word load(const char *at) noexcept
    {
        Word word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }

    std::string m_text;   // as read, to tell when a fresh read differs
    std::string m_needle; // what is searched: the text, upper-cased unless case matters
    bool m_matchCase = false;
    bool m_prepared = false;
};

} // namespace korvani::detail
