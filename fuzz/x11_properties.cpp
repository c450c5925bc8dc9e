// The readers of X window properties over any type, format, length and
// value: lists come out whole or not at all, and text as valid UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "linux/windows/x11/properties.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const x11::TextTypes types{31, 301, 302};
    constexpr std::uint32_t window = 33;
    const std::uint32_t typeChoices[] = {0, types.string, types.utf8String, types.compoundText, window, 999};
    x11::PropertyView property;
    property.type = in.PickValueInArray(typeChoices);
    const std::uint8_t formats[] = {8, 16, 32, 0, 7};
    property.format = in.PickValueInArray(formats);
    property.cutShort = in.ConsumeBool();
    const std::string value = in.ConsumeRemainingBytesAsString();
    property.data = value;

    if (auto items = x11::readItems32(property, window)) {
        FUZZ_CHECK(items->size() * 4 == value.size());
        FUZZ_CHECK(property.format == 32 && property.type == window);
    }
    if (auto item = x11::readSingle32(property, window)) FUZZ_CHECK(value.size() == 4);
    if (auto text = x11::readText(property, types)) {
        fuzz::checkText(*text);
        FUZZ_CHECK(x11::isPresent(property) && property.format == 8);
    }
    if (auto cls = x11::readWmClassClass(property, types)) {
        fuzz::checkText(*cls);
        FUZZ_CHECK(!cls->empty());
    }
    return 0;
}
