# Install rules for the helper, its man page and its protocol reference, and
# the Debian package that CPack builds from them (`cpack -G DEB` in the build
# directory). The package's runtime dependencies are computed from the binary
# by dpkg-shlibdeps, so they follow whatever libraries the build links.
include(GNUInstallDirs)

install(TARGETS sonarel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages are installed compressed, as Debian's policy has it.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(SONAREL_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/sonarel.1)
add_custom_command(
    OUTPUT ${SONAREL_MAN_PAGE}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/sonarel.1 ${SONAREL_MAN_PAGE}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${SONAREL_MAN_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/sonarel.1
    COMMENT "Compressing the man page"
    VERBATIM)
add_custom_target(sonarel_man_page ALL DEPENDS ${SONAREL_MAN_PAGE}.gz)
install(FILES ${SONAREL_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/protocol.md ${PROJECT_SOURCE_DIR}/docs/events.schema.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The GNOME Shell extension: both builds under share/sonarel/gnome-shell/,
# each with the installed helper's path written in (the one executable it
# answers), and place-extension beside them, which chooses the build for the
# shell on the machine (GNOME 43 and 44 load the legacy build, later ones the
# ES module; with no shell there, the ES module) and puts it in place.
set(SONAREL_GNOME_SHELL_BUILD "" CACHE STRING "The GNOME Shell extension build cmake --install puts in place (legacy, module; empty: by the shell installed)")
set(SONAREL_GNOME_SHELL_SHARE ${CMAKE_INSTALL_DATADIR}/sonarel/gnome-shell)
set(SONAREL_GNOME_SHELL_TARGET ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/windows@sonarel.org)
set(SONAREL_GNOME_SHELL_INSTALL_VARIABLES "
    set(SONAREL_GNOME_SHELL_BUILDS \"${GNOME_SHELL_EXTENSION_DIR}\")
    set(SONAREL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(SONAREL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(SONAREL_GNOME_SHELL_BUILD \"${SONAREL_GNOME_SHELL_BUILD}\")")
install(CODE "${SONAREL_GNOME_SHELL_INSTALL_VARIABLES}
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_gnome_shell_builds.cmake\")")
install(PROGRAMS ${PROJECT_SOURCE_DIR}/desktop/gnome-shell/place-extension.sh DESTINATION ${SONAREL_GNOME_SHELL_SHARE}
        RENAME place-extension)
# `cmake --install` puts the chosen build in place for the shell it finds, or
# the one SONAREL_GNOME_SHELL_BUILD names. The package
# leaves that out (CPACK_INSTALL_CMAKE_PROJECTS below): its maintainer
# scripts do it on the machine that installs it, and again when the shell's
# binary changes (cmake/debian/).
install(CODE "${SONAREL_GNOME_SHELL_INSTALL_VARIABLES}
    include(\"${PROJECT_SOURCE_DIR}/cmake/place_gnome_shell_extension.cmake\")"
        COMPONENT gnome_shell_extension_in_place)

# The package's maintainer scripts and trigger, with its paths.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(SONAREL_PLACE_EXTENSION ${CPACK_PACKAGING_INSTALL_PREFIX}/${SONAREL_GNOME_SHELL_SHARE}/place-extension)
set(SONAREL_EXTENSION_BUILDS ${CPACK_PACKAGING_INSTALL_PREFIX}/${SONAREL_GNOME_SHELL_SHARE})
set(SONAREL_EXTENSION_TARGET ${CPACK_PACKAGING_INSTALL_PREFIX}/${SONAREL_GNOME_SHELL_TARGET})
set(SONAREL_DEBIAN_CONTROL)
foreach(script postinst prerm postrm triggers)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_CURRENT_BINARY_DIR}/debian/${script} @ONLY)
    list(APPEND SONAREL_DEBIAN_CONTROL ${CMAKE_CURRENT_BINARY_DIR}/debian/${script})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonarel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Sonarel maintainers <maintainers@users.noreply.c-seed-40e93b0d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reports which processes capture audio input, with their windows")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A command-line helper that detects calls. A host application starts it as a\n"
    "child process and reads its standard output: one JSON object per line telling\n"
    "which other processes capture audio from an input device, which titled windows\n"
    "they and their parents own, and whether any input device is running. It reads\n"
    "PulseAudio or PipeWire, the X server and /proc.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${SONAREL_DEBIAN_CONTROL})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
