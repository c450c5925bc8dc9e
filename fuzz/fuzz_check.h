#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/utf8.h"

// Ends the run with a message when a property of the code under test does not
// hold; libFuzzer then keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                                            \
    do {                                                                                                 \
        if (!(condition)) {                                                                              \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                                \
        }                                                                                                \
    } while (false)

namespace sonarel::fuzz {

inline std::string_view asText(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Every text the helper hands on must be valid UTF-8.
inline void checkText(std::string_view text) { FUZZ_CHECK(isValidUtf8(text)); }

}  // namespace sonarel::fuzz
