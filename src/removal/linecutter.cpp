#include "removal/linecutter.h"
#include "removal/simd.h"

#include <bit>
#include <cstdint>

#if KORVANI_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace korvani::detail {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

#if KORVANI_HAVE_SSE2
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
    // lines = breaks + a last unterminated line, where a CR directly followed by LF is one break:
    // breaks = CRs + LFs - CR LF pairs.
    std::size_t breaks = 0;
    std::size_t i = 0;
#if KORVANI_HAVE_SSE2
    // Byte-wise counters, each compare adding 0 or 1 to its lane, widened before they can wrap.
    const __m128i cr = _mm_set1_epi8(kCr);
    const __m128i lf = _mm_set1_epi8(kLf);
    const __m128i zero = _mm_setzero_si128();
    while (i + 17 <= size) {
        __m128i lanes = _mm_setzero_si128();
        std::size_t rounds = 0;
        for (; rounds < 127 && i + 17 <= size; ++rounds, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 1));
            const __m128i isCr = _mm_cmpeq_epi8(block, cr);
            const __m128i isLf = _mm_cmpeq_epi8(block, lf);
            const __m128i isPair = _mm_and_si128(isCr, _mm_cmpeq_epi8(after, lf));
            // A compare gives -1 where it holds: every CR or LF adds one, and a CR that starts a
            // pair takes its one back, so no lane grows by more than one a round.
            lanes = _mm_sub_epi8(lanes, _mm_or_si128(isCr, isLf));
            lanes = _mm_add_epi8(lanes, isPair);
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        breaks += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == kLf || (c == kCr && (i + 1 == size || data[i + 1] != kLf))) {
            ++breaks;
        }
    }
    const bool tail = size > 0 && data[size - 1] != kCr && data[size - 1] != kLf;
    return breaks + (tail ? 1 : 0);
}

namespace {

// The cut itself, handing each line to \p store with its index, first byte and length.
template <class Store>
std::size_t cutWith(const char *data, std::size_t size, std::size_t capacity, Store &&store)
{
    const char *const end = data + size;
    const char *lineBegin = data;
    const char *p = data;
    std::size_t count = 0;
    bool overflow = false;

    // Ends the line at the break \p at and returns where the next line begins: the end of the
    // bytes once there is no room left, which ends both loops below.
    auto endLine = [&](const char *at) {
        if (count == capacity) {
            overflow = true;
            lineBegin = end;
            return end;
        }
        store(count++, lineBegin, static_cast<std::size_t>(at - lineBegin));
        const char *next = at + 1;
        if (*at == kCr && next != end && *next == kLf) {
            ++next;
        }
        lineBegin = next;
        return next;
    };

#if KORVANI_HAVE_SSE2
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
    if (overflow) {
        return capacity + 1;
    }
    if (lineBegin != end) {
        if (count == capacity) {
            return capacity + 1;
        }
        store(count++, lineBegin, static_cast<std::size_t>(end - lineBegin));
    }
    return count;
}

} // namespace

std::size_t cutLines(const char *data, std::size_t size, std::string_view *out,
                     std::size_t capacity) noexcept
{
    return cutWith(data, size, capacity, [out](std::size_t i, const char *begin, std::size_t n) {
        out[i] = std::string_view(begin, n);
    });
}

std::size_t cutLineEntries(const char *text, const char *data, std::size_t size, LineEntry *out,
                           std::size_t capacity, std::uint64_t offsetLimit,
                           std::uint64_t lengthLimit, std::vector<LongLine> &longLines)
{
    return cutWith(data, size, capacity, [&](std::size_t i, const char *begin, std::size_t n) {
        const auto offset = static_cast<std::uint64_t>(begin - text);
        if (offset < offsetLimit && n < lengthLimit) {
            out[i] = offset << kEntryLengthBits | n;
        } else {
            longLines.push_back({i, std::string_view(begin, n)});
            out[i] = kEntryLengthMask;
        }
    });
}

std::size_t nextLineStart(const char *data, std::size_t size, std::size_t from) noexcept
{
    if (from == 0 || from >= size) {
        return from >= size ? size : 0;
    }
    if (data[from] == kLf && data[from - 1] == kCr) {
        return from + 1;
    }
    for (std::size_t i = from; i < size; ++i) {
        if (data[i] == kLf) {
            return i + 1;
        }
        if (data[i] == kCr) {
            return (i + 1 < size && data[i + 1] == kLf) ? i + 2 : i + 1;
        }
    }
    return size;
}

} // namespace korvani::detail
