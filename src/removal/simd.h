#pragma once

// Whether the SSE2 paths are built. GCC and Clang say so with __SSE2__; MSVC defines nothing of
// the kind, though every x64 processor has SSE2 (and an x86 build has it with /arch:SSE2).

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KORVANI_HAVE_SSE2 1
#else
#define KORVANI_HAVE_SSE2 0
#endif
