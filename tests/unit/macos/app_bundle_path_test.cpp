#include "macos/app_bundle_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sonarel::macos {
namespace {

struct BundlePathCase {
    std::string name;
    std::string path;
    std::optional<std::string> bundle;
};

void PrintTo(const BundlePathCase& c, std::ostream* os) { *os << c.name; }

class EnclosingAppBundle : public ::testing::TestWithParam<BundlePathCase> {};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, EnclosingAppBundle, ::testing::Values(
    BundlePathCase{"application", "/System/Applications/TextEdit.app/Contents/MacOS/TextEdit",
                   "/System/Applications/TextEdit.app"},
    BundlePathCase{"helper_inside_an_application_is_its_own_bundle",
                   "/Applications/Host.app/Contents/Frameworks/Host Helper.app/Contents/MacOS/Host Helper",
                   "/Applications/Host.app/Contents/Frameworks/Host Helper.app"},
    BundlePathCase{"tool_inside_an_application", "/Applications/Host.app/Contents/Resources/bin/tool",
                   "/Applications/Host.app"},
    BundlePathCase{"no_bundle", "/usr/libexec/coreaudiod", std::nullopt},
    BundlePathCase{"a_file_named_like_a_bundle_is_not_a_folder", "/tmp/Tool.app", std::nullopt},
    BundlePathCase{"the_suffix_alone_is_no_bundle_name", "/tmp/.app/tool", std::nullopt},
    BundlePathCase{"only_the_exact_suffix", "/tmp/Tool.apps/Tool.app.old/tool", std::nullopt},
    BundlePathCase{"relative_path", "Tool.app/Contents/MacOS/Tool", "Tool.app"},
    BundlePathCase{"doubled_slashes", "/Applications//Tool.app//Contents/MacOS/Tool", "/Applications//Tool.app"},
    BundlePathCase{"empty", "", std::nullopt},
    BundlePathCase{"root", "/", std::nullopt}
), [](const auto& info) { return info.param.name; });
// clang-format on

TEST_P(EnclosingAppBundle, IsTheInnermostFolderNamedLikeAnApplication) {
    EXPECT_EQ(enclosingAppBundlePath(GetParam().path), GetParam().bundle);
}

}  // namespace
}  // namespace sonarel::macos
