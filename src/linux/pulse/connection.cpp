#include "linux/pulse/connection.h"

#include <pulse/pulseaudio.h>

namespace sonarel::pulse {
namespace {

PulseProps keptProps(const pa_proplist* list) {
    PulseProps props;
    if (!list) return props;
    for (const char* key : pulse_keys::all) {
        if (const char* value = pa_proplist_gets(list, key)) props.emplace(key, value);
    }
    return props;
}

PulseConnection* self(void* userdata) { return static_cast<PulseConnection*>(userdata); }

}  // namespace

PulseConnection::PulseConnection(Publish publish, Reports reports, std::chrono::milliseconds retryDelay,
                                 OpenEvidence openEvidence)
    : publish_(std::move(publish)),
      report_(std::move(reports.connection)),
      retryDelay_(retryDelay),
      owners_(std::move(openEvidence), std::move(reports.recordings)) {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_ || pa_threaded_mainloop_start(mainloop_) < 0) {
        if (mainloop_) pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        firstAttemptDone();
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    api_ = pa_threaded_mainloop_get_api(mainloop_);
    settled_ = api_->defer_new(api_, &PulseConnection::onSettled, this);
    api_->defer_enable(settled_, 0);
    connect();
    pa_threaded_mainloop_unlock(mainloop_);
}

PulseConnection::~PulseConnection() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    if (retry_) api_->time_free(retry_);
    if (recheck_) api_->time_free(recheck_);
    if (settled_) api_->defer_free(settled_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

void PulseConnection::waitForFirstAttempt(std::chrono::milliseconds limit) {
    std::unique_lock lock(attemptMutex_);
    attemptDone_.wait_for(lock, limit, [this] { return firstAttemptDone_; });
}

void PulseConnection::firstAttemptDone() {
    std::lock_guard lock(attemptMutex_);
    if (firstAttemptDone_) return;
    firstAttemptDone_ = true;
    attemptDone_.notify_all();
}

void PulseConnection::connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Sonarel");
    context_ = pa_context_new_with_proplist(api_, "Sonarel", props);
    pa_proplist_free(props);
    if (!context_) {
        scheduleReconnect();
        firstAttemptDone();
        return;
    }
    pa_context_set_state_callback(context_, &PulseConnection::onState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) lose();
}

namespace {

timeval after(std::chrono::milliseconds delay) {
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(delay.count()) * PA_USEC_PER_MSEC);
    return when;
}

}  // namespace

void PulseConnection::scheduleReconnect() {
    timeval when = after(retryDelay_);
    retry_ = api_->time_new(api_, &when, &PulseConnection::onRetry, this);
}

void PulseConnection::scheduleRecheck() {
    if (recheck_) return;
    timeval when = after(retryDelay_);
    recheck_ = api_->time_new(api_, &when, &PulseConnection::onRecheck, this);
}

// The owners' pids are checked where they changed, before anyone sees them.
void PulseConnection::publishChecked() {
    if (owners_.apply(state_).unreadable) scheduleRecheck();
    changed_ = false;
    publishedAny_ = true;
    publish_(state_);
}

// The server is gone (or was never there): everything it told us is void.
void PulseConnection::lose() {
    if (retry_) return;  // already handled; a new attempt is scheduled
    if (complete_ && report_) report_("sound server lost; reconnecting");
    away_ = true;
    ready_ = false;
    complete_ = false;
    changed_ = false;
    pending_ = 0;
    state_ = {};
    owners_.clear();
    if (recheck_) {
        api_->time_free(recheck_);
        recheck_ = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    }
    if (publishedAny_) {
        publishedAny_ = false;
        publish_(state_);
    }
    scheduleReconnect();
    firstAttemptDone();
}

void PulseConnection::request(pa_operation* operation) {
    if (!operation) return;  // the context is failing; its state callback follows
    ++pending_;
    pa_operation_unref(operation);
}

void PulseConnection::finishRequest() {
    changed_ = true;
    if (--pending_ == 0) api_->defer_enable(settled_, 1);
}

void PulseConnection::markChanged() {
    changed_ = true;
    if (pending_ == 0) api_->defer_enable(settled_, 1);
}

void PulseConnection::onState(pa_context* context, void* userdata) {
    PulseConnection* me = self(userdata);
    if (context != me->context_) return;
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            me->ready_ = true;
            const char* server = pa_context_get_server(context);
            me->owners_.setServerPath(server ? unixSocketPath(server) : std::string());
            pa_context_set_subscribe_callback(context, &PulseConnection::onSubscription, me);
            auto mask = static_cast<pa_subscription_mask_t>(
                PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                PA_SUBSCRIPTION_MASK_CLIENT | PA_SUBSCRIPTION_MASK_SERVER);
            // Subscribed first, so nothing that happens during the full read
            // is missed; events about objects the read already has are only
            // read twice.
            if (pa_operation* subscribed = pa_context_subscribe(context, mask, nullptr, nullptr)) {
                pa_operation_unref(subscribed);
            }
            me->request(pa_context_get_server_info(context, &PulseConnection::onServer, me));
            me->request(pa_context_get_source_info_list(context, &PulseConnection::onSource, me));
            me->request(pa_context_get_sink_info_list(context, &PulseConnection::onSink, me));
            me->request(
                pa_context_get_source_output_info_list(context, &PulseConnection::onSourceOutput, me));
            me->request(pa_context_get_client_info_list(context, &PulseConnection::onClient, me));
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            me->lose();
            break;
        default:
            break;
    }
}

void PulseConnection::onSubscription(pa_context* context, pa_subscription_event_type_t type,
                                     std::uint32_t index, void* userdata) {
    PulseConnection* me = self(userdata);
    if (!me->current(context)) return;
    unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        PulseState& state = me->state_;
        switch (facility) {
            case PA_SUBSCRIPTION_EVENT_SOURCE:
                state.sources.erase(index);
                break;
            case PA_SUBSCRIPTION_EVENT_SINK:
                state.sinks.erase(index);
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
                state.sourceOutputs.erase(index);
                break;
            case PA_SUBSCRIPTION_EVENT_CLIENT:
                state.clients.erase(index);
                break;
            default:
                return;
        }
        me->markChanged();
        return;
    }
    switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            me->request(pa_context_get_source_info_by_index(context, index, &PulseConnection::onSource, me));
            break;
        case PA_SUBSCRIPTION_EVENT_SINK:
            me->request(pa_context_get_sink_info_by_index(context, index, &PulseConnection::onSink, me));
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            me->request(
                pa_context_get_source_output_info(context, index, &PulseConnection::onSourceOutput, me));
            break;
        case PA_SUBSCRIPTION_EVENT_CLIENT:
            me->request(pa_context_get_client_info(context, index, &PulseConnection::onClient, me));
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            me->request(pa_context_get_server_info(context, &PulseConnection::onServer, me));
            break;
        default:
            break;
    }
}

// Info callbacks: `eol` is 0 for each object, then 1 at the end of the reply,
// or below 0 when the request failed (the object went away meanwhile).
void PulseConnection::onSource(pa_context* context, const pa_source_info* info, int eol, void* userdata) {
    PulseConnection* me = self(userdata);
    if (!me->current(context)) return;
    if (eol != 0 || !info) return me->finishRequest();
    me->state_.sources[info->index] = {info->name ? info->name : "", info->monitor_of_sink,
                                       info->sample_spec.channels};
}

void PulseConnection::onSink(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
    PulseConnection* me = self(userdata);
    if (!me->current(context)) return;
    if (eol != 0 || !info) return me->finishRequest();
    me->state_.sinks[info->index] = {info->name ? info->name : "", info->sample_spec.channels};
}

void PulseConnection::onSourceOutput(pa_context* context, const pa_source_output_info* info, int eol,
                                     void* userdata) {
    PulseConnection* me = self(userdata);
    if (!me->current(context)) return;
    if (eol != 0 || !info) return me->finishRequest();
    me->state_.sourceOutputs[info->index] = {info->source,
                                             info->client,
                                             info->corked != 0,
                                             info->resample_method ? info->resample_method : "",
                                             keptProps(info->proplist),
                                             std::nullopt};
}

void PulseConnection::onClient(pa_context* context, const pa_client_info* info, int eol, void* userdata) {
    PulseConnection* me = self(userdata);
    if (!me->current(context)) return;
    if (eol != 0 || !info) return me->finishRequest();
    me->state_.clients[info->index] = {keptProps(info->proplist), std::nullopt};
}

void PulseConnection::onServer(pa_context* context, const pa_server_info* info, void* userdata) {
    PulseConnection* me = self(userdata);
    if (!me->current(context)) return;
    if (info) {
        me->state_.defaultSourceName = info->default_source_name ? info->default_source_name : "";
        me->serverName_ = std::string(info->server_name ? info->server_name : "") + " " +
                          (info->server_version ? info->server_version : "");
    }
    me->finishRequest();
}

// Runs once the main loop has dispatched what arrived together; publishes
// when no reply is outstanding, so a burst of events goes out as one state.
void PulseConnection::onSettled(pa_mainloop_api* api, pa_defer_event* event, void* userdata) {
    PulseConnection* me = self(userdata);
    api->defer_enable(event, 0);
    if (!me->ready_ || me->pending_ > 0) return;
    if (!me->complete_) {
        me->complete_ = true;
        me->changed_ = true;
        if (me->away_ && me->report_) {
            me->report_((me->hadServer_ ? "sound server back (" : "sound server connected (") +
                        me->serverName_ + ")");
        }
        me->away_ = false;
        me->hadServer_ = true;
    }
    if (me->changed_) me->publishChecked();
    me->firstAttemptDone();
}

void PulseConnection::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                              void* userdata) {
    PulseConnection* me = self(userdata);
    api->time_free(event);
    me->retry_ = nullptr;
    if (me->context_) {
        pa_context_disconnect(me->context_);
        pa_context_unref(me->context_);
        me->context_ = nullptr;
    }
    me->connect();
}

void PulseConnection::onRecheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                void* userdata) {
    PulseConnection* me = self(userdata);
    api->time_free(event);
    me->recheck_ = nullptr;
    // With replies outstanding, the settling that follows them checks again.
    if (!me->ready_ || !me->complete_ || me->pending_ > 0) return;
    PulseOwnerChecks::Outcome outcome = me->owners_.apply(me->state_);
    if (outcome.unreadable) me->scheduleRecheck();
    if (outcome.changed) {
        me->publishedAny_ = true;
        me->publish_(me->state_);
    }
}

}  // namespace sonarel::pulse
