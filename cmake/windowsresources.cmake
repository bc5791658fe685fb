# The Windows resources of an executable: the icon group "MAINICON", the version information and
# the manifest, all from resources/windows/korvani.rc.
if(WIN32)
    enable_language(RC)
endif()

cmake_path(SET KORVANI_WINDOWS_RESOURCES NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../resources")

# Adds the resource script to the Windows executable \p target.
function(korvani_add_windows_resources target)
    if(NOT WIN32)
        message(FATAL_ERROR "korvani_add_windows_resources(${target}): Windows builds only")
    endif()
    set(script "${KORVANI_WINDOWS_RESOURCES}/windows/korvani.rc")
    target_sources(${target} PRIVATE "${script}")
    # Resource compilers differ in where they look for the files a script names; this folder
    # on the include path settles it for all of them.
    target_include_directories(${target} PRIVATE
        "$<$<COMPILE_LANGUAGE:RC>:${KORVANI_WINDOWS_RESOURCES}/windows>")
    # The resource compiler records no dependencies of its own.
    set_source_files_properties("${script}" PROPERTIES OBJECT_DEPENDS
        "${KORVANI_WINDOWS_RESOURCES}/korvani.ico;${KORVANI_WINDOWS_RESOURCES}/windows/korvani.manifest")
    if(MSVC)
        # The script carries the manifest; the linker's own would clash with it.
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
endfunction()
