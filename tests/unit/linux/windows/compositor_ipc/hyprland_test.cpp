#include "linux/windows/compositor_ipc/hyprland.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sonarel::compositor_ipc {
namespace {

namespace fs = std::filesystem;

// Two clients as `hyprctl clients -j` prints them (Hyprland 0.4x), then one
// without a usable pid.
constexpr const char* clients = R"([{
    "address": "0x55d0c1f0a2b0", "mapped": true, "hidden": false, "at": [10, 40], "size": [1260, 700],
    "workspace": {"id": 1, "name": "1"}, "floating": false, "pseudo": false, "monitor": 0,
    "class": "org.example.Meet", "title": "Weekly sync - Meet", "initialClass": "org.example.Meet",
    "initialTitle": "Meet", "pid": 4711, "xwayland": false, "pinned": false, "fullscreen": 0,
    "fullscreenClient": 0, "grouped": [], "tags": [], "swallowing": "0x0", "focusHistoryID": 0
},{
    "address": "0x55d0c1f0b3c0", "mapped": true, "hidden": false, "at": [10, 40], "size": [600, 400],
    "workspace": {"id": 2, "name": "2"}, "floating": true, "pseudo": false, "monitor": 0,
    "class": "Chatter", "title": "Chat", "initialClass": "Chatter", "initialTitle": "Chat",
    "pid": 4712, "xwayland": true, "pinned": false, "fullscreen": 0, "fullscreenClient": 0,
    "grouped": [], "tags": [], "swallowing": "0x0", "focusHistoryID": 1
},{
    "address": "0x55d0c1f0c4d0", "mapped": false, "class": "", "title": "", "pid": -1
}])";

TEST(HyprlandIpc, ClientsInReplyOrderWithTheirExactPids) {
    auto entries = windowsFromHyprlandClients(clients);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "Weekly sync - Meet");
    EXPECT_EQ((*entries)[0].ownerPid, 4711);
    EXPECT_EQ((*entries)[0].ownerName, "org.example.Meet");
    EXPECT_EQ((*entries)[1].name, "Chat");
    EXPECT_EQ((*entries)[1].ownerPid, 4712);
    EXPECT_EQ((*entries)[1].ownerName, "Chatter");
    EXPECT_EQ((*entries)[2].name, "");
    EXPECT_FALSE((*entries)[2].ownerPid);
    for (const auto& entry : *entries) EXPECT_EQ(entry.layer, 0);
}

TEST(HyprlandIpc, APlainTextAnswerIsNoList) {
    EXPECT_FALSE(windowsFromHyprlandClients("unknown request"));
    EXPECT_FALSE(windowsFromHyprlandClients("{}"));
    IpcQuery query = hyprlandClientsQuery();
    EXPECT_EQ(query.request, "j/clients");
    EXPECT_FALSE(query.replyComplete("[", false));
    EXPECT_TRUE(query.replyComplete("[", true));
}

// A folder with the two places a Hyprland socket may be.
class SocketFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sonarel-hypr-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        runtime_ = (root_ / "run").string();
        legacy_ = (root_ / "tmp-hypr").string();
    }
    void TearDown() override {
        for (int fd : fds_) ::close(fd);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string bindSocket(const fs::path& path) {
        fs::create_directories(path.parent_path());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        fds_.push_back(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return path.string();
    }

    fs::path root_;
    std::string runtime_;
    std::string legacy_;
    std::vector<int> fds_;
};

TEST_F(SocketFolders, TheRuntimeFolderFirstThenTheLegacyOne) {
    const std::string legacy = bindSocket(fs::path(legacy_) / "sig_1" / ".socket.sock");
    EXPECT_EQ(hyprlandSocketPath("sig_1", runtime_, legacy_), legacy);
    EXPECT_EQ(hyprlandSocketPath("sig_1", std::nullopt, legacy_), legacy);

    const std::string current = bindSocket(fs::path(runtime_) / "hypr" / "sig_1" / ".socket.sock");
    EXPECT_EQ(hyprlandSocketPath("sig_1", runtime_, legacy_), current);
    EXPECT_FALSE(hyprlandSocketPath("sig_2", runtime_, legacy_));

    // The event socket beside it is found by its own name, not by the request socket's.
    EXPECT_FALSE(hyprlandSocketPath("sig_1", runtime_, legacy_, ".socket2.sock"));
    const std::string events = bindSocket(fs::path(runtime_) / "hypr" / "sig_1" / ".socket2.sock");
    EXPECT_EQ(hyprlandSocketPath("sig_1", runtime_, legacy_, ".socket2.sock"), events);
}

TEST_F(SocketFolders, TheSignatureIsOneNameAndTheLegacySocketMustBeOurs) {
    bindSocket(fs::path(runtime_) / "hypr" / "x" / ".socket.sock");
    for (const char* signature : {"", ".", "..", "../hypr/x", "x/..", "/x"}) {
        SCOPED_TRACE(signature);
        EXPECT_FALSE(hyprlandSocketPath(signature, runtime_, legacy_));
    }

    // A regular file is no socket, and a socket that another user placed in
    // the shared folder is not taken.
    fs::create_directories(fs::path(legacy_) / "file");
    std::ofstream(fs::path(legacy_) / "file" / ".socket.sock") << "x";
    EXPECT_FALSE(hyprlandSocketPath("file", std::nullopt, legacy_));
    const std::string foreign = bindSocket(fs::path(legacy_) / "foreign" / ".socket.sock");
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(hyprlandSocketPath("foreign", std::nullopt, legacy_));
    }
}

}  // namespace
}  // namespace sonarel::compositor_ipc
