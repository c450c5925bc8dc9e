#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/window_list.h"

namespace sonarel {

// One listing of the window server, kept: every call answers with it.
class ListedWindows : public WindowList {
public:
    explicit ListedWindows(std::optional<std::vector<WindowEntry>> listing) : listing_(std::move(listing)) {}

    std::optional<std::vector<WindowEntry>> listWindows() override { return listing_; }

private:
    std::optional<std::vector<WindowEntry>> listing_;
};

}  // namespace sonarel
