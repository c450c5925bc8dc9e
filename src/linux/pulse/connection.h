#pragma once

#include <pulse/def.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "linux/pulse/owner_checks.h"
#include "linux/pulse/state.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_defer_event;
struct pa_time_event;
struct pa_mainloop_api;
struct pa_source_info;
struct pa_sink_info;
struct pa_source_output_info;
struct pa_client_info;
struct pa_server_info;
struct pa_operation;

namespace sonarel::pulse {

// A client of the sound server on libpulse's threaded main loop that follows
// the server's sources, sinks, source outputs, clients and default source.
// It reads everything once per connection, then keeps up from subscription
// events (one info request per new or changed object, none per removal), and
// hands the whole state to `publish` whenever a burst of events has been
// absorbed. Losing the server publishes the empty state; it then connects
// again every `retryDelay` on its own. It never starts a server.
//
// Losing a server it had, and having one again after that (or after there was
// none at first), are each said once through `reports.connection`; a
// recording left without a pid, once through `reports.recordings`.
//
// The pids that clients report for themselves are checked on the way
// (PulseOwnerChecks, on the evidence `openEvidence` gives, by default this
// machine's socket diagnostics and /proc) before the state is handed out. A check that could not read /proc
// is tried again every `retryDelay` until it decides.
//
// `publish` and the reports run on the main loop's thread, never on two threads
// at once.
class PulseConnection {
public:
    using Publish = std::function<void(const PulseState&)>;
    using Report = std::function<void(std::string_view message)>;
    struct Reports {
        Report connection;  // the server's state: each message supersedes the last
        Report recordings;  // one message per recording
    };

    explicit PulseConnection(Publish publish, Reports reports = {},
                             std::chrono::milliseconds retryDelay = std::chrono::milliseconds(500),
                             OpenEvidence openEvidence = evidenceOnThisMachine());
    ~PulseConnection();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Waits until the first connection attempt has either published a
    // complete state or failed, but no longer than `limit`.
    void waitForFirstAttempt(std::chrono::milliseconds limit);

private:
    // All below run on the main loop's thread, or with its lock held.
    void connect();
    void scheduleReconnect();
    void publishChecked();
    void scheduleRecheck();
    void lose();
    void request(pa_operation* operation);
    void finishRequest();
    void markChanged();
    void firstAttemptDone();
    bool current(pa_context* context) const { return context == context_ && ready_; }

    static void onState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                               void* self);
    static void onSource(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onSourceOutput(pa_context* context, const pa_source_output_info* info, int eol, void* self);
    static void onClient(pa_context* context, const pa_client_info* info, int eol, void* self);
    static void onServer(pa_context* context, const pa_server_info* info, void* self);
    static void onSettled(pa_mainloop_api* api, pa_defer_event* event, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void onRecheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    Publish publish_;
    Report report_;
    std::chrono::milliseconds retryDelay_;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    pa_context* context_ = nullptr;
    pa_defer_event* settled_ = nullptr;  // enabled when the state has settled after changes
    pa_time_event* retry_ = nullptr;
    pa_time_event* recheck_ = nullptr;  // armed while an owner check could not read /proc

    bool ready_ = false;         // the context is connected and subscribed
    bool complete_ = false;      // the first full read of this connection has ended
    bool changed_ = false;       // the state differs from what was last published
    bool publishedAny_ = false;  // something non-empty went out since the last loss
    int pending_ = 0;            // info requests not yet answered
    bool away_ = false;          // no server since a loss, or since a first attempt that failed
    bool hadServer_ = false;     // some connection of this run has been complete
    std::string serverName_;     // as the server calls itself, with its version
    PulseState state_;
    PulseOwnerChecks owners_;

    std::mutex attemptMutex_;
    std::condition_variable attemptDone_;
    bool firstAttemptDone_ = false;
};

}  // namespace sonarel::pulse
