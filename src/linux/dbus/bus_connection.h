#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "linux/dbus/bus_handles.h"
#include "linux/dbus/bus_stream_framer.h"
#include "linux/windows/event_loop.h"
#include "linux/windows/source_limits.h"
#include "posix/owned_fd.h"

namespace sonarel::dbus {

// What a call got back: the reply, or the error the peer gave, or the one
// sd-bus gave when no reply came in time or the connection closed.
struct Reply {
    sd_bus_message* message = nullptr;  // the reply, for the handler's run only; nullptr on an error
    std::string errorName;
    std::string errorMessage;
    bool ok() const { return message != nullptr; }
};

// One connection to a message bus, all of its work done on the shared event
// loop: connected without waiting, authenticated and registered (Hello)
// there, every call asynchronous with a timeout. It negotiates no file
// descriptors, so a peer cannot make the helper hold any. Its input passes
// a framer of its own before sd-bus sees it (sd-bus reads each message
// whole, up to 128 MiB, before anyone can look at it): a message that
// declares more than maxBusMessageBytes drops the connection before its body
// is read. On each turn of the loop it handles messages for at most
// busDrainBudget, then lets the other sources have their turn. It keeps no
// timer while nothing is asked of the bus.
//
// sd-bus runs exported methods without looking up their callers'
// credentials (that lookup would wait on the bus): a method checks its
// caller itself.
//
// Everything is called on the loop's thread; the callbacks run there too,
// from within the connection's processing. They may call anything on the
// connection, close() included. close() it on the loop's thread before
// letting it go while the loop runs; once the loop has stopped, letting it
// go closes it.
class BusConnection : public std::enable_shared_from_this<BusConnection> {
public:
    enum class Ending { lost, overBound };

    struct Events {
        // Registered with the bus: uniqueName() is known and calls are answered.
        std::function<void()> ready;
        // The connection closed by itself (the bus went away, a message broke a
        // bound, no registration within busCallTimeout), posted to the loop
        // after it closed; never after close().
        std::function<void(Ending ending, const std::string& why)> closed;
    };

    // A connection to the bus at `address` (its local sockets, tried in
    // order); nullptr when none accepts at once.
    static std::shared_ptr<BusConnection> open(windows::EventLoop& loop, const std::string& address,
                                               Events events);

    BusConnection(windows::EventLoop& loop, Events events);  // use open()
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    bool ready() const { return ready_; }
    bool isOpen() const { return bus_ != nullptr; }
    // The connection's own name on the bus, once ready.
    const std::string& uniqueName() const { return uniqueName_; }
    // For building messages and exporting objects; never for waiting on.
    sd_bus* bus() const { return bus_; }

    // A method call to `destination` that never starts a service; nullptr
    // when sd-bus refuses one.
    Message methodCall(const char* destination, const char* path, const char* interface, const char* member);

    // Sends `request`; `onReply` runs with its reply, or with an error when
    // none came within `timeout` or the connection closed by itself. Letting
    // the slot go forgets the call. nullptr (and no callback) when the call
    // could not be sent.
    Slot call(Message request, std::function<void(const Reply&)> onReply,
              std::chrono::milliseconds timeout = windows::busCallTimeout);

    // Whether `peer` (a unique name) still answers: its bus library answers
    // org.freedesktop.DBus.Peer.Ping, whatever the rest of it is doing.
    // `done(false)` when it did not within `timeout`, or is gone.
    Slot ping(const std::string& peer, std::function<void(bool answered)> done,
              std::chrono::milliseconds timeout = windows::busCallTimeout);

    // Calls `onMessage` for each message that matches `rule`, from now on;
    // the bus is asked to route such messages here without waiting, in
    // order with the calls sent after. nullptr when sd-bus refuses.
    Slot addMatch(const std::string& rule, std::function<void(sd_bus_message*)> onMessage);

    // Closes at once, without flushing: a stuck bus must not hold the helper
    // up. Nothing is called back after it.
    void close();

private:
    bool start(posix::OwnedFd wire);
    void drain();
    void onWire();
    void onRelayWritable();
    void relayIn();
    bool passOn();
    void afterWork();
    void watchWire();
    void armTimeout();
    void end(Ending ending, std::string why);
    void closeNow();

    windows::EventLoop& loop_;
    Events events_;
    sd_bus* bus_ = nullptr;
    int wire_ = -1;         // the bus's socket: sd-bus writes to it, the framer reads it
    int busInput_ = -1;     // sd-bus reads its input here, from the framer
    posix::OwnedFd relay_;  // the framer's end of that socket pair
    BusStreamFramer framer_{windows::maxBusMessageBytes};
    std::string held_;  // framed bytes sd-bus's input has no room for yet
    bool wireEnded_ = false;
    std::uint32_t wireEvents_ = 0;
    bool ready_ = false;
    bool closed_ = false;      // by close() or by itself: nothing more is called back
    bool userClosed_ = false;  // by close(): not even `closed`
    int processing_ = 0;       // depth of sd_bus_process on the stack
    bool drainPosted_ = false;
    std::string uniqueName_;
    std::optional<windows::EventLoop::TimerId> timeoutTimer_;
    std::uint64_t timeoutAt_ = 0;  // sd-bus's next timeout (µs, CLOCK_MONOTONIC), when armed
    std::optional<windows::EventLoop::TimerId> registrationTimer_;
};

}  // namespace sonarel::dbus
