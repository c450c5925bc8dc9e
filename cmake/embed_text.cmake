# Writes the text of INPUT to OUTPUT as a C++ header declaring
# `kwinScriptTemplate`, a raw string literal. Run with cmake -P.
file(READ ${INPUT} text)
string(FIND "${text}" ")sonarel_text\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds the raw string's closing delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "#pragma once\n\n// Generated from ${INPUT}.\ninline constexpr const char* kwinScriptTemplate = R\"sonarel_text(${text})sonarel_text\";\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
