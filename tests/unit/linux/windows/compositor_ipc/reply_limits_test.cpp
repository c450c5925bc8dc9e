// The bounds every compositor reply is held to, for each of the three parsers
// and for the exchange itself.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "linux/windows/compositor_ipc/hyprland.h"
#include "linux/windows/compositor_ipc/ipc_source.h"
#include "linux/windows/compositor_ipc/niri.h"
#include "linux/windows/compositor_ipc/sway.h"
#include "linux/windows/source_limits.h"

namespace sonarel::compositor_ipc {
namespace {

using windows::maxJsonDepth;
using windows::maxWindowsPerSource;
using windows::OverLimit;

std::string repeated(std::string_view piece, std::size_t count, std::string_view separator = ",") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += piece;
    }
    return text;
}

// The window objects `windows` (a JSON array's contents) as each compositor
// would send them.
struct Parser {
    const char* name;
    std::function<std::optional<std::vector<WindowEntry>>(std::string_view)> parse;
    std::function<std::string(const std::string& windows)> reply;
};

const Parser parsers[] = {
    {"sway", windowsFromSwayTree,
     [](const std::string& windows) { return R"({"type":"root","nodes":[)" + windows + "]}"; }},
    {"Hyprland", windowsFromHyprlandClients, [](const std::string& windows) { return "[" + windows + "]"; }},
    {"niri", windowsFromNiriReply,
     [](const std::string& windows) { return R"({"Ok":{"Windows":[)" + windows + "]}}\n"; }},
};

TEST(ReplyLimits, EachParserTakesUpToTheWindowCapAndRefusesMore) {
    const std::string window = R"({"title":"t","pid":7,"shell":"xdg_shell"})";
    for (const Parser& parser : parsers) {
        SCOPED_TRACE(parser.name);
        auto full = parser.parse(parser.reply(repeated(window, maxWindowsPerSource)));
        ASSERT_TRUE(full);
        EXPECT_EQ(full->size(), maxWindowsPerSource);
        EXPECT_THROW(parser.parse(parser.reply(repeated(window, maxWindowsPerSource + 1))), OverLimit);
        // Empty objects are windows to Hyprland and niri, nothing to sway;
        // either way a flood of them is refused before it becomes records.
        EXPECT_THROW(parser.parse(parser.reply(repeated("{}", 300'000))), OverLimit);
    }
}

TEST(ReplyLimits, EachParserRefusesNestingPastTheDepthCap) {
    for (const Parser& parser : parsers) {
        SCOPED_TRACE(parser.name);
        const std::string deep = repeated("[", maxJsonDepth, "") + repeated("]", maxJsonDepth, "");
        EXPECT_THROW(parser.parse(parser.reply(deep)), OverLimit);
        const std::string shallow = repeated("[", 8, "") + repeated("]", 8, "");
        EXPECT_NO_THROW(parser.parse(parser.reply(shallow)));
    }
}

// A peer on a local socket that answers every connection with `reply`.
class Peer {
public:
    explicit Peer(std::string reply)
        : path_(std::filesystem::temp_directory_path() / ("sonarel-limits-" + std::to_string(::getpid()))),
          reply_(std::move(reply)) {
        std::filesystem::remove(path_);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        thread_ = std::thread([this] {
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            char request[64];
            (void)::recv(connection, request, sizeof(request), 0);
            std::string_view left = reply_;
            while (!left.empty()) {
                ssize_t sent = ::send(connection, left.data(), left.size(), MSG_NOSIGNAL);
                if (sent <= 0) break;
                left.remove_prefix(static_cast<std::size_t>(sent));
            }
            ::close(connection);
        });
    }
    ~Peer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        std::filesystem::remove(path_);
    }
    std::string path() const { return path_; }

private:
    std::string path_;
    std::string reply_;
    int listener_ = -1;
    std::thread thread_;
};

// A Hyprland source asking the peer at `path`, with no event socket.
std::unique_ptr<windows::WindowSource> sourceAt(const std::string& path,
                                                std::shared_ptr<windows::EventLoop> loop) {
    return std::make_unique<IpcSource>(
        "Hyprland IPC", [path]() -> std::optional<std::string> { return path; }, hyprlandClientsQuery(),
        EventSubscription{[] { return std::optional<std::string>(); }, "", scanHyprlandEvents},
        std::move(loop));
}

TEST(ReplyLimits, AReplyOverTheSizeCapIsRefusedWhileItIsRead) {
    auto loop = std::make_shared<windows::EventLoop>();
    auto listOnce = [](windows::WindowSource& source) {
        source.askForList();
        return source.read(std::chrono::steady_clock::now() + 20 * windows::sourceDeadline);
    };
    {
        Peer peer("[" + repeated(R"({"title":"t"})", 100) + "]");
        auto reading = listOnce(*sourceAt(peer.path(), loop));
        ASSERT_TRUE(reading.windows);
        EXPECT_EQ(reading.windows->size(), 100u);
    }
    {
        Peer peer("[" + std::string(windows::maxIpcReplyBytes, ' ') + "]");
        auto reading = listOnce(*sourceAt(peer.path(), loop));
        EXPECT_FALSE(reading.windows);
        EXPECT_EQ(reading.overLimit, "reply over 1048576 bytes");
    }
}

}  // namespace
}  // namespace sonarel::compositor_ipc
