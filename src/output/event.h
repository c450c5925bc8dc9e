#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sonarel {

struct EventValue;

// An event dictionary: string keys, kept in sorted (byte) order, mapping to
// strings, signed 64-bit integers, booleans or arrays of dictionaries.
struct EventDict {
    std::map<std::string, EventValue> entries;

    EventDict() = default;
    EventDict(std::initializer_list<std::pair<const std::string, EventValue>> init);

    EventValue& operator[](const std::string& key);
    const EventValue* find(const std::string& key) const;
};

using EventArray = std::vector<EventDict>;

struct EventValue {
    std::variant<std::string, std::int64_t, bool, EventArray> value;

    EventValue() = default;
    EventValue(std::string s) : value(std::move(s)) {}
    EventValue(const char* s) : value(std::string(s)) {}
    EventValue(std::int64_t i) : value(i) {}
    EventValue(std::int32_t i) : value(static_cast<std::int64_t>(i)) {}
    EventValue(bool b) : value(b) {}
    EventValue(EventArray a) : value(std::move(a)) {}
};

inline EventDict::EventDict(std::initializer_list<std::pair<const std::string, EventValue>> init)
    : entries(init) {}
inline EventValue& EventDict::operator[](const std::string& key) { return entries[key]; }
inline const EventValue* EventDict::find(const std::string& key) const {
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

}  // namespace sonarel
