#pragma once

// The system calls the POSIX file layer makes, behind a table of function pointers so that tests
// can force the failures a real disk rarely shows (EINTR, short or stalled writes, read errors).

#include <sys/types.h>

namespace korvani::posix {

/// The calls the file layer goes through; each has the signature and errno contract of POSIX.
struct SystemCalls
{
    ssize_t (*read)(int fd, void *data, size_t size);
    ssize_t (*write)(int fd, const void *data, size_t size);
};

/// The table in use; the real calls unless a test has replaced some of them.
SystemCalls &systemCalls() noexcept;

/// The real calls.
const SystemCalls &realSystemCalls() noexcept;

} // namespace korvani::posix
