/*
 * Searches a run of bytes for a prepared text, optionally ignoring the case of ASCII letters.
 * Preparing stores the text as read and a needle, which is upper-cased when case is ignored. A
 * search then filters positions by the needle's first and last bytes, sixteen at a time where SSE2
 * is available, and compares the whole needle only at those that pass. The lowest matching
 * position is returned, and searching changes no state.
 */
#include "removal/linematcher.h"
#include "removal/simd.h"

#include <bit>
#include <cstring>

#if KORVANI_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace korvani::detail {

namespace {

constexpr unsigned char kCaseBit = 0x20;

inline bool isLowerAscii(unsigned char c) noexcept
{
    // The cast wraps bytes below 'a' to large values, so one comparison checks both ends of the
    // range: '`' gives 255 and fails.
    return static_cast<unsigned char>(c - 'a') < 26u;
}

inline bool isUpperAscii(unsigned char c) noexcept
{
    return static_cast<unsigned char>(c - 'A') < 26u;
}

inline unsigned char upperAscii(unsigned char c) noexcept
{
    return isLowerAscii(c) ? static_cast<unsigned char>(c - kCaseBit) : c;
}

// A byte b folds onto an upper-case letter L exactly when (b | 0x20) == (L | 0x20); any other
// needle byte is matched only by itself. This describes one needle byte that way.
struct ByteTest
{
    unsigned char orMask;
    unsigned char wanted;

    static ByteTest of(unsigned char needleByte, bool matchCase) noexcept
    {
        // Only letters get the mask. '[' (0x5B) and '{' (0x7B) also differ by just 0x20, so
        // masking every byte would make them match each other.
        const unsigned char mask = !matchCase && isUpperAscii(needleByte) ? kCaseBit : 0;
        return {mask, static_cast<unsigned char>(needleByte | mask)};
    }
    bool operator()(unsigned char c) const noexcept
    {
        return static_cast<unsigned char>(c | orMask) == wanted;
    }
#if KORVANI_HAVE_SSE2
    // Tests the 16 bytes at p, all of which must be readable; bit i of the result stands for p[i].
    unsigned block(const char *p) const noexcept
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(static_cast<char>(orMask)));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(folded, _mm_set1_epi8(static_cast<char>(wanted)))));
    }
#endif
};

} // namespace

void upperCaseAscii(std::string &text) noexcept
{
    for (char &c : text) {
        c = static_cast<char>(upperAscii(static_cast<unsigned char>(c)));
    }
}

void LineMatcher::prepare(std::string_view text, bool matchCase)
{
    // Cleared first so that, if an assignment throws, isPreparedFor() does not accept a
    // half-updated matcher.
    m_prepared = false;
    m_text.assign(text);
    m_needle.assign(text);
    if (!matchCase) {
        upperCaseAscii(m_needle);
    }
    m_matchCase = matchCase;
    m_prepared = true;
}

// The caller guarantees that a full needle length is readable at candidate.
bool LineMatcher::matchesAt(const char *candidate) const noexcept
{
    const std::size_t size = m_needle.size();
    if (m_matchCase) {
        return std::memcmp(candidate, m_needle.data(), size) == 0;
    }
    for (std::size_t j = 0; j < size; ++j) {
        if (upperAscii(static_cast<unsigned char>(candidate[j])) !=
            static_cast<unsigned char>(m_needle[j])) {
            return false;
        }
    }
    return true;
}

bool LineMatcher::matches(std::string_view line) const noexcept
{
    return find(line) != std::string_view::npos;
}

std::size_t LineMatcher::find(std::string_view bytes) const noexcept
{
    constexpr std::size_t kNone = std::string_view::npos;
    const std::size_t size = m_needle.size();
    // Keeps front() and back() off an empty needle and the subtraction below from wrapping.
    if (size == 0 || bytes.size() < size) {
        return kNone;
    }
    // Candidates are the positions whose first and last bytes both fit; only those are compared.
    const std::size_t positions = bytes.size() - size + 1;
    const char *const s = bytes.data();
    const ByteTest first = ByteTest::of(static_cast<unsigned char>(m_needle.front()), m_matchCase);
    const ByteTest last = ByteTest::of(static_cast<unsigned char>(m_needle.back()), m_matchCase);
    const std::size_t lastOffset = size - 1;

#if KORVANI_HAVE_SSE2
    if (positions >= 16) {
        auto firstIn = [&](std::size_t at, unsigned mask) {
            mask &= first.block(s + at) & last.block(s + at + lastOffset);
            // Clears the lowest set bit each round, so candidates are tried in ascending order and
            // the first hit is the earliest.
            for (; mask != 0; mask &= mask - 1) {
                const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask));
                if (matchesAt(s + candidate)) {
                    return candidate;
                }
            }
            return kNone;
        };
        std::size_t at = 0;
        for (; at + 16 <= positions; at += 16) {
            if (const std::size_t found = firstIn(at, 0xFFFFu); found != kNone) {
                return found;
            }
        }
        if (at < positions) {
            // One more block, overlapping the last; its first positions were tried already.
            const std::size_t start = positions - 16;
            // With 20 positions, at is 16 and start is 4, so the low 12 bits are cleared and bits
            // 12 to 15 test positions 16 to 19.
            return firstIn(start, 0xFFFFu & ~((1u << (at - start)) - 1u));
        }
        return kNone;
    }
#endif
    for (std::size_t at = 0; at < positions; ++at) {
        if (first(static_cast<unsigned char>(s[at])) &&
            last(static_cast<unsigned char>(s[at + lastOffset])) && matchesAt(s + at)) {
            return at;
        }
    }
    return kNone;
}

} // namespace korvani::detail
