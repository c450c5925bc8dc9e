# Run by `cmake --install` (not by CPack: the package's maintainer scripts do
# it on the machine that installs the package): puts the build of the GNOME
# Shell extension that place-extension chooses for the shell found here, or
# SONAREL_GNOME_SHELL_BUILD where set, at
# share/gnome-shell/extensions/windows@sonarel.org.
set(builds "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${SONAREL_DATADIR}/sonarel/gnome-shell")
set(build "${SONAREL_GNOME_SHELL_BUILD}")
if(NOT build)
    execute_process(COMMAND sh "${builds}/place-extension" choose OUTPUT_VARIABLE build
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
message(STATUS "GNOME Shell extension: the ${build} build")
file(INSTALL "${builds}/${build}/extension.js" "${builds}/${build}/metadata.json"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${SONAREL_DATADIR}/gnome-shell/extensions/windows@sonarel.org"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
