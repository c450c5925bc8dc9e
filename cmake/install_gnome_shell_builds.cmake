# Run at install time (from install_and_package.cmake): writes both builds of
# the GNOME Shell extension under share/sonarel/gnome-shell/, each with the
# path of the helper installed beside it written in: the one executable the
# extension answers. Needs SONAREL_GNOME_SHELL_BUILDS (the build tree's
# gnome-shell folder), SONAREL_BINDIR and SONAREL_DATADIR.
if(IS_ABSOLUTE "${SONAREL_BINDIR}")
    set(helper "${SONAREL_BINDIR}/sonarel")
else()
    set(helper "${CMAKE_INSTALL_PREFIX}/${SONAREL_BINDIR}/sonarel")
endif()
# The path goes into a JavaScript string.
if(NOT helper MATCHES "^/" OR helper MATCHES "['\\\\\n]")
    message(FATAL_ERROR "The helper's install path '${helper}' cannot be written into the GNOME Shell extension")
endif()
foreach(build legacy module)
    set(staged "${SONAREL_GNOME_SHELL_BUILDS}/installed/${build}")
    file(READ "${SONAREL_GNOME_SHELL_BUILDS}/${build}/extension.js" text)
    string(REPLACE "@SONAREL_HELPER@" "${helper}" text "${text}")
    file(WRITE "${staged}/extension.js" "${text}")
    file(INSTALL "${staged}/extension.js" "${SONAREL_GNOME_SHELL_BUILDS}/${build}/metadata.json"
         DESTINATION "${CMAKE_INSTALL_PREFIX}/${SONAREL_DATADIR}/sonarel/gnome-shell/${build}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
