# GoogleTest is built from Debian's sources so that it takes the project's compiler, flags and
# sanitizers (and works for cross builds); an installed package is the fallback. Without either,
# the tests that need it are left out.
set(KORVANI_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")

set(KORVANI_HAVE_GTEST ON)
if(EXISTS "${KORVANI_GTEST_SOURCE}/CMakeLists.txt")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory("${KORVANI_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
else()
    find_package(GTest)
    if(NOT GTest_FOUND)
        message(WARNING "GoogleTest not found: its tests are left out (tools/install-deps.sh test)")
        set(KORVANI_HAVE_GTEST OFF)
    endif()
endif()
include(GoogleTest)
