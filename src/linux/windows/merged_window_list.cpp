#include "linux/windows/merged_window_list.h"

#include <map>
#include <utility>

namespace sonarel::windows {

namespace {

using WindowKey = std::pair<std::int64_t, std::string>;

std::optional<WindowKey> keyOf(const WindowEntry& entry) {
    if (!entry.ownerPid || !entry.name) return std::nullopt;
    return WindowKey{*entry.ownerPid, *entry.name};
}

std::string describe(const std::vector<std::string_view>& answered, std::string_view x11Name) {
    std::string message = "windows: ";
    if (answered.empty()) return message + "none";
    if (answered.size() == 1 && answered.front() == x11Name) return message.append(x11Name).append(" only");
    for (std::size_t i = 0; i < answered.size(); ++i) {
        if (i > 0) message += " + ";
        message += answered[i];
    }
    return message;
}

}  // namespace

void appendUnseen(std::vector<WindowEntry>& list, std::vector<WindowEntry> more) {
    std::map<WindowKey, int> unmatched;
    for (const WindowEntry& entry : list) {
        if (auto key = keyOf(entry)) ++unmatched[*key];
    }
    for (WindowEntry& entry : more) {
        if (auto key = keyOf(entry)) {
            auto seen = unmatched.find(*key);
            if (seen != unmatched.end() && seen->second > 0) {
                --seen->second;
                continue;
            }
        }
        list.push_back(std::move(entry));
    }
}

MergedWindowList::MergedWindowList(std::unique_ptr<WindowSource> x11,
                                   std::vector<std::unique_ptr<WindowSource>> compositors,
                                   Diagnostic diagnostic)
    : x11_(std::move(x11)), compositors_(std::move(compositors)), diagnostic_(std::move(diagnostic)) {}

std::optional<std::vector<WindowEntry>> MergedWindowList::listWindows() {
    std::vector<std::string_view> answered;
    std::optional<std::vector<WindowEntry>> windows;
    if (x11_) {
        windows = x11_->listWindows();
        if (windows) answered.push_back(x11_->name());
    }
    // Once one compositor source has kept this listing waiting a whole
    // deadline, the others of the same desktop are likely frozen with it:
    // they are asked in the background, not waited on.
    bool waitedInVain = false;
    bool compositorAnswered = false;
    for (auto& compositor : compositors_) {
        if (waitedInVain) {
            compositor->listInBackground();
            continue;
        }
        auto more = compositor->listWindows();
        if (!more) {
            waitedInVain = compositor->missedLastListing();
            continue;
        }
        answered.push_back(compositor->name());
        if (!windows) windows.emplace();
        appendUnseen(*windows, std::move(*more));
        compositorAnswered = true;
        break;
    }
    // Without a compositor's list, say what would give one.
    std::string missing;
    for (std::size_t i = 0; !compositorAnswered && missing.empty() && i < compositors_.size(); ++i)
        missing = compositors_[i]->missing();
    tell(answered, missing);
    return windows;
}

void MergedWindowList::leave() {
    if (x11_) x11_->leave();
    for (auto& compositor : compositors_) compositor->leave();
}

void MergedWindowList::followChanges() {
    if (x11_) x11_->followChanges();
    for (auto& compositor : compositors_) compositor->followChanges();
}

void MergedWindowList::tell(const std::vector<std::string_view>& answered, const std::string& missing) {
    std::string message = describe(answered, x11_ ? x11_->name() : std::string_view());
    if (!missing.empty()) message.append("; ").append(missing);
    if (message == lastMessage_) return;
    lastMessage_ = std::move(message);
    if (diagnostic_) diagnostic_(lastMessage_);
}

}  // namespace sonarel::windows
