#pragma once

// The engine's test knobs: values a test turns to reach, with small inputs, a path that real use
// reaches only with huge ones or on another system, and the hook into a load at the moment
// another program's change would make its passes disagree. Each holds the program's own value
// unless a test changes it; tests guard a change with test::ScopedCalls.

#include <cstddef>
#include <cstdint>

namespace korvani::detail {

/// The most lines a load or setText accepts: TLineList::kMaxLines, unless a test lowers it to
/// reach the refusal without a file of two billion lines.
std::size_t &lineLimit() noexcept;

/// Where lines begin, and how long they are, from which a list keeps them aside rather than in an
/// entry of eight bytes: the entry's limits, unless a test lowers them to reach lines kept aside
/// without a terabyte's file.
std::uint64_t &entryOffsetLimit() noexcept;
std::uint64_t &entryLengthLimit() noexcept;

/// A test's hook into a load, called between counting the lines and cutting them: the moment at
/// which another program's change makes the two passes disagree. Null unless a test sets it.
using LoadHook = void (*)();
LoadHook &betweenCutPasses() noexcept;

} // namespace korvani::detail

#if !defined(_WIN32)
namespace korvani::posix {

/// Reads of at least this many bytes are split over several threads; tests lower it to reach
/// that path with small files.
std::size_t &parallelReadThreshold() noexcept;

/// The folder in which the process finds its open descriptors by number (/proc/self/fd/); tests
/// point it at a missing folder to take the path of a system without /proc.
const char *&descriptorFolder() noexcept;

} // namespace korvani::posix
#endif
