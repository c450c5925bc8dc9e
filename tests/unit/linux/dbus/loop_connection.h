#pragma once

// The helper's side of a bus test: a BusConnection on an event loop, with
// what it told kept for the test's thread.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "linux/dbus/bus_connection.h"
#include "linux/windows/event_loop.h"
#include "linux/windows/loop_waits.h"

namespace sonarel::dbus {

class LoopConnection {
public:
    explicit LoopConnection(windows::EventLoop& loop) : loop_(loop) {}
    ~LoopConnection() {
        windows::onLoop(loop_, [&] {
            if (connection) connection->close();
            connection.reset();
        });
    }
    LoopConnection(const LoopConnection&) = delete;
    LoopConnection& operator=(const LoopConnection&) = delete;

    // Opens a connection to `address` on the loop; whether it opened.
    bool open(const std::string& address) {
        bool opened = false;
        windows::onLoop(loop_, [&] {
            BusConnection::Events events;
            events.ready = [this] {
                std::lock_guard lock(mutex_);
                name_ = connection->uniqueName();
            };
            events.closed = [this](BusConnection::Ending ending, const std::string& why) {
                std::lock_guard lock(mutex_);
                endings_.push_back({ending, why});
            };
            connection = BusConnection::open(loop_, address, std::move(events));
            opened = connection != nullptr;
        });
        return opened;
    }
    // Opens and waits until the bus has registered the connection.
    bool openReady(const std::string& address) {
        return open(address) && windows::eventually([&] { return !name().empty(); });
    }

    std::string name() {
        std::lock_guard lock(mutex_);
        return name_;
    }
    struct Ended {
        BusConnection::Ending ending;
        std::string why;
    };
    std::vector<Ended> endings() {
        std::lock_guard lock(mutex_);
        return endings_;
    }

    // Only on the loop's thread.
    std::shared_ptr<BusConnection> connection;

private:
    windows::EventLoop& loop_;
    std::mutex mutex_;
    std::string name_;
    std::vector<Ended> endings_;
};

// The socket path of a "unix:path=" address.
inline std::string socketOf(const std::string& address) {
    return address.substr(std::string("unix:path=").size());
}

}  // namespace sonarel::dbus
