#include "linux/windows/x11/window_layer.h"

#include <gtest/gtest.h>

namespace sonarel::x11 {
namespace {

const WindowTypeAtoms atoms{.desktop = 1,
                            .normal = 2,
                            .dialog = 3,
                            .utility = 4,
                            .dock = 5,
                            .toolbar = 6,
                            .menu = 7,
                            .splash = 8,
                            .dropdownMenu = 9,
                            .popupMenu = 10,
                            .tooltip = 11,
                            .notification = 12,
                            .combo = 13,
                            .dnd = 14};
constexpr std::uint32_t unknownType = 99;

struct LayerCase {
    const char* name;
    std::optional<std::vector<std::uint32_t>> types;
    bool overrideRedirect;
    WindowLayer expected;
};
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class WindowLayerOf : public ::testing::TestWithParam<LayerCase> {};

TEST_P(WindowLayerOf, FollowsTypeAndOverrideRedirect) {
    const auto& c = GetParam();
    EXPECT_EQ(windowLayer(c.types, c.overrideRedirect, atoms), c.expected);
}

using T = std::vector<std::uint32_t>;
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowLayerOf,
    ::testing::Values(LayerCase{"untyped", std::nullopt, false, WindowLayer::normal},
                      LayerCase{"untyped_override_redirect", std::nullopt, true, WindowLayer::raised},
                      LayerCase{"normal", T{2}, false, WindowLayer::normal},
                      LayerCase{"dialog", T{3}, false, WindowLayer::normal},
                      LayerCase{"utility", T{4}, false, WindowLayer::normal},
                      LayerCase{"normal_override_redirect", T{2}, true, WindowLayer::raised},
                      LayerCase{"dock", T{5}, false, WindowLayer::raised},
                      LayerCase{"menu", T{7}, false, WindowLayer::raised},
                      LayerCase{"notification", T{12}, false, WindowLayer::raised},
                      LayerCase{"desktop", T{1}, false, WindowLayer::desktop},
                      LayerCase{"desktop_override_redirect", T{1}, true, WindowLayer::desktop},
                      LayerCase{"first_known_type_decides", T{unknownType, 5, 2}, false, WindowLayer::raised},
                      LayerCase{"only_unknown_types", T{unknownType}, false, WindowLayer::normal},
                      LayerCase{"empty_list", T{}, false, WindowLayer::normal}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonarel::x11
