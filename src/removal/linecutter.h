#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvani::detail {

/// The number of lines \p size bytes at \p data cut into: every CR LF, lone CR and lone LF ends
/// one line, and bytes after the last break form one more.
std::size_t countLines(const char *data, std::size_t size) noexcept;

/// Cuts the bytes into lines and stores a view of each in \p out, which has room for \p capacity
/// views; never more are stored. Returns the number of lines found, capacity + 1 when the bytes
/// hold more lines than that: bytes that another program changes meanwhile may cut into more
/// lines than countLines found a moment earlier.
std::size_t cutLines(const char *data, std::size_t size, std::string_view *out,
                     std::size_t capacity) noexcept;

/// A line as a list keeps it, in eight bytes rather than a view's sixteen: the offset of its first
/// byte from the start of its text in the upper bits, its length in the lower kEntryLengthBits. A
/// line that does not fit (kEntryLengthMask bytes or longer, or beginning a terabyte or more into
/// its text) is kept aside as a view: its entry's length bits are all set, and its upper bits hold
/// its place among the lines kept aside.
using LineEntry = std::uint64_t;
inline constexpr unsigned kEntryLengthBits = 24;
inline constexpr LineEntry kEntryLengthMask = (LineEntry{1} << kEntryLengthBits) - 1;
inline constexpr std::uint64_t kEntryOffsetLimit = std::uint64_t{1} << (64 - kEntryLengthBits);

/// A line kept aside by cutLineEntries: its index among the lines cut, and its bytes.
struct LongLine
{
    std::size_t index;
    std::string_view bytes;
};

/// Cuts the bytes as cutLines does, storing an entry for each line in \p out, its offset counted
/// from \p text (at or before \p data). Lines from \p offsetLimit on, or of \p lengthLimit bytes
/// or more (at most kEntryOffsetLimit and kEntryLengthMask), are appended to \p longLines with an
/// entry of kEntryLengthMask, for the caller to number. Returns what cutLines returns.
/// Throws std::bad_alloc when \p longLines cannot grow.
std::size_t cutLineEntries(const char *text, const char *data, std::size_t size, LineEntry *out,
                           std::size_t capacity, std::uint64_t offsetLimit,
                           std::uint64_t lengthLimit, std::vector<LongLine> &longLines);

/// The position right behind the first complete line break at or after \p from (a CR LF that
/// \p from splits counts as ending there), or \p size when none follows: always the start of a
/// line, so the bytes on either side can be cut on their own.
std::size_t nextLineStart(const char *data, std::size_t size, std::size_t from) noexcept;

} // namespace korvani::detail
