#include "linux/windows/wayland/owner_inference.h"

#include <gtest/gtest.h>

#include <map>

#include "support/process_table_model.h"

namespace sonarel::wayland {
namespace {

using testing::ProcessTableModel;

// A desktop's processes: what each is known by, and its parent.
struct Process {
    pid_t pid;
    pid_t parent;
    const char* executable;  // nullptr: unreadable
    const char* command;     // nullptr: unreadable
    const char* appId;       // nullptr: none
};

class Desktop {
public:
    explicit Desktop(std::initializer_list<Process> processes) {
        for (const Process& p : processes) {
            table_.setParent(p.pid, p.parent);
            if (p.executable) table_.setPath(p.pid, p.executable);
            if (p.appId) table_.setAppId(p.pid, p.appId);
            if (p.command) commands_[p.pid] = p.command;
            pids_.push_back(p.pid);
        }
    }

    std::map<std::string, pid_t> owners(std::set<std::string> appIds,
                                        std::optional<std::chrono::steady_clock::time_point> deadline = {},
                                        std::map<std::string, std::vector<pid_t>>* contenders = nullptr) {
        return inferOwners(
            appIds, pids_, table_,
            [this](pid_t pid) -> std::optional<std::string> {
                auto found = commands_.find(pid);
                if (found == commands_.end()) return std::nullopt;
                return found->second;
            },
            deadline, contenders);
    }

private:
    ProcessTableModel table_;
    std::map<pid_t, std::string> commands_;
    std::vector<pid_t> pids_;
};

TEST(OwnerInference, AnApplicationIdMatchesAnyNameAProcessIsKnownBy) {
    Desktop desktop{
        {1, 0, "/usr/lib/systemd/systemd", "systemd", nullptr},
        {100, 1, "/usr/bin/foot", "foot", nullptr},
        {200, 1, "/app/lib/firefox/firefox", "firefox", "org.mozilla.firefox"},
        {300, 1, "/usr/lib/meet/meet-app", "MeetMain", nullptr},
        {400, 1, nullptr, "Telegram", nullptr},
        {500, 1, "/usr/bin/gnome-text-editor", "gnome-text-edit", "org.gnome.TextEditor"},
    };
    const auto owners = desktop.owners({"foot", "ORG.MOZILLA.FIREFOX", "meet-app", "telegram",
                                        "org.gnome.TextEditor", "org.example.Unknown"});
    const std::map<std::string, pid_t> expected = {
        {"foot", 100},                  // command name (and executable)
        {"ORG.MOZILLA.FIREFOX", 200},   // desktop application id, whatever the case
        {"meet-app", 300},              // executable file name
        {"telegram", 400},              // command name, case aside
        {"org.gnome.TextEditor", 500},  // desktop application id
    };
    EXPECT_EQ(owners, expected);
}

TEST(OwnerInference, OfSeveralMatchesInOneTreeTheTopmostAndOfUnrelatedOnesNone) {
    Desktop desktop{
        {1, 0, "/sbin/init", "init", nullptr},
        // A browser and its helpers, all with the browser's name, one of them
        // below a shell.
        {10, 1, "/usr/lib/chromium/chromium", "chromium", nullptr},
        {11, 10, "/usr/lib/chromium/chromium", "chromium", nullptr},
        {12, 11, "/usr/lib/chromium/chromium", "chromium", nullptr},
        {13, 10, "/bin/sh", "sh", nullptr},
        {14, 13, "/usr/lib/chromium/chromium", "chromium", nullptr},
        // A terminal run twice, and an editor whose second process has lost
        // its parent: either could own any of their windows.
        {20, 1, "/usr/bin/foot", "foot", nullptr},
        {21, 1, "/usr/bin/foot", "foot", nullptr},
        {30, 1, "/usr/bin/gedit", "gedit", nullptr},
        {31, 999, "/usr/bin/gedit", "gedit", nullptr},
    };
    const std::map<std::string, pid_t> expected = {{"chromium", 10}};
    std::map<std::string, std::vector<pid_t>> contenders;
    EXPECT_EQ(desktop.owners({"chromium", "foot", "gedit", "nothing"}, std::nullopt, &contenders), expected);
    // What keeps an id without an owner: the topmost process of each tree.
    const std::map<std::string, std::vector<pid_t>> rivals = {{"foot", {20, 21}}, {"gedit", {30, 31}}};
    EXPECT_EQ(contenders, rivals);
}

TEST(OwnerInference, NoApplicationIdsAskNothing) {
    Desktop desktop{{10, 1, "/usr/bin/foot", "foot", nullptr}};
    EXPECT_TRUE(desktop.owners({}).empty());
}

// Past its budget the scan gives no owner at all: a partial one could name
// a child as the topmost match.
TEST(OwnerInference, PastItsDeadlineNoOwnerIsNamed) {
    Desktop desktop{
        {1, 0, "/usr/lib/systemd/systemd", "systemd", nullptr},
        {100, 1, "/usr/bin/foot", "foot", nullptr},
    };
    EXPECT_EQ(desktop.owners({"foot"}, std::chrono::steady_clock::now() + std::chrono::hours(1)),
              (std::map<std::string, pid_t>{{"foot", 100}}));
    std::map<std::string, std::vector<pid_t>> contenders = {{"foot", {1, 2}}};
    EXPECT_TRUE(desktop.owners({"foot"}, std::chrono::steady_clock::now(), &contenders).empty());
    EXPECT_TRUE(contenders.empty());
}

}  // namespace
}  // namespace sonarel::wayland
