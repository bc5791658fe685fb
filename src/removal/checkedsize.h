#pragma once

// Size arithmetic for buffers that cannot wrap: on a 32-bit build a file's size, a count of lines
// times the size of an entry or a doubled capacity can exceed size_t, and a wrapped size would
// allocate a small buffer that the code then overruns. Past the limit is running out of memory.

#include "removal/errors.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace korvani::detail {

/// \p a + \p b. Throws OutOfMemoryError when the sum does not fit a size_t.
inline std::size_t checkedAdd(std::size_t a, std::size_t b)
{
    if (b > std::numeric_limits<std::size_t>::max() - a) {
        throw OutOfMemoryError("a buffer size past the address space");
    }
    return a + b;
}

/// \p a * \p b. Throws OutOfMemoryError when the product does not fit a size_t.
inline std::size_t checkedMultiply(std::size_t a, std::size_t b)
{
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) {
        throw OutOfMemoryError("a buffer size past the address space");
    }
    return a * b;
}

/// \p size as a size_t. Throws OutOfMemoryError when it does not fit one.
inline std::size_t checkedSize(std::uint64_t size)
{
    if (size > std::numeric_limits<std::size_t>::max()) {
        throw OutOfMemoryError("a buffer size past the address space");
    }
    return static_cast<std::size_t>(size);
}

} // namespace korvani::detail
