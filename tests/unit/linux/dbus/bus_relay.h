/*
 * Accepts one client on a socket beside the bus's, connects to the bus for it and copies bytes
 * both ways on a thread of its own. What the bus sends goes straight through; what the client
 * sends after authenticating is cut into whole messages, each searched for the chosen words before
 * it goes on. The test's thread works through the state under mutex_: it calls holdAt(), waits in
 * waitHeld(), acts on the bus, then calls release(). Traffic is kept as raw bytes for
 * clientMessagesWith() and waitBusSent() to search.
 */
#pragma once

// A relay between one client and a test's bus, so that a test can stop the
// client's messages at a chosen one and see what the bus sent back.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linux/dbus/bus_stream_framer.h"
#include "posix/local_socket.h"

namespace sonarel::dbus {

class BusRelay {
public:
    // `busSocket`: the bus's socket path.
    explicit BusRelay(const std::string& busSocket) : busSocket_(busSocket) {
        path_ = std::filesystem::path(busSocket).parent_path() / "relay";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 1) != 0) {
            return;
        }
        // Started only once the socket listens, so a client may connect before run() gets to
        // accept it.
        thread_ = std::thread([this] { run(); });
    }
    ~BusRelay() {
        stopping_ = true;
        release();
        // Joined before the listener is closed, since run() may still be polling it. There is no
        // thread to join when bind or listen failed.
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        std::filesystem::remove(path_);
    }
    BusRelay(const BusRelay&) = delete;
    BusRelay& operator=(const BusRelay&) = delete;

    std::string address() const { return "unix:path=" + path_; }

    // Stops the client's stream before the `nth` of its messages that holds
    // one of `words`, until release().
    void holdAt(std::vector<std::string> words, int nth) {
        std::lock_guard lock(mutex_);
        holdWords_ = std::move(words);
        // Counted down from here, so only messages looked at after this call count. With AddMatch
        // and GetNameOwner as words and 2 as nth, AddMatch takes it to 1 and passes, and
        // GetNameOwner takes it to 0 and is held.
        holdNth_ = nth;
    }
    bool waitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return holding_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        // The held message is still first in the client's buffer; without words to match, it
        // passes on the next look.
        holdWords_.clear();
        holding_ = false;
    }

    // The client's messages passed on so far that hold `word`.
    int clientMessagesWith(const std::string& word) {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& message : passed_) count += message.find(word) != std::string::npos;
        return count;
    }
    // Waits until the bus has sent the client `word`.
    bool waitBusSent(const std::string& word) {
        std::unique_lock lock(mutex_);
        // fromBus_ is never cleared and is searched whole: a word sent before the call counts, and
        // so does one split between two reads.
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return fromBus_.find(word) != std::string::npos; });
    }

private:
    void run() {
        pollfd accepting{listener_, POLLIN, 0};
        while (!stopping_ && ::poll(&accepting, 1, 20) <= 0) {
        }
        if (stopping_) return;
        posix::OwnedFd client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        posix::OwnedFd bus =
            posix::connectLocalSocket(busSocket_, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        std::string fromClient;
        bool authenticated = false;
        char chunk[65536];
        while (!stopping_ && client && bus) {
            // The short timeout lets the loop notice release() and stopping_ even when both
            // sockets are silent.
            pollfd fds[2] = {{client.get(), POLLIN, 0}, {bus.get(), POLLIN, 0}};
            ::poll(fds, 2, 10);
            if (fds[1].revents) {
                const ssize_t count = ::recv(bus.get(), chunk, sizeof(chunk), MSG_DONTWAIT);
                if (count == 0) return;
                if (count > 0) {
                    // Sent on before it is recorded, so when waitBusSent() finds a word, its bytes
                    // have already been handed to the client's socket.
                    sendAll(client.get(), std::string_view(chunk, static_cast<std::size_t>(count)));
                    std::lock_guard lock(mutex_);
                    fromBus_.append(chunk, static_cast<std::size_t>(count));
                    changed_.notify_all();
                }
            }
            if (fds[0].revents) {
                const ssize_t count = ::recv(client.get(), chunk, sizeof(chunk), MSG_DONTWAIT);
                if (count == 0) return;
                if (count > 0) fromClient.append(chunk, static_cast<std::size_t>(count));
            }
            if (!authenticated) {
                // Nothing reaches the bus until BEGIN is in, so the client must send it without
                // waiting for the bus's answers. The 7 below is the length of BEGIN with its line
                // end.
                const auto begin = fromClient.find("BEGIN\r\n");
                if (begin == std::string::npos) continue;
                sendAll(bus.get(), std::string_view(fromClient).substr(0, begin + 7));
                fromClient.erase(0, begin + 7);
                authenticated = true;
            }
            passMessages(fromClient, bus.get());
        }
    }

    void passMessages(std::string& fromClient, int bus) {
        for (;;) {
            const auto size = declaredMessageSize(fromClient);
            // An incomplete message stays in the buffer until more bytes arrive.
            if (!size || fromClient.size() < *size) return;
            const std::string message = fromClient.substr(0, *size);
            {
                std::lock_guard lock(mutex_);
                if (holding_) return;
                bool named = false;
                for (const auto& word : holdWords_) named = named || message.find(word) != std::string::npos;
                // A message counts once, however many of the words it holds.
                if (named && --holdNth_ == 0) {
                    holding_ = true;
                    changed_.notify_all();
                    return;
                }
                passed_.push_back(message);
            }
            // Sent outside the lock, so a full socket does not block the test's calls.
            sendAll(bus, message);
            fromClient.erase(0, *size);
        }
    }

    static void sendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would
            // end the test process.
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    std::string busSocket_;
    std::string path_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // Guards the fields below, which the relay's thread and the test's thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> holdWords_;
    int holdNth_ = 0;
    bool holding_ = false;
    std::vector<std::string> passed_;
    std::string fromBus_;
};

}  // namespace sonarel::dbus
