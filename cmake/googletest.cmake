# GoogleTest is built from Debian's sources so that it takes the project's compiler, flags and
# sanitizers (and works for cross builds); an installed package is the fallback. Without either
# the configure fails: the tests are not silently left out.
set(KORVANI_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")

if(EXISTS "${KORVANI_GTEST_SOURCE}/CMakeLists.txt")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    # With the project's runtime, which MSVC links in statically (CMAKE_MSVC_RUNTIME_LIBRARY).
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    add_subdirectory("${KORVANI_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
else()
    find_package(GTest)
    if(NOT GTest_FOUND)
        message(FATAL_ERROR "GoogleTest not found, and most tests need it: install it "
                            "(tools/install-deps.sh test), point KORVANI_GTEST_SOURCE at its "
                            "source folder, or configure with -DKORVANI_BUILD_TESTS=OFF")
    endif()
endif()
include(GoogleTest)
