#pragma once

#include <cstddef>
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

private:
    bool matchesAt(const char *candidate) const noexcept;

    // The walk asks once a line whether the text is still the same; for a search text of a few
    // bytes a loop here is several times cheaper than a call of memcmp.
    static bool sameBytes(std::string_view a, std::string_view b) noexcept
    {
        if (a.size() != b.size()) {
            return false;
        }
        if (a.size() > 32) {
            return a == b;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }

    std::string m_text;   // as read, to tell when a fresh read differs
    std::string m_needle; // what is searched: the text, upper-cased unless case matters
    bool m_matchCase = false;
    bool m_prepared = false;
};

} // namespace korvani::detail
