# Strict warnings for the project's own targets; fatal when KORVANI_WERROR is on (CI and presets).
option(KORVANI_WERROR "Treat compiler warnings as errors" OFF)

function(korvani_set_warnings target)
    if(MSVC)
        # The sources are UTF-8 (umlauts in the texts and the tests); MSVC reads them in the
        # ANSI code page unless told.
        target_compile_options(${target} PRIVATE /W4 /utf-8 $<$<BOOL:${KORVANI_WERROR}>:/WX>)
        # C4996 calls std::getenv and std::fopen unsafe, which they are not as used here; their
        # _s forms exist only in Microsoft's library.
        target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                 -Wno-sign-conversion
                                                 $<$<BOOL:${KORVANI_WERROR}>:-Werror>)
    endif()
endfunction()
