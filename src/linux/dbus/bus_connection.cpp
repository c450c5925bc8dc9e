#include "linux/dbus/bus_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "linux/dbus/bus_address.h"

namespace sonarel::dbus {

namespace {

using windows::EventLoop;

// Bytes relayed from the bus's socket on one turn of the loop.
constexpr std::size_t relayPerTurn = 64 * 1024;

std::uint64_t microseconds(std::chrono::milliseconds duration) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

// What a slot calls: the connection, so that nothing runs once it closed.
template <typename Callback>
struct Handler {
    const bool* closed;
    Callback callback;
};

template <typename Callback>
void destroyHandler(void* handler) {
    delete static_cast<Handler<Callback>*>(handler);
}

using ReplyCallback = std::function<void(const Reply&)>;
using MessageCallback = std::function<void(sd_bus_message*)>;

int onReply(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* handler = static_cast<Handler<ReplyCallback>*>(userdata);
    if (*handler->closed) return 0;
    Reply reply;
    if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
        reply.errorName = error->name ? error->name : "";
        reply.errorMessage = error->message ? error->message : "";
    } else {
        reply.message = message;
    }
    handler->callback(reply);
    return 0;
}

int onMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* handler = static_cast<Handler<MessageCallback>*>(userdata);
    if (!*handler->closed) handler->callback(message);
    return 0;
}

template <typename Callback>
Slot ownedSlot(sd_bus_slot* slot) {
    sd_bus_slot_set_destroy_callback(slot, destroyHandler<Callback>);
    return Slot(slot);
}

}  // namespace

std::shared_ptr<BusConnection> BusConnection::open(EventLoop& loop, const std::string& address,
                                                   Events events) {
    posix::OwnedFd wire = connectToBus(address);
    if (!wire) return nullptr;
    auto connection = std::make_shared<BusConnection>(loop, std::move(events));
    if (!connection->start(std::move(wire))) {
        connection->close();
        return nullptr;
    }
    return connection;
}

BusConnection::BusConnection(EventLoop& loop, Events events) : loop_(loop), events_(std::move(events)) {}

BusConnection::~BusConnection() {
    // The loop may have stopped: only the descriptors are closed here, which
    // also takes them out of its epoll set.
    closed_ = true;
    if (bus_) sd_bus_close_unref(bus_);
}

bool BusConnection::start(posix::OwnedFd wire) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return false;
    posix::OwnedFd input(pair[0]);
    relay_ = posix::OwnedFd(pair[1]);
    if (sd_bus_new(&bus_) < 0) {
        bus_ = nullptr;
        return false;
    }
    // sd-bus reads what the framer passes and writes to the bus's socket.
    if (sd_bus_set_fd(bus_, input.get(), wire.get()) < 0) return false;
    busInput_ = input.release();
    wire_ = wire.release();
    // Trusted: sd-bus would otherwise look a caller's credentials up, with a
    // call it waits for, before running a method of ours not marked
    // unprivileged. Every method of ours checks its caller itself.
    if (sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_negotiate_fds(bus_, 0) < 0 ||
        sd_bus_set_trusted(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
        return false;
    wireEvents_ = EventLoop::readable;
    if (!loop_.watch(busInput_, [this] { drain(); }) ||
        !loop_.watch(
            wire_, [this] { onWire(); }, wireEvents_) ||
        !loop_.watch(
            relay_.get(), [this] { onRelayWritable(); }, 0)) {
        return false;
    }
    registrationTimer_ = loop_.after(windows::busCallTimeout, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->registrationTimer_.reset();
        if (!self->ready_) {
            self->end(Ending::lost, "no answer from the bus within " +
                                        std::to_string(windows::busCallTimeout.count()) + " ms");
        }
    });
    afterWork();
    return true;
}

Message BusConnection::methodCall(const char* destination, const char* path, const char* interface,
                                  const char* member) {
    if (!bus_) return nullptr;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_, &raw, destination, path, interface, member) < 0) return nullptr;
    Message request(raw);
    if (sd_bus_message_set_auto_start(raw, 0) < 0) return nullptr;
    return request;
}

Slot BusConnection::call(Message request, std::function<void(const Reply&)> onReplied,
                         std::chrono::milliseconds timeout) {
    if (!bus_ || closed_ || !request) return nullptr;
    auto* handler = new Handler<ReplyCallback>{&closed_, std::move(onReplied)};
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_async(bus_, &slot, request.get(), onReply, handler, microseconds(timeout)) < 0) {
        delete handler;
        return nullptr;
    }
    afterWork();
    return ownedSlot<ReplyCallback>(slot);
}

Slot BusConnection::ping(const std::string& peer, std::function<void(bool answered)> done,
                         std::chrono::milliseconds timeout) {
    return call(
        methodCall(peer.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping"),
        [done = std::move(done)](const Reply& reply) { done(reply.ok()); }, timeout);
}

Slot BusConnection::addMatch(const std::string& rule, std::function<void(sd_bus_message*)> onMatched) {
    if (!bus_ || closed_) return nullptr;
    auto* handler = new Handler<MessageCallback>{&closed_, std::move(onMatched)};
    sd_bus_slot* slot = nullptr;
    // Without an install callback, a bus that refuses the match closes the
    // connection, which is then opened again like any lost one.
    if (sd_bus_add_match_async(bus_, &slot, rule.c_str(), onMessage, nullptr, handler) < 0) {
        delete handler;
        return nullptr;
    }
    afterWork();
    return ownedSlot<MessageCallback>(slot);
}

void BusConnection::drain() {
    if (closed_) return;
    auto keep = shared_from_this();
    const auto until = EventLoop::Clock::now() + windows::busDrainBudget;
    for (;;) {
        ++processing_;
        const int processed = sd_bus_process(bus_, nullptr);
        --processing_;
        if (closed_) {
            closeNow();  // close() from a callback
            return;
        }
        if (processed < 0) {
            end(Ending::lost, std::string("bus connection failed: ") + std::strerror(-processed));
            return;
        }
        if (!ready_ && sd_bus_is_ready(bus_) > 0) {
            const char* name = nullptr;
            if (sd_bus_get_unique_name(bus_, &name) < 0 || !name) {
                end(Ending::lost, "the bus gave no name");
                return;
            }
            uniqueName_ = name;
            ready_ = true;
            if (registrationTimer_) loop_.cancel(*registrationTimer_);
            registrationTimer_.reset();
            if (events_.ready) events_.ready();
            if (closed_) {
                closeNow();
                return;
            }
        }
        if (processed == 0) break;
        if (EventLoop::Clock::now() >= until) {
            // The rest at the next turn, after the other sources have had theirs.
            if (!drainPosted_) {
                drainPosted_ = true;
                loop_.post([weak = weak_from_this()] {
                    if (auto self = weak.lock()) {
                        self->drainPosted_ = false;
                        self->drain();
                    }
                });
            }
            break;
        }
    }
    if (sd_bus_is_open(bus_) <= 0) {
        end(Ending::lost, "the bus closed the connection");
        return;
    }
    afterWork();
}

void BusConnection::onWire() {
    if (closed_) return;
    auto keep = shared_from_this();
    // Writable: sd-bus has output queued for the bus.
    if (wireEvents_ & EventLoop::writable) {
        drain();
        if (closed_) return;
    }
    relayIn();
    if (!closed_) afterWork();
}

void BusConnection::onRelayWritable() {
    if (closed_) return;
    auto keep = shared_from_this();
    if (!passOn()) return;
    relayIn();
    if (!closed_) afterWork();
}

void BusConnection::relayIn() {
    char chunk[16384];
    std::size_t taken = 0;
    while (held_.empty() && !wireEnded_ && taken < relayPerTurn) {
        const ssize_t count = ::recv(wire_, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (count > 0) {
            taken += static_cast<std::size_t>(count);
            const auto verdict =
                framer_.take(std::string_view(chunk, static_cast<std::size_t>(count)), held_);
            if (verdict != BusStreamFramer::Verdict::open) {
                end(verdict == BusStreamFramer::Verdict::overBound ? Ending::overBound : Ending::lost,
                    framer_.why());
                return;
            }
            if (!passOn()) return;
        } else if (count == 0) {
            // Once sd-bus has read all that came before, it sees the end too.
            wireEnded_ = true;
            loop_.unwatch(wire_);
        } else if (errno != EINTR) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            end(Ending::lost, std::string("bus connection failed: ") + std::strerror(errno));
            return;
        }
    }
    if (wireEnded_ && held_.empty()) ::shutdown(relay_.get(), SHUT_WR);
}

bool BusConnection::passOn() {
    while (!held_.empty()) {
        const ssize_t sent = ::send(relay_.get(), held_.data(), held_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            held_.erase(0, static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;  // sd-bus has its input full: the rest once it has read some
        } else {
            end(Ending::lost, "bus connection failed");
            return false;
        }
    }
    return true;
}

void BusConnection::afterWork() {
    if (closed_ || !bus_) return;
    watchWire();
    armTimeout();
}

void BusConnection::watchWire() {
    loop_.changeEvents(relay_.get(), held_.empty() ? 0 : EventLoop::writable);
    if (wireEnded_) return;
    std::uint32_t events = held_.empty() ? EventLoop::readable : 0;
    const int wanted = sd_bus_get_events(bus_);
    if (wanted > 0 && (wanted & POLLOUT)) events |= EventLoop::writable;
    if (events != wireEvents_ && loop_.changeEvents(wire_, events)) wireEvents_ = events;
}

void BusConnection::armTimeout() {
    std::uint64_t at = 0;
    if (sd_bus_get_timeout(bus_, &at) < 0 || at == UINT64_MAX) {
        if (timeoutTimer_) loop_.cancel(*timeoutTimer_);
        timeoutTimer_.reset();
        return;
    }
    if (timeoutTimer_ && at == timeoutAt_) return;
    if (timeoutTimer_) loop_.cancel(*timeoutTimer_);
    timeoutAt_ = at;
    const std::uint64_t now = monotonicMicroseconds();
    const auto delay = std::chrono::milliseconds(at > now ? (at - now + 999) / 1000 : 0);
    timeoutTimer_ = loop_.after(delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->timeoutTimer_.reset();
            self->drain();
        }
    });
}

void BusConnection::close() {
    userClosed_ = true;
    closed_ = true;
    if (processing_ == 0) closeNow();
}

void BusConnection::end(Ending ending, std::string why) {
    if (closed_) return;
    closed_ = true;
    if (processing_ == 0) closeNow();
    loop_.post([self = shared_from_this(), ending, why = std::move(why)] {
        if (!self->userClosed_ && self->events_.closed) self->events_.closed(ending, why);
    });
}

void BusConnection::closeNow() {
    if (!bus_) return;
    for (int fd : {busInput_, wire_}) loop_.unwatch(fd);
    loop_.unwatch(relay_.get());
    for (auto* timer : {&timeoutTimer_, &registrationTimer_}) {
        if (*timer) loop_.cancel(**timer);
        timer->reset();
    }
    // Closes both of its descriptors; queued output is dropped.
    sd_bus_close_unref(bus_);
    bus_ = nullptr;
    busInput_ = wire_ = -1;
    relay_ = {};
    held_.clear();
    ready_ = false;
}

}  // namespace sonarel::dbus
