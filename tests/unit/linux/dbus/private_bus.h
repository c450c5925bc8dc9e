#pragma once

// A message bus of the test's own, and the check that a desktop's window
// source does not ask a bus on which its desktop is not running.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "linux/dbus/session_bus.h"
#include "linux/windows/plain_source.h"

namespace sonarel::dbus {

// A dbus-daemon on a socket in a fresh folder; started() is false where
// dbus-daemon cannot be run.
class PrivateBus {
public:
    PrivateBus() {
        char folder[] = "/tmp/sonarel-private-bus-XXXXXX";
        if (!::mkdtemp(folder)) return;
        folder_ = folder;
        const std::string socket = folder_ + "/bus";
        const std::string addressOption = "--address=unix:path=" + socket;
        char* const argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                              const_cast<char*>("--nofork"), const_cast<char*>(addressOption.c_str()),
                              nullptr};
        // Its complaints (an fd limit it may not raise) are not the test's.
        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init(&quiet);
        ::posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&daemon_, "dbus-daemon", &quiet, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) {
            daemon_ = -1;
            return;
        }
        struct stat status {};
        for (int i = 0; i < 500 && ::stat(socket.c_str(), &status) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (S_ISSOCK(status.st_mode)) address_ = "unix:path=" + socket;
    }
    ~PrivateBus() {
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    std::string folder_;
    std::string address_;
    pid_t daemon_ = -1;
};

// `source` lists the windows of the desktop that owns `name` on `bus`. With
// no owner, a listing makes the source plainly absent until the name gets
// one; once the owner has gone again, a listing makes it absent again.
inline void expectAskedAgainOnlyOnceTheNameHasAnOwner(windows::PlainSource& source, const PrivateBus& bus,
                                                      const char* name) {
    const auto eventually = [](auto done) {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             std::chrono::steady_clock::now() < until;) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    EXPECT_FALSE(source.plainlyAbsent()) << "a bus is there, not yet asked";
    EXPECT_EQ(source.listWindows(), std::nullopt);
    // The bus's own word to a new connection (NameAcquired) may come in after
    // the first listing read to the end; the listing after that is the last.
    EXPECT_TRUE(eventually([&] {
        source.listWindows();
        return source.plainlyAbsent();
    })) << "the bus said the name has no owner";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(source.plainlyAbsent()) << "nothing has come in since";

    Bus desktop = connect(bus.address());
    ASSERT_NE(desktop, nullptr);
    ASSERT_GE(sd_bus_request_name(desktop.get(), name, 0), 0);
    EXPECT_TRUE(eventually([&] { return !source.plainlyAbsent(); })) << "the name's new owner is seen";
    source.listWindows();  // the owner does not answer: no list
    EXPECT_FALSE(source.plainlyAbsent()) << "the name has an owner";

    desktop.reset();
    EXPECT_TRUE(eventually([&] {
        source.listWindows();
        return source.plainlyAbsent();
    })) << "the owner has gone";
}

}  // namespace sonarel::dbus
