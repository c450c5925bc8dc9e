#include "linux/windows/wayland/foreign_toplevels.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "linux/windows/source_limits.h"
#include "text/utf8.h"
#include "wlr_foreign_toplevel-client-protocol.h"

namespace sonarel::wayland {

namespace {

// The newest version whose messages the protocol description holds.
constexpr std::uint32_t managerVersion = 3;

}  // namespace

struct ForeignToplevels::Handle {
    ForeignToplevels* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
    Toplevel pending;
    Toplevel current;
    bool complete = false;

    // Only the client's side: a handle is let go with the connection, or
    // after the compositor closed it (then the request is sent first).
    ~Handle() {
        if (proxy) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
    }

    static Handle& of(void* data) { return *static_cast<Handle*>(data); }
    static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
        of(data).pending.title = repairUtf8(title);
    }
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
        of(data).pending.appId = repairUtf8(appId);
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
        Handle& handle = of(data);
        if (!handle.complete || handle.current.appId != handle.pending.appId) {
            if (handle.complete) handle.owner->touch(handle.current.appId);
            handle.owner->touch(handle.pending.appId);
        }
        handle.current = handle.pending;
        handle.complete = true;
        handle.owner->changes_.any = true;
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
        Handle& handle = of(data);
        if (handle.complete) {
            handle.owner->touch(handle.current.appId);
            handle.owner->changes_.any = true;
        }
        zwlr_foreign_toplevel_handle_v1_destroy(std::exchange(handle.proxy, nullptr));
        handle.owner->forget(&handle);
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
};

namespace {

const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    .title = ForeignToplevels::Handle::title,
    .app_id = ForeignToplevels::Handle::appId,
    .output_enter = ForeignToplevels::Handle::outputEnter,
    .output_leave = ForeignToplevels::Handle::outputLeave,
    .state = ForeignToplevels::Handle::state,
    .done = ForeignToplevels::Handle::done,
    .closed = ForeignToplevels::Handle::closed,
    .parent = ForeignToplevels::Handle::parent,
};

}  // namespace

ForeignToplevels::ForeignToplevels(wl_display* display) {
    static const wl_registry_listener registryListener = {global, globalRemove};
    registry_ = wl_display_get_registry(display);
    if (registry_) wl_registry_add_listener(registry_, &registryListener, this);
}

ForeignToplevels::~ForeignToplevels() {
    handles_.clear();
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    if (registry_) wl_registry_destroy(registry_);
}

std::vector<Toplevel> ForeignToplevels::toplevels() const {
    std::vector<Toplevel> list;
    for (const auto& handle : handles_) {
        if (handle->complete) list.push_back(handle->current);
    }
    return list;
}

ForeignToplevels::Changes ForeignToplevels::takeChanges() { return std::exchange(changes_, {}); }

void ForeignToplevels::touch(const std::optional<std::string>& appId) {
    if (appId && !appId->empty()) changes_.appIds.insert(*appId);
}

void ForeignToplevels::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
    static const zwlr_foreign_toplevel_manager_v1_listener managerListener = {toplevel, finished};
    auto& self = *static_cast<ForeignToplevels*>(data);
    if (self.manager_ || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) return;
    self.manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, managerVersion)));
    if (self.manager_) zwlr_foreign_toplevel_manager_v1_add_listener(self.manager_, &managerListener, &self);
}

void ForeignToplevels::globalRemove(void*, wl_registry*, std::uint32_t) {}

void ForeignToplevels::toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                zwlr_foreign_toplevel_handle_v1* proxy) {
    auto& self = *static_cast<ForeignToplevels*>(data);
    if (self.handles_.size() >= windows::maxToplevels) {
        zwlr_foreign_toplevel_handle_v1_destroy(proxy);
        self.overflowed_ = true;
        return;
    }
    auto handle = std::make_unique<Handle>();
    handle->owner = &self;
    handle->proxy = proxy;
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &handleListener, handle.get());
    self.handles_.push_back(std::move(handle));
}

void ForeignToplevels::finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto& self = *static_cast<ForeignToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self.manager_ = nullptr;
}

void ForeignToplevels::forget(Handle* handle) {
    std::erase_if(handles_, [handle](const std::unique_ptr<Handle>& held) { return held.get() == handle; });
}

}  // namespace sonarel::wayland
