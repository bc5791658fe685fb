#include "statustext.h"

#include <cstring>

namespace korvani {

namespace {

// Copies n bytes, n at least 16, in 16-byte pieces that the compiler moves inline, the last one
// overlapping the one before. A text of a line's countdown is copied for every line; a call of
// the C library's memcpy costs more than that, under Wine several times more.
void copyPieces(char *to, const char *from, std::size_t n) noexcept
{
    constexpr std::size_t kPiece = 16;
    for (std::size_t i = 0; i + kPiece < n; i += kPiece) {
        std::memcpy(to + i, from + i, kPiece);
    }
    std::memcpy(to + n - kPiece, from + n - kPiece, kPiece);
}

} // namespace

bool StatusText::set(std::string_view utf8)
{
    // While a text is pending nothing but the text can change, and the run sets a new one for
    // every line: comparing first would only double the cost.
    if (m_pending) {
        if (utf8.data() == m_text.data()) {
            return false;
        }
        if (utf8.size() == m_text.size() && utf8.size() >= 16) {
            copyPieces(m_text.data(), utf8.data(), utf8.size());
        } else {
            m_text.assign(utf8);
        }
        return false;
    }
    if (utf8 == m_text) {
        return false;
    }
    m_text.assign(utf8);
    m_pending = true;
    return true;
}

void StatusText::painted(bool forced)
{
    m_pending = false;
    if (!forced) {
        m_pacer.restart();
    }
}

} // namespace korvani
