#pragma once

// Watches over the pages of mapped files. Touching a mapped page that can no longer be read
// raises a fault the system would end the process for (SIGBUS on POSIX, an in-page error on
// Windows), in whichever thread touches it. A watched range survives that: the handler puts
// zero pages over the rest of the range and marks its watch; the owner of the mapping asks
// afterwards and fails its work. A fault anywhere else goes on as if no watch existed.

#include <cstddef>

namespace korvani::detail {

/// Starts watching the \p size bytes at \p begin, the start of a mapping. Returns the watch's
/// number, or -1 when every watch is taken or the handler cannot be installed; the caller must
/// not use the mapping then. Installs the handler on first use.
int watchPages(const void *begin, std::size_t size) noexcept;

/// Ends watch \p watch; call it before the range is unmapped.
void unwatchPages(int watch) noexcept;

/// True once a page in the range of watch \p watch could not be read.
bool pagesLost(int watch) noexcept;

} // namespace korvani::detail
