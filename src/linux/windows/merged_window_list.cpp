#include "linux/windows/merged_window_list.h"

#include <map>
#include <utility>

#include "linux/windows/source_limits.h"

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

MergedWindowList::Member MergedWindowList::member(DesktopSource source, const Diagnostic& notes) {
    return Member{std::move(source.source), SourceHealth(std::move(source.wording), notes), {}};
}

MergedWindowList::MergedWindowList(std::optional<DesktopSource> x11, std::vector<DesktopSource> compositors,
                                   Diagnostic sourcesAnswering, Diagnostic sourceNotes)
    : sourcesAnswering_(std::move(sourcesAnswering)) {
    if (x11) x11_.emplace(member(std::move(*x11), sourceNotes));
    for (auto& compositor : compositors) compositors_.push_back(member(std::move(compositor), sourceNotes));
}

std::optional<std::vector<WindowEntry>> MergedWindowList::windowsOf(Member& member,
                                                                    Clock::time_point deadline) {
    Reading reading = member.source->read(deadline);
    member.missing = reading.missing;
    return member.health.windowsOf(std::move(reading));
}

std::optional<std::vector<WindowEntry>> MergedWindowList::listWindows() {
    // A one-shot listing asks every source at once, so that they all answer
    // within the one deadline.
    if (!following_) {
        if (x11_) x11_->source->askForList();
        for (auto& compositor : compositors_) compositor.source->askForList();
    }
    const auto deadline = Clock::now() + sourceDeadline;

    std::vector<std::string_view> answered;
    std::optional<std::vector<WindowEntry>> windows;
    if (x11_) {
        windows = windowsOf(*x11_, deadline);
        if (windows) answered.push_back(x11_->source->name());
    }
    bool compositorAnswered = false;
    for (auto& compositor : compositors_) {
        auto more = windowsOf(compositor, deadline);
        if (!more) continue;
        answered.push_back(compositor.source->name());
        if (!windows) windows.emplace();
        appendUnseen(*windows, std::move(*more));
        compositorAnswered = true;
        break;
    }
    // Without a compositor's list, say what would give one.
    std::string missing;
    for (std::size_t i = 0; !compositorAnswered && missing.empty() && i < compositors_.size(); ++i)
        missing = compositors_[i].missing;
    tell(answered, missing);
    return windows;
}

void MergedWindowList::followDesktops() {
    if (following_) return;
    following_ = true;
    if (x11_) x11_->source->followDesktop();
    for (auto& compositor : compositors_) compositor.source->followDesktop();
}

void MergedWindowList::leaveDesktops() {
    if (x11_) x11_->source->leaveDesktop();
    for (auto& compositor : compositors_) compositor.source->leaveDesktop();
}

void MergedWindowList::tell(const std::vector<std::string_view>& answered, const std::string& missing) {
    std::string message = describe(answered, x11_ ? x11_->source->name() : std::string_view());
    if (!missing.empty()) message.append("; ").append(missing);
    if (message == lastMessage_) return;
    lastMessage_ = std::move(message);
    if (sourcesAnswering_) sourcesAnswering_(lastMessage_);
}

}  // namespace sonarel::windows
