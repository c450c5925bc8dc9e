# Writes one build of the extension into OUTPUT (a folder): extension.js from
# the build's head, the shared window list, the shared extension class under
# the build's declaration and, where the build has one, its tail; and its
# metadata.json. BUILD is "legacy" (GNOME Shell 43 and 44, the legacy
# importer) or "module" (GNOME Shell 45 and later, ES modules). Run with
# cmake -P.
set(here ${CMAKE_CURRENT_LIST_DIR})
if(BUILD STREQUAL "legacy")
    set(SHELL_VERSIONS "\"43\", \"44\"")
    set(EXTENSION_CLASS "class SonarelWindowsExtension")
elseif(BUILD STREQUAL "module")
    set(SHELL_VERSIONS "\"45\", \"46\", \"47\", \"48\"")
    set(EXTENSION_CLASS "export default class SonarelWindowsExtension extends Extension")
else()
    message(FATAL_ERROR "BUILD must be legacy or module, not '${BUILD}'")
endif()
file(READ ${here}/${BUILD}_head.js head)
file(READ ${here}/windows.js body)
file(READ ${here}/extension_class.js.in class_template)
string(CONFIGURE "${class_template}" class @ONLY)
set(tail "")
if(EXISTS ${here}/${BUILD}_tail.js)
    file(READ ${here}/${BUILD}_tail.js tail)
endif()
file(MAKE_DIRECTORY ${OUTPUT})
file(WRITE ${OUTPUT}/extension.js "${head}${body}${class}${tail}")
configure_file(${here}/metadata.json.in ${OUTPUT}/metadata.json @ONLY)
