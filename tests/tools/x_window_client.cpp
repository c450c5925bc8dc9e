// An X client for the tests: opens windows with the given title, encoding,
// type, class, _NET_WM_PID, override-redirect flag, size, class of window and
// any further 8-bit properties, maps them (or not, or asks the manager to
// minimise them), optionally stands in for a window manager's client list,
// optionally runs a command as its child, prints
// {"pid":..,"child":..,"windows":[..]} once the server has them, and stays
// until its standard input closes or the server goes away. Meanwhile it
// takes one command a line, and answers {"window":..} once the server has
// done it:
//
//   open TITLE      a new mapped window named TITLE
//   rename W TITLE  a new _NET_WM_NAME for window W
//   map W | unmap W | destroy W
//
//   x_window_client [--client-list N]
//                   [--window [--net-name TEXT] [--wm-name TYPE BYTES]
//                    [--property NAME TYPE BYTES]...
//                    [--type DOCK|MENU|DESKTOP|NORMAL|...] [--class INSTANCE CLASS]
//                    [--pid none|N] [--override-redirect] [--size WxH] [--input-only]
//                    [--unmapped | --minimized] [--count N]]... [-- COMMAND ARGS...]
//
// BYTES is hexadecimal, or @PATH for the bytes of a file. --client-list
// names a window of its own as a live EWMH manager's and sets the root's
// _NET_CLIENT_LIST to N items, the windows opened over and over.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

struct RawProperty {
    std::string name;
    std::string type;
    std::string bytes;
};

struct WindowSpec {
    std::optional<std::string> netName;
    std::vector<RawProperty> properties;
    std::optional<std::string> type;
    std::optional<std::pair<std::string, std::string>> wmClass;
    std::optional<std::string> pid;  // "none", or a number; unset: our own pid
    bool overrideRedirect = false;
    std::uint16_t width = 160;
    std::uint16_t height = 90;
    bool inputOnly = false;
    enum class Shown { mapped, unmapped, minimized } shown = Shown::mapped;
    int count = 1;
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "x_window_client: %s\n", problem);
    std::exit(2);
}

std::string fromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) usage("odd hex length");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Hexadecimal, or "@PATH": values too long for an argument come in a file.
std::string bytesOf(const std::string& value) {
    if (!value.starts_with("@")) return fromHex(value);
    std::ifstream file(value.substr(1), std::ios::binary);
    if (!file) usage(("cannot read " + value.substr(1)).c_str());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.data()), nullptr);
    if (!reply) usage("cannot intern an atom");
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

void setProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                 std::uint8_t format, const void* data, std::uint32_t items) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, items, data);
}

void createWindow(xcb_connection_t* c, xcb_screen_t* screen, const WindowSpec& spec, xcb_window_t w, int i) {
    const auto x = static_cast<std::int16_t>(10 + i % 200);
    const auto y = static_cast<std::int16_t>(10 + i % 150);
    const std::uint32_t overrideRedirect = spec.overrideRedirect ? 1u : 0u;
    if (spec.inputOnly) {
        // An InputOnly window has no depth, border or background.
        xcb_create_window(c, 0, w, screen->root, x, y, spec.width, spec.height, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
        return;
    }
    const std::uint32_t values[] = {screen->white_pixel, overrideRedirect};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, spec.width, spec.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
}

// ICCCM: a client asks its manager to iconify a window it mapped.
void askToMinimize(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t w) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = atom(c, "WM_CHANGE_STATE");
    message.data.data32[0] = 3;  // IconicState
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

// A check window that names itself, as a live manager's does, and a client
// list of `items` entries cycling through `windows`.
void standInForManager(xcb_connection_t* c, xcb_screen_t* screen, const std::vector<xcb_window_t>& windows,
                       std::uint32_t items) {
    const xcb_window_t check = xcb_generate_id(c);
    xcb_create_window(c, 0, check, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t checkAtom = atom(c, "_NET_SUPPORTING_WM_CHECK");
    setProperty(c, check, checkAtom, XCB_ATOM_WINDOW, 32, &check, 1);
    std::vector<xcb_window_t> list(items);
    for (std::uint32_t i = 0; i < items && !windows.empty(); ++i) list[i] = windows[i % windows.size()];
    // In pieces: one request may not exceed the server's request length.
    const xcb_atom_t listAtom = atom(c, "_NET_CLIENT_LIST");
    setProperty(c, screen->root, listAtom, XCB_ATOM_WINDOW, 32, nullptr, 0);
    constexpr std::uint32_t piece = 16384;
    for (std::uint32_t at = 0; at < items; at += piece) {
        xcb_change_property(c, XCB_PROP_MODE_APPEND, screen->root, listAtom, XCB_ATOM_WINDOW, 32,
                            std::min(piece, items - at), list.data() + at);
    }
    setProperty(c, screen->root, checkAtom, XCB_ATOM_WINDOW, 32, &check, 1);
}

std::vector<xcb_window_t> openWindows(xcb_connection_t* c, xcb_screen_t* screen, const WindowSpec& spec) {
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < spec.count; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        createWindow(c, screen, spec, w, i);
        if (spec.netName) {
            const std::string text = spec.count > 1 ? *spec.netName + " " + std::to_string(i) : *spec.netName;
            setProperty(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8, text.data(), text.size());
        }
        for (const RawProperty& property : spec.properties) {
            setProperty(c, w, atom(c, property.name), atom(c, property.type), 8, property.bytes.data(),
                        property.bytes.size());
        }
        if (spec.type) {
            const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE_" + *spec.type);
            setProperty(c, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, &type, 1);
        }
        if (spec.wmClass) {
            const std::string value = spec.wmClass->first + '\0' + spec.wmClass->second + '\0';
            setProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, value.data(), value.size());
        }
        if (spec.pid != "none") {
            const std::uint32_t pid = spec.pid ? std::stoul(*spec.pid) : static_cast<std::uint32_t>(getpid());
            setProperty(c, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
        }
        if (spec.shown != WindowSpec::Shown::unmapped) xcb_map_window(c, w);
        if (spec.shown == WindowSpec::Shown::minimized) askToMinimize(c, screen, w);
        windows.push_back(w);
    }
    return windows;
}

void setName(xcb_connection_t* c, xcb_window_t w, const std::string& text) {
    setProperty(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8, text.data(), text.size());
}

// One command read from standard input, answered once the server has done it.
void runCommand(xcb_connection_t* c, xcb_screen_t* screen, const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    xcb_window_t w = 0;
    if (verb == "open") {
        w = xcb_generate_id(c);
        WindowSpec spec;
        createWindow(c, screen, spec, w, 0);
        setName(c, w, rest);
        xcb_map_window(c, w);
    } else {
        const std::size_t end = rest.find(' ');
        w = static_cast<xcb_window_t>(std::stoul(rest.substr(0, end)));
        if (verb == "rename") {
            setName(c, w, end == std::string::npos ? "" : rest.substr(end + 1));
        } else if (verb == "map") {
            xcb_map_window(c, w);
        } else if (verb == "unmap") {
            xcb_unmap_window(c, w);
        } else if (verb == "destroy") {
            xcb_destroy_window(c, w);
        } else {
            usage(("unknown command " + verb).c_str());
        }
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("{\"window\":%u}\n", w);
    std::fflush(stdout);
}

pid_t runChild(char** command) {
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        std::perror("x_window_client: exec");
        _exit(127);
    }
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<WindowSpec> specs;
    std::optional<std::uint32_t> clientList;
    char** command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--") {
            if (i + 1 < argc) command = argv + i + 1;
            break;
        }
        if (arg == "--window") {
            specs.emplace_back();
            continue;
        }
        if (arg == "--client-list") {
            clientList = static_cast<std::uint32_t>(std::stoul(next()));
            continue;
        }
        if (specs.empty()) usage("options before --window");
        WindowSpec& spec = specs.back();
        if (arg == "--net-name") {
            spec.netName = next();
        } else if (arg == "--wm-name") {
            std::string type = next();
            spec.properties.push_back({"WM_NAME", type, bytesOf(next())});
        } else if (arg == "--property") {
            std::string name = next();
            std::string type = next();
            spec.properties.push_back({name, type, bytesOf(next())});
        } else if (arg == "--type") {
            spec.type = next();
        } else if (arg == "--class") {
            std::string instance = next();
            spec.wmClass = {instance, next()};
        } else if (arg == "--pid") {
            spec.pid = next();
        } else if (arg == "--override-redirect") {
            spec.overrideRedirect = true;
        } else if (arg == "--size") {
            const std::string size = next();
            const std::size_t x = size.find('x');
            if (x == std::string::npos) usage("--size takes WxH");
            spec.width = static_cast<std::uint16_t>(std::stoul(size.substr(0, x)));
            spec.height = static_cast<std::uint16_t>(std::stoul(size.substr(x + 1)));
        } else if (arg == "--input-only") {
            spec.inputOnly = true;
        } else if (arg == "--unmapped") {
            spec.shown = WindowSpec::Shown::unmapped;
        } else if (arg == "--minimized") {
            spec.shown = WindowSpec::Shown::minimized;
        } else if (arg == "--count") {
            spec.count = std::stoi(next());
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) usage("no display");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::vector<xcb_window_t> windows;
    for (const WindowSpec& spec : specs) {
        auto opened = openWindows(c, screen, spec);
        windows.insert(windows.end(), opened.begin(), opened.end());
    }
    if (clientList) standInForManager(c, screen, windows, *clientList);
    // A round trip: the server has every window before we say so.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const pid_t child = command ? runChild(command) : -1;
    std::string out = "{\"pid\":" + std::to_string(getpid()) +
                      ",\"child\":" + (child > 0 ? std::to_string(child) : "null") + ",\"windows\":[";
    for (std::size_t i = 0; i < windows.size(); ++i) out += (i ? "," : "") + std::to_string(windows[i]);
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);

    pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    char buffer[256];
    std::string input;
    while (poll(fds, 2, -1) >= 0) {
        if (fds[0].revents) {
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) break;
            input.append(buffer, static_cast<std::size_t>(count));
            for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
                runCommand(c, screen, input.substr(0, end));
                input.erase(0, end + 1);
            }
        }
        if (fds[1].revents) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
            if (xcb_connection_has_error(c)) break;
        }
    }
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    xcb_disconnect(c);
    return 0;
}
