# What `cmake --install` puts on a Linux desktop, and the Debian package CPack builds from it:
# the program, its desktop entry, the icon as hicolor PNGs and the AppStream metainfo. The tools,
# tests and benchmarks stay in the build tree.
include(GNUInstallDirs)

if(TARGET korvani)
    install(TARGETS korvani RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

if(NOT UNIX OR APPLE)
    return()
endif()

# One reverse-DNS id names the desktop entry, the metainfo and the installed icon.
set(KORVANI_APP_ID "org.korvani.Korvani")
set(KORVANI_MAINTAINER "The Korvani authors <korvani@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(_korvani_resources "${PROJECT_SOURCE_DIR}/resources")

install(FILES "${_korvani_resources}/${KORVANI_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_korvani_resources}/${KORVANI_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size IN ITEMS 256 128 64 48 32 16)
    install(FILES "${_korvani_resources}/icons/korvani-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${KORVANI_APP_ID}.png")
endforeach()
# Debian wants the licence as the package's copyright file.
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        RENAME copyright)

# Debian wants the changelog and the manual page compressed as gzip -9n does it: at the highest
# level and without a time stamp, so that the same sources make the same package.
find_program(KORVANI_GZIP gzip REQUIRED)
set(_korvani_compressed "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_korvani_compressed}")
foreach(pair IN ITEMS "changelog=changelog.gz" "korvani.1=korvani.1.gz")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 _source)
    list(GET pair 1 _target)
    set(_source "${_korvani_resources}/debian/${_source}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${_source}")
    execute_process(COMMAND "${KORVANI_GZIP}" -9nc "${_source}"
                    OUTPUT_FILE "${_korvani_compressed}/${_target}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES "${_korvani_compressed}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
if(TARGET korvani)
    install(FILES "${_korvani_compressed}/korvani.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvani)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Korvani authors")
set(CPACK_PACKAGE_CONTACT "${KORVANI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Korvani removes from a text file every line that contains a given text and"
       "writes the remaining lines beside it, to the full name of the file with the"
       "digit 2 appended. The chosen file itself is never changed. The window speaks"
       "German.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANI_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the Qt libraries the program links. The X11 platform plugin that draws the
# window ships in libqt6gui6, one of those; qt6-qpa-plugins holds only other platforms (VNC and the
# like) and would pull in network and SSL libraries for nothing. The translations of Qt's own
# dialogs are loaded at run time and make them German, so they are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

include(CPack)
