#include "linux/windows/gnome_shell/gnome_shell_source.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linux/dbus/private_bus.h"
#include "linux/windows/source_limits.h"

namespace sonarel::gnome_shell {
namespace {

using namespace std::chrono_literals;

// The extension's JSON for one window per title.
std::string windowsJson(const std::vector<std::string>& titles) {
    std::string json = "[";
    for (const auto& title : titles) {
        if (json.size() > 1) json += ",";
        json += R"({"pid":100,"title":")" + title +
                R"(","class":"org.example.Meet","appId":null,"type":"normal","client":"wayland"})";
    }
    return json + "]";
}

sd_bus* connectTo(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// A unicast Windows signal from `bus` to `destination`.
void sendPush(sd_bus* bus, const std::string& destination, const std::string& json) {
    sd_bus_message* push = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(bus, &push, extensionPath, extensionInterface, "Windows"), 0);
    ASSERT_GE(sd_bus_message_set_destination(push, destination.c_str()), 0);
    ASSERT_GE(sd_bus_message_append(push, "s", json.c_str()), 0);
    EXPECT_GE(sd_bus_send(bus, push, nullptr), 0);
    sd_bus_message_unref(push);
}

// GNOME Shell as the helper sees it: a connection on the test's bus that owns
// org.gnome.Shell and exports the extension's object (or none, or one that
// refuses every caller), served on a thread of its own until frozen. It
// pushes `windows` to each subscriber at once, and what push() is given.
class FakeShell {
public:
    enum class Extension { answers, refuses, absent };

    FakeShell(const std::string& address, std::string windows, Extension extension = Extension::answers)
        : windows_(std::move(windows)), extension_(extension) {
        bus_ = connectTo(address);
        if (!bus_) {
            ADD_FAILURE() << "the fake shell did not connect";
            return;
        }
        if (extension_ != Extension::absent) {
            EXPECT_GE(
                sd_bus_add_object_vtable(bus_, nullptr, extensionPath, extensionInterface, vtable, this), 0);
        }
        EXPECT_GE(sd_bus_request_name(bus_, shellName, 0), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeShell() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;

    void push(std::string json) {
        run([this, json = std::move(json)] {
            windows_ = json;
            std::lock_guard lock(mutex_);
            for (const auto& subscriber : subscribers_) sendPush(bus_, subscriber, json);
        });
    }
    // The extension enabled in a shell that ran without it, saying so to everyone.
    void enableExtension() {
        run([this] {
            extension_ = Extension::answers;
            EXPECT_GE(
                sd_bus_add_object_vtable(bus_, nullptr, extensionPath, extensionInterface, vtable, this), 0);
            EXPECT_GE(sd_bus_emit_signal(bus_, extensionPath, extensionInterface, "Enabled", "b", 1), 0);
        });
    }
    // Stops (or starts again) reading the bus, as a shell stopped by SIGSTOP.
    void freeze(bool frozen) { frozen_ = frozen; }

    int calls(const std::string& method) {
        std::lock_guard lock(mutex_);
        return method == "List" ? lists_ : method == "Subscribe" ? subscribes_ : unsubscribes_;
    }
    std::vector<std::string> subscribers() {
        std::lock_guard lock(mutex_);
        return subscribers_;
    }

private:
    static int answer(sd_bus_message* call, void* self, sd_bus_error*) {
        return static_cast<FakeShell*>(self)->onCall(call);
    }

    int onCall(sd_bus_message* call) {
        const std::string method = sd_bus_message_get_member(call);
        const std::string sender = sd_bus_message_get_sender(call);
        {
            std::lock_guard lock(mutex_);
            ++(method == "List" ? lists_ : method == "Subscribe" ? subscribes_ : unsubscribes_);
        }
        if (extension_ == Extension::refuses)
            return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_ACCESS_DENIED, "only the helper");
        if (method == "List") return sd_bus_reply_method_return(call, "s", windows_.c_str());
        const int replied = sd_bus_reply_method_return(call, "");
        std::lock_guard lock(mutex_);
        std::erase(subscribers_, sender);
        if (method == "Subscribe") {
            subscribers_.push_back(sender);
            sendPush(bus_, sender, windows_);
        }
        return replied;
    }

    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }

    void serve() {
        while (!stop_) {
            if (frozen_) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard lock(mutex_);
                jobs.swap(jobs_);
            }
            for (auto& job : jobs) job();
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            sd_bus_wait(bus_, 5'000);
        }
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("List", "", "s", &FakeShell::answer, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Subscribe", "", "", &FakeShell::answer, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Unsubscribe", "", "", &FakeShell::answer, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("Windows", "s", 0),
        SD_BUS_SIGNAL("Enabled", "b", 0),
        SD_BUS_VTABLE_END,
    };

    sd_bus* bus_ = nullptr;
    // Only on the shell's thread, once it runs.
    std::string windows_;
    Extension extension_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> frozen_{false};
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::string> subscribers_;
    int lists_ = 0;
    int subscribes_ = 0;
    int unsubscribes_ = 0;
    std::thread thread_;
};

template <typename Condition>
bool eventually(Condition holds) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::string> titles(const windows::Reading& reading) {
    std::vector<std::string> names;
    if (reading.windows) {
        for (const auto& entry : *reading.windows) names.push_back(entry.name.value_or("?"));
    }
    return names;
}
using Titles = std::vector<std::string>;

struct GnomeShellSourceTest : ::testing::Test {
    void SetUp() override {
        if (!bus.started()) GTEST_SKIP() << "dbus-daemon cannot be run here";
    }

    std::unique_ptr<GnomeShellSource> newSource() {
        return std::make_unique<GnomeShellSource>(bus.address(), loop);
    }
    windows::Reading listOnce(windows::WindowSource& source) {
        source.askForList();
        return source.read(std::chrono::steady_clock::now() + windows::sourceDeadline);
    }
    windows::Reading listFollowing(windows::WindowSource& source) {
        return source.read(std::chrono::steady_clock::now());
    }

    dbus::PrivateBus bus;
    std::shared_ptr<windows::EventLoop> loop = std::make_shared<windows::EventLoop>();
};

const std::string refusedText =
    "GNOME Shell's Sonarel extension windows@sonarel.org refuses this helper: it answers only the helper "
    "installed with it (README: \"Windows on GNOME and KDE Plasma\")";
const std::string absentText =
    "GNOME Shell runs without the Sonarel extension windows@sonarel.org (README: \"Windows on GNOME and KDE "
    "Plasma\")";

TEST_F(GnomeShellSourceTest, WhatAShellGivesAOneShotListingAndAFollowingOne) {
    struct Case {
        const char* what;
        std::optional<FakeShell::Extension> extension;  // nullopt: no shell
        Titles windows;
        std::string missing;
    };
    const Case cases[] = {
        {"the extension answers", FakeShell::Extension::answers, {"Weekly sync"}, ""},
        {"the extension refuses the helper", FakeShell::Extension::refuses, {}, refusedText},
        {"the shell runs without the extension", FakeShell::Extension::absent, {}, absentText},
        {"no shell", std::nullopt, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FakeShell> shell;
        if (c.extension) shell.emplace(bus.address(), windowsJson({"Weekly sync"}), *c.extension);

        auto once = newSource();
        const auto reading = listOnce(*once);
        EXPECT_EQ(titles(reading), c.windows);
        EXPECT_EQ(reading.windows.has_value(), !c.windows.empty());
        EXPECT_EQ(reading.missing, c.missing);
        EXPECT_TRUE(reading.notAnswering.empty());

        auto following = newSource();
        following->followDesktop();
        EXPECT_TRUE(eventually([&] {
            const auto live = listFollowing(*following);
            return titles(live) == c.windows && live.missing == c.missing;
        }));
        if (shell && c.extension != FakeShell::Extension::absent) {
            EXPECT_EQ(shell->calls("List"), 1) << "one List for the one-shot listing, none while following";
            EXPECT_EQ(shell->calls("Subscribe"), 1);
        }
    }
}

TEST_F(GnomeShellSourceTest, FollowsWhoeverOwnsTheShellsNameAndTakesPushesFromItAlone) {
    auto source = newSource();
    source->followDesktop();
    EXPECT_EQ(source->read(std::chrono::steady_clock::now() + windows::sourceDeadline).windows, std::nullopt)
        << "no shell yet";

    std::optional<FakeShell> shell;
    shell.emplace(bus.address(), windowsJson({"Weekly sync"}));
    EXPECT_TRUE(eventually([&] { return titles(listFollowing(*source)) == Titles{"Weekly sync"}; }))
        << "a shell that comes after the source";
    shell->push(windowsJson({"Weekly sync 00:01"}));
    EXPECT_TRUE(eventually([&] { return titles(listFollowing(*source)) == Titles{"Weekly sync 00:01"}; }));

    // Another connection sends the same signal to the source's connection.
    ASSERT_EQ(shell->subscribers().size(), 1u);
    sd_bus* forger = connectTo(bus.address());
    ASSERT_NE(forger, nullptr);
    sendPush(forger, shell->subscribers().front(), windowsJson({"Forged"}));
    sd_bus_flush_close_unref(forger);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(titles(listFollowing(*source)), Titles{"Weekly sync 00:01"})
        << "a push from another connection";

    shell.reset();
    EXPECT_TRUE(eventually([&] { return !listFollowing(*source).windows; })) << "the shell gone";
    shell.emplace(bus.address(), windowsJson({"Weekly sync again"}));
    EXPECT_TRUE(eventually([&] { return titles(listFollowing(*source)) == Titles{"Weekly sync again"}; }))
        << "the shell started again";
    EXPECT_EQ(shell->calls("List"), 0);
}

TEST_F(GnomeShellSourceTest, AnExtensionEnabledOnceTheShellRunsIsSubscribedToWhenItSaysSo) {
    FakeShell shell(bus.address(), windowsJson({"Weekly sync"}), FakeShell::Extension::absent);
    auto source = newSource();
    source->followDesktop();
    ASSERT_TRUE(eventually([&] { return listFollowing(*source).missing == absentText; }));
    shell.enableExtension();
    // No listing meanwhile: the extension's word alone brings the subscription.
    EXPECT_TRUE(eventually([&] { return shell.calls("Subscribe") == 1; }));
    EXPECT_TRUE(eventually([&] { return titles(listFollowing(*source)) == Titles{"Weekly sync"}; }));
}

TEST_F(GnomeShellSourceTest, AFrozenShellIsSaidNotToAnswerWhileItsLastListStandsUntilItAnswers) {
    FakeShell shell(bus.address(), windowsJson({"Weekly sync"}));
    auto source = newSource();
    source->followDesktop();
    ASSERT_TRUE(eventually([&] { return titles(listFollowing(*source)) == Titles{"Weekly sync"}; }));

    shell.freeze(true);
    // Listings go on as the helper's reports do; one asks whether the shell
    // still answers, and later ones find it has not.
    EXPECT_TRUE(eventually([&] {
        const auto reading = listFollowing(*source);
        return !reading.notAnswering.empty() && titles(reading) == Titles{"Weekly sync"};
    }));
    shell.freeze(false);
    EXPECT_TRUE(eventually([&] {
        const auto reading = listFollowing(*source);
        return reading.notAnswering.empty() && titles(reading) == Titles{"Weekly sync"};
    }));
    EXPECT_EQ(shell.calls("List"), 0) << "a listing never calls into the shell";
    EXPECT_EQ(shell.calls("Subscribe"), 1);
}

TEST_F(GnomeShellSourceTest, APushOverTheBoundsGivesNoListAndEndsTheSubscriptionForAWhile) {
    FakeShell shell(bus.address(), windowsJson({"Weekly sync"}));
    auto source = newSource();
    source->followDesktop();
    ASSERT_TRUE(eventually([&] { return titles(listFollowing(*source)) == Titles{"Weekly sync"}; }));

    shell.push(windowsJson(Titles(windows::maxWindowsPerSource + 1, "Flood")));
    EXPECT_TRUE(eventually([&] {
        const auto reading = listFollowing(*source);
        return !reading.overLimit.empty() && !reading.windows;
    }));
    EXPECT_TRUE(eventually([&] { return shell.calls("Unsubscribe") == 1; }));
    shell.push(windowsJson({"Weekly sync 00:01"}));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(listFollowing(*source).overLimit.empty()) << "nothing taken before the retry delay";
    EXPECT_EQ(shell.calls("Subscribe"), 1);
}

TEST_F(GnomeShellSourceTest, LeavingUnsubscribesAndAFrozenShellHoldsItUpNoLongerThanTheDeadline) {
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "answering");
        FakeShell shell(bus.address(), windowsJson({"Weekly sync"}));
        auto source = newSource();
        source->followDesktop();
        ASSERT_TRUE(eventually([&] { return titles(listFollowing(*source)) == Titles{"Weekly sync"}; }));
        shell.freeze(frozen);
        const auto start = std::chrono::steady_clock::now();
        source->leaveDesktop();
        EXPECT_LE(std::chrono::steady_clock::now() - start, windows::sourceDeadline + 100ms);
        shell.freeze(false);
        EXPECT_TRUE(
            eventually([&] { return shell.calls("Unsubscribe") == 1 && shell.subscribers().empty(); }));
    }
}

}  // namespace
}  // namespace sonarel::gnome_shell
