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

# The GNOME Shell extension, system-wide: the build for the shell on the
# machine that installs (GNOME 43 and 44 load the legacy build, later ones the
# ES module; with no shell there, the ES module). SONAREL_GNOME_SHELL_BUILD
# (legacy or module) chooses instead.
set(SONAREL_GNOME_SHELL_BUILD "" CACHE STRING "The GNOME Shell extension build to install (legacy, module; empty: by the shell installed)")
install(CODE "
    set(build \"${SONAREL_GNOME_SHELL_BUILD}\")
    if(NOT build)
        set(build module)
        execute_process(COMMAND gnome-shell --version OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE failed)
        if(NOT failed AND version MATCHES \"GNOME Shell ([0-9]+)\" AND CMAKE_MATCH_1 LESS 45)
            set(build legacy)
        endif()
    endif()
    message(STATUS \"GNOME Shell extension: the \${build} build\")
    file(INSTALL ${GNOME_SHELL_EXTENSION_DIR}/\${build}/extension.js ${GNOME_SHELL_EXTENSION_DIR}/\${build}/metadata.json
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/windows@sonarel.org\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
")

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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
