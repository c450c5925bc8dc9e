#include "linux/windows/x11/properties.h"

#include <cstring>

#include "linux/windows/x11/text.h"
#include "text/utf8.h"

namespace sonarel::x11 {

std::optional<std::vector<std::uint32_t>> readItems32(const PropertyView& property, std::uint32_t type) {
    if (property.type == 0 || property.type != type || property.format != 32) return std::nullopt;
    if (property.data.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint32_t> items(property.data.size() / 4);
    if (!items.empty()) std::memcpy(items.data(), property.data.data(), property.data.size());
    return items;
}

std::optional<std::uint32_t> readSingle32(const PropertyView& property, std::uint32_t type) {
    auto items = readItems32(property, type);
    if (!items || items->size() != 1) return std::nullopt;
    return items->front();
}

std::optional<std::string> readText(const PropertyView& property, const TextTypes& types) {
    if (!isPresent(property) || property.format != 8) return std::nullopt;
    if (property.type == types.utf8String) {
        return repairUtf8(property.cutShort ? withoutCutSequence(property.data) : property.data);
    }
    if (property.type == types.string) return utf8OrLatin1ToUtf8(property.data, property.cutShort);
    if (property.type == types.compoundText) return compoundTextToUtf8(property.data);
    return std::nullopt;
}

bool isPresent(const PropertyView& property) { return property.type != 0; }

std::optional<std::string> readWmClassClass(const PropertyView& property, const TextTypes& types) {
    if (!isPresent(property) || property.type != types.string || property.format != 8) return std::nullopt;
    const std::size_t split = property.data.find('\0');
    if (split == std::string_view::npos) return std::nullopt;
    std::string_view cls = property.data.substr(split + 1);
    const std::size_t end = cls.find('\0');
    cls = cls.substr(0, end);
    if (cls.empty()) return std::nullopt;
    // Only a class that runs to the end of the bytes read can be cut.
    std::string text = utf8OrLatin1ToUtf8(cls, property.cutShort && end == std::string_view::npos);
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace sonarel::x11
