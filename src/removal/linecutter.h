#pragma once

#include <cstddef>
#include <string_view>

namespace korvani::detail {

/// The number of lines \p size bytes at \p data cut into: every CR LF, lone CR and lone LF ends
/// one line, and bytes after the last break form one more.
std::size_t countLines(const char *data, std::size_t size) noexcept;

/// Cuts the bytes into lines and stores a view of each in \p out, which must have room for
/// countLines(data, size) views. Returns the number stored.
std::size_t cutLines(const char *data, std::size_t size, std::string_view *out) noexcept;

} // namespace korvani::detail
