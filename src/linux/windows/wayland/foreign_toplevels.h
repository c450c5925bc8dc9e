#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace sonarel::wayland {

// What the compositor tells of one toplevel.
struct Toplevel {
    std::optional<std::string> title;
    std::optional<std::string> appId;
};

// The toplevels of every client, as a wlroots compositor lists them through
// zwlr_foreign_toplevel_manager_v1. Construction asks for the registry; the
// events that the display dispatches bind the manager and keep the list up
// to date. Destroy it before the display.
class ForeignToplevels {
public:
    explicit ForeignToplevels(wl_display* display);
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels&) = delete;
    ForeignToplevels& operator=(const ForeignToplevels&) = delete;

    // The compositor offers the list and has not ended it.
    bool listening() const { return manager_ != nullptr; }

    // Every toplevel whose state a done event has completed, in the order
    // the compositor announced them.
    std::vector<Toplevel> toplevels() const;

    // More than maxToplevels were open at once: those past it were let go
    // as they came, and the list is of no use.
    bool overflowed() const { return overflowed_; }

    // What the events dispatched since the last call changed: whether any
    // toplevel was completed, changed or closed, and the application ids of
    // those that came, went, or took or left an id (a title alone changes
    // no id's owner).
    struct Changes {
        bool any = false;
        std::set<std::string> appIds;
    };
    Changes takeChanges();

    struct Handle;

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                         zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
    void forget(Handle* handle);
    void touch(const std::optional<std::string>& appId);

    wl_registry* registry_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<Handle>> handles_;
    bool overflowed_ = false;
    Changes changes_;
};

}  // namespace sonarel::wayland
