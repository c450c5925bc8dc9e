// The event serializer over events of arbitrary keys and strings: an event
// with any invalid UTF-8 is refused whole; once its text is repaired, as
// every string is where it enters the helper, it becomes one line that a
// JSON parser reads back to the same values, keys in byte order, every "/"
// escaped.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_check.h"
#include "output/json_writer.h"

using namespace sonarel;

namespace {

std::string takeString(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(64); }

bool allTextValid(const EventDict& dict) {
    for (const auto& [key, value] : dict.entries) {
        if (!isValidUtf8(key)) return false;
        if (const auto* text = std::get_if<std::string>(&value.value); text && !isValidUtf8(*text))
            return false;
        if (const auto* array = std::get_if<EventArray>(&value.value)) {
            for (const EventDict& element : *array) {
                if (!allTextValid(element)) return false;
            }
        }
    }
    return true;
}

// A dictionary of strings, integers, booleans and arrays of dictionaries,
// nested at most `depth` deep; `repaired` mirrors `raw` with its text
// repaired (keys that repair to the same text collapse into one, the later).
void build(FuzzedDataProvider& in, EventDict& raw, EventDict& repaired, int depth) {
    const int entries = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < entries && in.remaining_bytes() > 0; ++i) {
        const std::string key = takeString(in);
        EventValue& rawValue = raw[key];
        EventValue& repairedValue = repaired[repairUtf8(key)];
        switch (in.ConsumeIntegralInRange(0, depth > 0 ? 3 : 2)) {
            case 0: {
                const std::string text = takeString(in);
                rawValue = text;
                repairedValue = repairUtf8(text);
                break;
            }
            case 1:
                rawValue = repairedValue = in.ConsumeIntegral<std::int64_t>();
                break;
            case 2:
                rawValue = repairedValue = in.ConsumeBool();
                break;
            default: {
                EventArray rawArray, repairedArray;
                const int count = in.ConsumeIntegralInRange(0, 3);
                for (int j = 0; j < count; ++j) {
                    build(in, rawArray.emplace_back(), repairedArray.emplace_back(), depth - 1);
                }
                rawValue = std::move(rawArray);
                repairedValue = std::move(repairedArray);
            }
        }
    }
}

nlohmann::json expected(const EventDict& dict) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : dict.entries) {
        if (const auto* text = std::get_if<std::string>(&value.value)) {
            object[key] = *text;
        } else if (const auto* number = std::get_if<std::int64_t>(&value.value)) {
            object[key] = *number;
        } else if (const auto* flag = std::get_if<bool>(&value.value)) {
            object[key] = *flag;
        } else {
            nlohmann::json array = nlohmann::json::array();
            for (const EventDict& element : std::get<EventArray>(value.value))
                array.push_back(expected(element));
            object[key] = std::move(array);
        }
    }
    return object;
}

void checkKeysInByteOrder(const nlohmann::ordered_json& value) {
    if (value.is_array()) {
        for (const auto& element : value) checkKeysInByteOrder(element);
    } else if (value.is_object()) {
        const std::string* previous = nullptr;
        for (const auto& [key, member] : value.items()) {
            FUZZ_CHECK(previous == nullptr || *previous < key);
            previous = &key;
            checkKeysInByteOrder(member);
        }
    }
}

// Outside escapes, the line holds no "/" and no control character.
void checkEscapes(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        FUZZ_CHECK(line[i] != '/');
        FUZZ_CHECK(static_cast<unsigned char>(line[i]) >= 0x20);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    EventDict raw, repaired;
    build(in, raw, repaired, 2);

    FUZZ_CHECK(serialize(raw).has_value() == allTextValid(raw));

    const std::optional<std::string> line = serialize(repaired);
    FUZZ_CHECK(line.has_value());
    FUZZ_CHECK(isValidUtf8(*line));
    checkEscapes(*line);
    const auto parsed = nlohmann::ordered_json::parse(*line, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(!parsed.is_discarded());
    checkKeysInByteOrder(parsed);
    FUZZ_CHECK(nlohmann::json::parse(*line) == expected(repaired));
    return 0;
}
