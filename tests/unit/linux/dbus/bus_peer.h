#pragma once

// Other clients of a test's bus, used from the test's own thread: a desktop
// taking its name, a peer sending the helper's connection something.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace sonarel::dbus {

class PeerConnection {
public:
    explicit PeerConnection(const std::string& address, bool withDescriptors = false) {
        if (sd_bus_new(&bus_) < 0) return;
        if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
            sd_bus_negotiate_fds(bus_, withDescriptors) < 0 || sd_bus_start(bus_) < 0) {
            return;
        }
        const char* name = nullptr;
        // Waits for the bus's answer to Hello.
        if (sd_bus_get_unique_name(bus_, &name) >= 0 && name) name_ = name;
    }
    ~PeerConnection() {
        stopServing();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    bool connected() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    sd_bus* get() const { return bus_; }

    bool takeName(const char* wellKnown) { return sd_bus_request_name(bus_, wellKnown, 0) >= 0; }
    bool releaseName(const char* wellKnown) { return sd_bus_release_name(bus_, wellKnown) >= 0; }

    // Answers what comes in (Peer.Ping, as every bus library does) on a
    // thread of its own, until stopServing(); `eachTurn` runs there between
    // reads, for what the peer sends of its own accord.
    void serve(std::function<void()> eachTurn = nullptr) {
        serving_ = true;
        server_ = std::thread([this, eachTurn = std::move(eachTurn)] {
            while (serving_) {
                if (eachTurn) eachTurn();
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 20'000);
            }
        });
    }
    void stopServing() {
        serving_ = false;
        if (server_.joinable()) server_.join();
    }

    // A signal sent to `destination` alone, of `size` bytes of text.
    bool sendSignal(const std::string& destination, std::size_t size = 8) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_signal(bus_, &raw, "/org/example/Peer", "org.example.Peer", "Said") < 0)
            return false;
        const std::string text(size, 'x');
        const bool built = sd_bus_message_set_destination(raw, destination.c_str()) >= 0 &&
                           sd_bus_message_append(raw, "s", text.c_str()) >= 0;
        const bool sent = built && sd_bus_send(bus_, raw, nullptr) >= 0;
        sd_bus_message_unref(raw);
        return sent;
    }

    // One round trip to the bus: it has handled everything sent before.
    bool roundTrip() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int done = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetId", &error, &reply, "");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return done >= 0;
    }

private:
    sd_bus* bus_ = nullptr;
    std::string name_;
    std::atomic<bool> serving_{false};
    std::thread server_;
};

}  // namespace sonarel::dbus
