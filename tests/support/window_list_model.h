#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/window_list.h"

namespace sonarel::testing {

// A window server whose list the test sets; nullopt stands for no list.
class WindowListModel : public WindowList {
public:
    std::optional<std::vector<WindowEntry>> listWindows() override {
        std::lock_guard lock(mutex_);
        ++calls_;
        return windows_;
    }

    void setWindows(std::optional<std::vector<WindowEntry>> windows) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(windows);
    }

    // A titled normal window.
    static WindowEntry window(std::int64_t pid, std::string title, std::optional<std::string> owner = "App",
                              std::int64_t layer = 0) {
        WindowEntry w;
        w.layer = layer;
        w.hasName = true;
        w.name = std::move(title);
        w.ownerPid = pid;
        w.ownerName = std::move(owner);
        return w;
    }

    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<WindowEntry>> windows_ = std::vector<WindowEntry>{};
    int calls_ = 0;
};

}  // namespace sonarel::testing
