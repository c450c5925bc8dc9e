#include "linux/windows/kwin/script_text.h"

#include <nlohmann/json.hpp>

#include "kwin_script_template.h"

namespace sonarel::kwin {

namespace {

// Replaces the quoted placeholder with `value` as a JSON string, which is a
// JavaScript string literal whatever it holds.
void substitute(std::string& script, std::string_view placeholder, std::string_view value) {
    const std::string quoted = std::string("\"").append(placeholder).append("\"");
    const std::string literal = nlohmann::json(std::string(value)).dump();
    for (auto at = script.find(quoted); at != std::string::npos;
         at = script.find(quoted, at + literal.size()))
        script.replace(at, quoted.size(), literal);
}

}  // namespace

std::string kwinScript(std::string_view busName, std::string_view objectPath, std::string_view secret) {
    std::string script(kwinScriptTemplate);
    substitute(script, "@SONAREL_BUS_NAME@", busName);
    substitute(script, "@SONAREL_OBJECT_PATH@", objectPath);
    substitute(script, "@SONAREL_PUSH_SECRET@", secret);
    return script;
}

}  // namespace sonarel::kwin
