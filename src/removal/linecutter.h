#pragma once

#include <cstddef>
#include <string_view>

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

/// The position right behind the first complete line break at or after \p from (a CR LF that
/// \p from splits counts as ending there), or \p size when none follows: always the start of a
/// line, so the bytes on either side can be cut on their own.
std::size_t nextLineStart(const char *data, std::size_t size, std::size_t from) noexcept;

} // namespace korvani::detail
