// A desktop client for the tests that owns native Wayland windows and, in
// the same process, X windows (XWayland's, under a compositor that runs it):
// opens them with the given titles, application ids and classes, optionally
// runs a command as its child, prints {"pid":..,"child":..} once the
// compositor has mapped every window, and stays until its standard input
// closes or the compositor goes away. A line "title N TEXT" on standard input
// retitles native window N (from 0), "xtitle N TEXT" X window N, "open
// APP_ID TEXT" opens another native window (the next N), "close N" closes
// native window N; each is answered "ok" once the server has the change.
// "sync" is answered "ok" after one more round trip to the compositor, which
// the compositor answers only after it has sent out every event that the
// changes before it caused.
//
//   wayland_window_client [--window TITLE APP_ID]... [--x-window TITLE CLASS]... [-- COMMAND ARGS...]
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int width = 64;
constexpr int height = 48;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "wayland_window_client: %s\n", what);
    std::exit(2);
}

struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
};

struct NativeWindow {
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    bool configured = false;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        globals.compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        globals.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        globals.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

void ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener = {ping};

void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<NativeWindow*>(data)->configured = true;
}
const xdg_surface_listener surfaceListener = {surfaceConfigure};

void toplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void toplevelClose(void*, xdg_toplevel*) {}
void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose, toplevelBounds,
                                                toplevelCapabilities};

wl_buffer* blankBuffer(wl_shm* shm) {
    const int stride = width * 4;
    const int size = stride * height;
    int fd = memfd_create("wayland_window_client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) fail("memfd");
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) fail("mmap");
    std::memset(pixels, 0x80, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

std::uint32_t internAtom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    std::uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

struct XWindows {
    xcb_connection_t* c = nullptr;
    std::uint32_t netWmName = 0;
    std::uint32_t utf8 = 0;
    std::vector<xcb_window_t> windows;

    void setTitle(xcb_window_t w, const std::string& title) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmName, utf8, 8, title.size(), title.data());
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

// Opens a native window and waits until the compositor has configured it,
// then gives it its content, so that the compositor maps it.
void openWindow(const Globals& globals, NativeWindow& w, const std::string& title, const std::string& appId) {
    w.surface = wl_compositor_create_surface(globals.compositor);
    w.xdgSurface = xdg_wm_base_get_xdg_surface(globals.wmBase, w.surface);
    xdg_surface_add_listener(w.xdgSurface, &surfaceListener, &w);
    w.toplevel = xdg_surface_get_toplevel(w.xdgSurface);
    xdg_toplevel_add_listener(w.toplevel, &toplevelListener, &w);
    xdg_toplevel_set_title(w.toplevel, title.c_str());
    xdg_toplevel_set_app_id(w.toplevel, appId.c_str());
    wl_surface_commit(w.surface);
}

void mapWindow(wl_display* display, const Globals& globals, NativeWindow& w) {
    while (!w.configured) {
        if (wl_display_dispatch(display) < 0) fail("compositor gone");
    }
    w.buffer = blankBuffer(globals.shm);
    wl_surface_attach(w.surface, w.buffer, 0, 0);
    wl_surface_commit(w.surface);
}

void closeWindow(NativeWindow& w) {
    if (!w.toplevel) return;
    xdg_toplevel_destroy(w.toplevel);
    xdg_surface_destroy(w.xdgSurface);
    wl_surface_destroy(w.surface);
    wl_buffer_destroy(w.buffer);
    w = NativeWindow{};
}

pid_t runChild(char** command) {
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        std::perror("wayland_window_client: exec");
        _exit(127);
    }
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> nativeSpecs, xSpecs;
    char** command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            if (i + 1 < argc) command = argv + i + 1;
            break;
        }
        if ((arg == "--window" || arg == "--x-window") && i + 2 < argc) {
            (arg == "--window" ? nativeSpecs : xSpecs).emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else {
            fail(("bad argument " + arg).c_str());
        }
    }

    wl_display* display = nullptr;
    Globals globals;
    // A deque: the listeners keep pointers to the windows as more are opened.
    std::deque<NativeWindow> natives(nativeSpecs.size());
    if (!nativeSpecs.empty()) {
        display = wl_display_connect(nullptr);
        if (!display) fail("no Wayland display");
        wl_registry* registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, &globals);
        wl_display_roundtrip(display);
        if (!globals.compositor || !globals.shm || !globals.wmBase) fail("compositor lacks xdg-shell or shm");
        xdg_wm_base_add_listener(globals.wmBase, &wmBaseListener, nullptr);
        for (std::size_t i = 0; i < natives.size(); ++i)
            openWindow(globals, natives[i], nativeSpecs[i].first, nativeSpecs[i].second);
        for (NativeWindow& w : natives) mapWindow(display, globals, w);
        wl_display_roundtrip(display);
    }

    XWindows x;
    if (!xSpecs.empty()) {
        x.c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(x.c)) fail("no X display");
        x.netWmName = internAtom(x.c, "_NET_WM_NAME");
        x.utf8 = internAtom(x.c, "UTF8_STRING");
        const std::uint32_t netWmPid = internAtom(x.c, "_NET_WM_PID");
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
        for (const auto& [title, cls] : xSpecs) {
            xcb_window_t w = xcb_generate_id(x.c);
            xcb_create_window(x.c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, width, height, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            x.setTitle(w, title);
            const std::string wmClass = cls + '\0' + cls + '\0';
            xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                wmClass.size(), wmClass.data());
            const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
            xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, w, netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
            xcb_map_window(x.c, w);
            x.windows.push_back(w);
        }
        x.sync();
    }

    const pid_t child = command ? runChild(command) : -1;
    std::cout << "{\"pid\":" << getpid() << ",\"child\":" << (child > 0 ? std::to_string(child) : "null")
              << "}" << std::endl;

    std::vector<pollfd> fds = {{STDIN_FILENO, POLLIN, 0}};
    if (display) fds.push_back({wl_display_get_fd(display), POLLIN, 0});
    if (x.c) fds.push_back({xcb_get_file_descriptor(x.c), POLLIN, 0});
    std::string pending;
    bool running = true;
    while (running) {
        if (display) wl_display_flush(display);
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (display && fds[i].fd == wl_display_get_fd(display) && wl_display_dispatch(display) < 0)
                running = false;
            if (x.c && fds[i].fd == xcb_get_file_descriptor(x.c)) {
                while (xcb_generic_event_t* event = xcb_poll_for_event(x.c)) std::free(event);
                if (xcb_connection_has_error(x.c)) running = false;
            }
        }
        if (!fds[0].revents) continue;
        char buffer[512];
        ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) break;
        pending.append(buffer, count);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::istringstream line(pending.substr(0, end));
            std::string verb, title;
            std::size_t index = 0;
            line >> verb >> index;
            std::getline(line >> std::ws, title);
            if (verb == "open" && display) {
                // "open APP_ID TEXT": the id was read as the index's place.
                std::istringstream rest(pending.substr(0, end));
                std::string appId;
                rest >> verb >> appId;
                std::getline(rest >> std::ws, title);
                NativeWindow& w = natives.emplace_back();
                openWindow(globals, w, title, appId);
                mapWindow(display, globals, w);
                wl_display_roundtrip(display);
            } else if (verb == "sync" && display) {
                wl_display_roundtrip(display);
            } else if (verb == "close" && index < natives.size() && natives[index].toplevel) {
                closeWindow(natives[index]);
                wl_display_roundtrip(display);
            } else if (verb == "title" && index < natives.size() && natives[index].toplevel) {
                xdg_toplevel_set_title(natives[index].toplevel, title.c_str());
                wl_surface_commit(natives[index].surface);
                wl_display_roundtrip(display);
            } else if (verb == "xtitle" && index < x.windows.size()) {
                x.setTitle(x.windows[index], title);
                x.sync();
            } else {
                fail("bad command");
            }
            std::cout << "ok" << std::endl;
        }
    }
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    if (x.c) xcb_disconnect(x.c);
    if (display) wl_display_disconnect(display);
    return 0;
}
