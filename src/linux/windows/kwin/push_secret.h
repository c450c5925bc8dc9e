#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonarel::kwin {

// 128 bits from the kernel's random source, as 32 lowercase hex digits;
// nullopt when the kernel gives none.
std::optional<std::string> randomToken();

// Whether `given` is `secret`, in a time that does not depend on where (or
// whether) their bytes differ, only on their lengths.
bool sameSecret(std::string_view given, std::string_view secret);

}  // namespace sonarel::kwin
