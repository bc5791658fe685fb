# What the setup (installer/korvani.nsi) needs of makensis besides makensis itself: the stub of
# the 64-bit Unicode target with the script's compressor and the plugins it calls, built for that
# target. NSIS' own Windows download has only the 32-bit stubs and plugins (the Windows runners'
# NSIS too); Debian's nsis package has all of them.
#
#   korvani_makensis_missing(MAKENSIS VARIABLE)
#       sets VARIABLE to the list of what MAKENSIS lacks, empty when it has everything.
#   cmake -DMAKENSIS=PATH -P cmake/makensis.cmake
#       prints what PATH lacks and fails, or prints nothing and succeeds.

set(KORVANI_NSIS_TARGET amd64-unicode)
set(KORVANI_NSIS_STUB lzma_solid)
set(KORVANI_NSIS_PLUGINS System UserInfo nsDialogs)

function(korvani_makensis_missing makensis variable)
    # The folder of its stubs and plugins, which -HDRINFO names among the defined symbols.
    execute_process(COMMAND "${makensis}" -HDRINFO
                    OUTPUT_VARIABLE info ERROR_VARIABLE info RESULT_VARIABLE status)
    if(NOT info MATCHES "NSISDIR=([^,\r\n]*)")
        set(${variable} "the NSISDIR that ${makensis} -HDRINFO names (it printed none)"
            PARENT_SCOPE)
        return()
    endif()
    file(TO_CMAKE_PATH "${CMAKE_MATCH_1}" nsisdir)
    set(missing)
    set(stub "${nsisdir}/Stubs/${KORVANI_NSIS_STUB}-${KORVANI_NSIS_TARGET}")
    if(NOT EXISTS "${stub}")
        list(APPEND missing "the ${KORVANI_NSIS_TARGET} stub ${stub}")
    endif()
    foreach(plugin IN LISTS KORVANI_NSIS_PLUGINS)
        set(dll "${nsisdir}/Plugins/${KORVANI_NSIS_TARGET}/${plugin}.dll")
        if(NOT EXISTS "${dll}")
            list(APPEND missing "the ${KORVANI_NSIS_TARGET} plugin ${dll}")
        endif()
    endforeach()
    set(${variable} "${missing}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT MAKENSIS)
        message(FATAL_ERROR "usage: cmake -DMAKENSIS=PATH -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    korvani_makensis_missing("${MAKENSIS}" missing)
    if(missing)
        list(JOIN missing "\n  " lines)
        message(FATAL_ERROR "${MAKENSIS} lacks:\n  ${lines}")
    endif()
endif()
