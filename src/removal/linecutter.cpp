#include "linecutter.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvani::detail {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

#if defined(__SSE2__)
struct BreakMasks
{
    unsigned cr;
    unsigned lf;
};

inline BreakMasks breakMasks(const char *p) noexcept
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const auto cr =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(kCr))));
    const auto lf =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(kLf))));
    return {cr, lf};
}
#endif

} // namespace

std::size_t countLines(const char *data, std::size_t size) noexcept
{
    // lines = breaks + a last unterminated line, where a CR directly followed by LF is one break.
    std::size_t breaks = 0;
    std::size_t i = 0;
    bool previousCr = false;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const BreakMasks m = breakMasks(data + i);
        const unsigned pairs = (m.cr << 1 | (previousCr ? 1u : 0u)) & m.lf;
        breaks += static_cast<std::size_t>(std::popcount(m.cr) + std::popcount(m.lf) -
                                           std::popcount(pairs));
        previousCr = (m.cr & 0x8000u) != 0;
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == kCr) {
            ++breaks;
            previousCr = true;
        } else {
            if (c == kLf && !previousCr) {
                ++breaks;
            }
            previousCr = false;
        }
    }
    const bool tail = size > 0 && data[size - 1] != kCr && data[size - 1] != kLf;
    return breaks + (tail ? 1 : 0);
}

std::size_t cutLines(const char *data, std::size_t size, std::string_view *out) noexcept
{
    const char *const end = data + size;
    const char *lineBegin = data;
    const char *p = data;
    std::size_t count = 0;

    // Ends the line at the break \p at and returns where the next line begins.
    auto endLine = [&](const char *at) noexcept {
        out[count++] = std::string_view(lineBegin, static_cast<std::size_t>(at - lineBegin));
        const char *next = at + 1;
        if (*at == kCr && next != end && *next == kLf) {
            ++next;
        }
        lineBegin = next;
        return next;
    };

#if defined(__SSE2__)
    while (end - p >= 16) {
        const BreakMasks m = breakMasks(p);
        unsigned mask = m.cr | m.lf;
        const char *resume = p + 16;
        while (mask != 0) {
            const char *at = p + std::countr_zero(mask);
            const char *next = endLine(at);
            const auto skipped = static_cast<unsigned>(next - p);
            if (skipped >= 16) {
                resume = next; // a CR LF straddling the block: go on behind the LF
                break;
            }
            mask &= ~((1u << skipped) - 1u);
        }
        p = resume;
    }
#endif
    while (p != end) {
        if (*p == kCr || *p == kLf) {
            p = endLine(p);
        } else {
            ++p;
        }
    }
    if (lineBegin != end) {
        out[count++] = std::string_view(lineBegin, static_cast<std::size_t>(end - lineBegin));
    }
    return count;
}

} // namespace korvani::detail
