#include "linux/windows/compositor_ipc/sway.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace sonarel::compositor_ipc {
namespace {

// A GET_TREE reply body as sway 1.7 gives it, cut to the keys that matter
// and a few that do not: the scratchpad holds a floating XWayland view, the
// workspace a split container with a native view and a view without a title,
// and a floating native view.
constexpr const char* tree = R"({
  "id": 1, "type": "root", "name": "root", "nodes": [
    {"id": 2147483647, "type": "output", "name": "__i3", "nodes": [
      {"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
        {"id": 9, "type": "floating_con", "name": "Chat \u2014 Call", "pid": 901, "app_id": null,
         "shell": "xwayland", "window": 4194307,
         "window_properties": {"class": "Chatter", "instance": "chatter", "title": "Chat \u2014 Call"}}
      ]}
    ]},
    {"id": 3, "type": "output", "name": "HEADLESS-1", "nodes": [
      {"id": 4, "type": "workspace", "name": "1", "nodes": [
        {"id": 5, "type": "con", "name": null, "layout": "splitv", "nodes": [
          {"id": 6, "type": "con", "name": "Weekly sync", "pid": 700, "app_id": "org.example.Meet",
           "shell": "xdg_shell", "nodes": [], "floating_nodes": []},
          {"id": 7, "type": "con", "name": null, "pid": 701, "app_id": "untitled", "shell": "xdg_shell",
           "nodes": [], "floating_nodes": []}
        ]}
      ], "floating_nodes": [
        {"id": 8, "type": "floating_con", "name": "Notes", "pid": 702, "app_id": "notes", "shell": "xdg_shell",
         "nodes": [], "floating_nodes": []}
      ]}
    ]}
  ]})";

struct Expected {
    std::optional<std::string> title;
    std::optional<std::int64_t> pid;
    std::optional<std::string> owner;
};

void expectEntries(const std::vector<WindowEntry>& entries, const std::vector<Expected>& expected) {
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].layer, 0);
        EXPECT_EQ(entries[i].hasName, expected[i].title.has_value());
        EXPECT_EQ(entries[i].name, expected[i].title);
        EXPECT_EQ(entries[i].ownerPid, expected[i].pid);
        EXPECT_EQ(entries[i].ownerName, expected[i].owner);
    }
}

std::string framed(std::uint32_t type, std::string_view body) {
    std::string message = "i3-ipc";
    std::uint32_t fields[2] = {static_cast<std::uint32_t>(body.size()), type};
    message.append(reinterpret_cast<const char*>(fields), sizeof(fields));
    return message.append(body);
}

TEST(SwayTree, EveryViewInTreeOrderWithItsExactPid) {
    auto entries = windowsFromSwayTree(tree);
    ASSERT_TRUE(entries);
    expectEntries(*entries, {
                                {"Chat \u2014 Call", 901, "Chatter"},
                                {"Weekly sync", 700, "org.example.Meet"},
                                {std::nullopt, 701, "untitled"},
                                {"Notes", 702, "notes"},
                            });
}

TEST(SwayTree, OddValuesSkipOnlyWhatIsOdd) {
    auto entries = windowsFromSwayTree(R"({"type": "root", "nodes": [
        {"name": "negative pid", "pid": -1, "app_id": "a", "shell": "xdg_shell"},
        {"name": "huge pid", "pid": 4294967296, "app_id": "a", "shell": "xdg_shell"},
        {"name": "text pid", "pid": "12", "app_id": 5, "shell": "xdg_shell"},
        {"name": 7, "pid": 12, "shell": "xwayland", "window_properties": {"class": null}},
        {"name": "bad )"
                                       "\xff"
                                       R"( byte", "pid": 13, "app_id": "b", "shell": "xdg_shell"},
        {"name": "no nodes list", "type": "con", "nodes": {"pid": 1}}
    ]})");
    ASSERT_TRUE(entries);
    expectEntries(*entries, {
                                {"negative pid", std::nullopt, "a"},
                                {"huge pid", std::nullopt, "a"},
                                {"text pid", std::nullopt, std::nullopt},
                                {std::nullopt, 12, std::nullopt},
                                {"bad \ufffd byte", 13, "b"},
                            });
}

TEST(SwayTree, NoTreeNoList) {
    for (const char* body : {"", "not json", "[]", "\"root\"", "{\"nodes\": [", "null"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(windowsFromSwayTree(body));
    }
    auto empty = windowsFromSwayTree(R"({"type": "root", "nodes": []})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(SwayIpc, AsksForTheTreeAndReadsOneFramedReply) {
    IpcQuery query = swayTreeQuery();
    EXPECT_EQ(query.request, framed(4, ""));

    const std::string reply = framed(4, tree);
    EXPECT_FALSE(query.replyComplete(reply.substr(0, 5), false));
    EXPECT_FALSE(query.replyComplete(reply.substr(0, 14), false));
    EXPECT_FALSE(query.replyComplete(reply.substr(0, reply.size() - 1), false));
    EXPECT_TRUE(query.replyComplete(reply, false));
    auto entries = query.parseReply(reply);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 4u);

    // Not a reply to GET_TREE, or not i3 IPC at all.
    EXPECT_FALSE(query.parseReply(framed(0, R"([{"success": true}])")));
    const std::string alien = "HTTP/1.1 400 Bad";
    EXPECT_TRUE(query.replyComplete(alien, false));
    EXPECT_FALSE(query.parseReply(alien));
}

}  // namespace
}  // namespace sonarel::compositor_ipc
