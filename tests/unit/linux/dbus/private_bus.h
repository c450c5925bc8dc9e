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

}  // namespace sonarel::dbus
