# The Windows tree compiled, not linked, by Debian's clang 16 for mingw-w64 against the headers of
# Debian's libc++ 16, with the transitive includes of libc++ removed: a source that uses what it
# does not include fails here as it would with MSVC's library, which pulls in less than
# libstdc++. The C headers and the Win32 API are mingw-w64's (g++-mingw-w64-x86-64). There is no
# libc++ for mingw-w64 in Debian, so nothing links: .ci/run builds the object files only, and the
# link of a program that one of them waits for (a test naming the .exe it drives) does nothing.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANI_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${KORVANI_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${KORVANI_MINGW_PREFIX})
set(CMAKE_RC_COMPILER ${KORVANI_MINGW_PREFIX}-windres)
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc++ -isystem /usr/lib/llvm-16/include/c++/v1 -D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES")
# The compiler checks would link a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E true)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVANI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
