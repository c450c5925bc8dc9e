#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "linux/windows/compositor_ipc/hyprland.h"
#include "linux/windows/compositor_ipc/niri.h"
#include "linux/windows/compositor_ipc/sway.h"

namespace sonarel::compositor_ipc {
namespace {

std::string swayMessage(std::uint32_t type, const std::string& payload) {
    std::string bytes = "i3-ipc";
    const std::uint32_t fields[2] = {static_cast<std::uint32_t>(payload.size()), type};
    bytes.append(reinterpret_cast<const char*>(fields), sizeof(fields));
    return bytes + payload;
}

const std::string subscribed = swayMessage(2, R"({"success": true})");
const std::string retitled =
    swayMessage(0x80000003, R"({"change":"title","container":{"pid":7,"name":"New"}})");
const std::string workspace = swayMessage(0x80000000, R"({"change":"focus"})");

// All that came is consumed.
constexpr std::size_t all = std::string::npos;

struct Case {
    const char* what;
    std::string received;
    std::size_t consumed;  // or all
    bool windowsChanged;
    bool refused;
};

void expectScans(EventScan (*scan)(std::string_view), const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EventScan got = scan(c.received);
        EXPECT_EQ(got.consumed, c.consumed == all ? c.received.size() : c.consumed);
        EXPECT_EQ(got.windowsChanged, c.windowsChanged);
        EXPECT_EQ(got.refused, c.refused);
    }
}

TEST(SwayEvents, WindowEventsChangeTheListOtherMessagesDoNotAndAnythingElseEndsTheStream) {
    const std::string half = retitled.substr(0, retitled.size() - 3);
    expectScans(scanSwayEvents,
                {
                    {"the subscription's reply", subscribed, all, false, false},
                    {"reply and a window event", subscribed + retitled, all, true, false},
                    {"another event", workspace, all, false, false},
                    {"half a header", retitled.substr(0, 8), 0, false, false},
                    {"half a body: left for later", subscribed + half, subscribed.size(), false, false},
                    {"a refused subscription", swayMessage(2, R"({"success": false})"), all, false, true},
                    {"a reply that is not JSON", swayMessage(2, "nonsense"), all, false, true},
                    {"a reply to something never asked", swayMessage(4, "[]"), all, false, true},
                    {"no magic", "HTTP/1.1 200 OK\r\n", 0, false, true},
                });
}

TEST(SwayEvents, AnEventCannotHideBehindALengthPastTheEndOfWhatCame) {
    // A header announcing 4 GiB is waited for, never read past the bytes there.
    std::string huge = "i3-ipc";
    const std::uint32_t fields[2] = {0xFFFFFFFFu, 0x80000003u};
    huge.append(reinterpret_cast<const char*>(fields), sizeof(fields));
    const EventScan scan = scanSwayEvents(huge + "{}");
    EXPECT_EQ(scan.consumed, 0u);
    EXPECT_FALSE(scan.windowsChanged);
}

TEST(HyprlandEvents, WindowEventsChangeTheListAndALastLineWithoutItsNewlineWaits) {
    expectScans(scanHyprlandEvents,
                {
                    {"opened", "openwindow>>80a6f50,2,kitty,Kitty\n", all, true, false},
                    {"closed", "closewindow>>80a6f50\n", all, true, false},
                    {"retitled", "windowtitle>>80a6f50\n", all, true, false},
                    {"retitled, v2", "windowtitlev2>>80a6f50,New\n", all, true, false},
                    {"moved", "movewindowv2>>80a6f50,2,2\n", all, true, false},
                    {"other events", "workspace>>2\nactivewindow>>kitty,Kitty\n", all, false, false},
                    {"an event name alone", "openwindow\n", all, true, false},
                    {"a line still coming", "workspace>>2\nopenwindow>>80a6", 13, false, false},
                    {"a name that only starts like one", "openwindowx>>1\n", all, false, false},
                });
}

TEST(NiriEvents, TheReplyComesFirstThenWindowEventsChangeTheList) {
    expectScans(
        scanNiriEvents,
        {
            {"handled", "{\"Ok\":\"Handled\"}\n", all, false, false},
            {"windows changed", "{\"Ok\":\"Handled\"}\n{\"WindowsChanged\":{\"windows\":[]}}\n", all, true,
             false},
            {"opened or changed", "{\"WindowOpenedOrChanged\":{\"window\":{\"id\":1,\"pid\":7}}}\n", all,
             true, false},
            {"closed", "{\"WindowClosed\":{\"id\":1}}\n", all, true, false},
            {"other events", "{\"WorkspaceActivated\":{\"id\":1,\"focused\":true}}\n", all, false, false},
            {"a line still coming", "{\"WindowClosed\":{\"id\":1}", 0, false, false},
            {"an error reply", "{\"Err\":\"unknown request\"}\n", all, false, true},
            {"another reply", "{\"Ok\":{\"Windows\":[]}}\n", all, false, true},
            {"not JSON", "hello\n", all, false, true},
            {"two keys", "{\"WindowClosed\":{},\"Ok\":1}\n", all, false, true},
        });
}

}  // namespace
}  // namespace sonarel::compositor_ipc
