// Lists the desktop's windows through the helper's own window list (the X
// server and the compositor, as the environment names them) and prints them
// as one JSON line; its diagnostics go to standard error. With --serve it
// keeps one list and answers one line per command read from standard input:
// "list", "sweep PID..." for the window sweep of those pids, or "follow",
// after which the list is the sources' live copy, as a monitoring helper's.
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "linux/desktop_windows.h"
#include "snapshot/window_sweep.h"

namespace {

template <class T>
nlohmann::json orNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json list(sonarel::WindowList& windows) {
    const auto entries = windows.listWindows();
    if (!entries) return {{"windows", nullptr}};
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : *entries) {
        out.push_back({{"layer", orNull(e.layer)},
                       {"hasName", e.hasName},
                       {"name", orNull(e.name)},
                       {"ownerPid", orNull(e.ownerPid)},
                       {"ownerName", orNull(e.ownerName)}});
    }
    return {{"windows", out}};
}

nlohmann::json sweep(sonarel::WindowList& windows, const std::set<pid_t>& interest) {
    const auto result = sonarel::sweepWindows(interest, windows);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& w : result.windows)
        out.push_back({{"pid", w.pid}, {"owner", w.owner}, {"title", w.title}});
    return {{"titlesReadable", result.titlesReadable}, {"windows", out}};
}

}  // namespace

int main(int argc, char** argv) {
    const auto say = [](std::string_view message) { std::cerr << "[Sonarel] " << message << std::endl; };
    auto desktop = sonarel::desktop::makeDesktopWindowList({.sourcesAnswering = say, .sourceNotes = say});
    sonarel::windows::MergedWindowList& windows = *desktop;
    if (argc < 2 || std::string(argv[1]) != "--serve") {
        std::cout << list(windows).dump() << std::endl;
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "list") {
            std::cout << list(windows).dump() << std::endl;
        } else if (command == "follow") {
            windows.followDesktops();
            std::cout << nlohmann::json{{"following", true}}.dump() << std::endl;
        } else if (command == "sweep") {
            std::set<pid_t> interest;
            for (pid_t pid; words >> pid;) interest.insert(pid);
            std::cout << sweep(windows, interest).dump() << std::endl;
        } else {
            std::cout << nlohmann::json{{"error", "unknown command"}}.dump() << std::endl;
        }
    }
    return 0;
}
