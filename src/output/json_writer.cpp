#include "output/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/utf8.h"

namespace sonarel {
namespace {

// For each byte: 0 when it is written as is, else the letter of its short
// escape, or 'u' for the \u00XX form.
constexpr std::array<char, 256> escapeTable = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    return table;
}();

bool appendString(std::string& out, std::string_view text) {
    if (!isValidUtf8(text)) return false;
    out.push_back('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char escape = escapeTable[static_cast<unsigned char>(text[i])];
        if (escape == 0) continue;
        out.append(text, runStart, i - runStart);
        out.push_back('\\');
        if (escape == 'u') {
            static constexpr char hex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(text[i]);
            out.append("u00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        } else {
            out.push_back(escape);
        }
        runStart = i + 1;
    }
    out.append(text, runStart, text.size() - runStart);
    out.push_back('"');
    return true;
}

void appendInteger(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

bool appendValue(std::string& out, const EventValue& value);

bool appendObject(std::string& out, const EventDict& dict) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : dict.entries) {
        if (!first) out.push_back(',');
        first = false;
        if (!appendString(out, key)) return false;
        out.push_back(':');
        if (!appendValue(out, value)) return false;
    }
    out.push_back('}');
    return true;
}

bool appendValue(std::string& out, const EventValue& value) {
    if (const auto* text = std::get_if<std::string>(&value.value)) return appendString(out, *text);
    if (const auto* number = std::get_if<std::int64_t>(&value.value)) {
        appendInteger(out, *number);
        return true;
    }
    if (const auto* flag = std::get_if<bool>(&value.value)) {
        out.append(*flag ? "true" : "false");
        return true;
    }
    const auto& array = std::get<EventArray>(value.value);
    out.push_back('[');
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (!appendObject(out, array[i])) return false;
    }
    out.push_back(']');
    return true;
}

}  // namespace

bool appendJson(std::string& out, const EventDict& event) { return appendObject(out, event); }

}  // namespace sonarel
