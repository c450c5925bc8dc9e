#include "linux/windows/compositor_ipc/sway.h"

#include <cstdint>
#include <cstring>

#include "linux/windows/compositor_ipc/json_fields.h"
#include "linux/windows/toplevel_entry.h"

namespace sonarel::compositor_ipc {

namespace {

// Every i3 IPC message: the magic, the payload length and the message type,
// both 32-bit in the host's byte order, then the payload.
constexpr std::string_view magic = "i3-ipc";
constexpr std::size_t headerBytes = magic.size() + 2 * sizeof(std::uint32_t);
constexpr std::uint32_t getTree = 4;
constexpr std::uint32_t subscribe = 2;
// Events have the high bit set; a window event is event 3.
constexpr std::uint32_t windowEvent = 0x80000003;
constexpr std::uint32_t eventBit = 0x80000000;

std::string message(std::uint32_t type, std::string_view payload = {}) {
    std::string bytes(magic);
    std::uint32_t fields[2] = {static_cast<std::uint32_t>(payload.size()), type};
    bytes.append(reinterpret_cast<const char*>(fields), sizeof(fields));
    bytes.append(payload);
    return bytes;
}

struct Header {
    std::uint32_t length = 0;
    std::uint32_t type = 0;
};

std::optional<Header> headerOf(std::string_view bytes) {
    if (bytes.size() < headerBytes || bytes.substr(0, magic.size()) != magic) return std::nullopt;
    Header header;
    std::memcpy(&header.length, bytes.data() + magic.size(), sizeof(header.length));
    std::memcpy(&header.type, bytes.data() + magic.size() + sizeof(header.length), sizeof(header.type));
    return header;
}

bool replyComplete(std::string_view received, bool) {
    auto header = headerOf(received);
    // A wrong magic is whole as it stands: parsing it fails.
    if (!header) return received.size() >= headerBytes;
    return received.size() - headerBytes >= header->length;
}

std::optional<std::vector<WindowEntry>> windowsFromReply(std::string_view reply) {
    auto header = headerOf(reply);
    if (!header || header->type != getTree) return std::nullopt;
    return windowsFromSwayTree(reply.substr(headerBytes, header->length));
}

// A SUBSCRIBE reply: {"success": true}.
bool subscribed(std::string_view body) {
    auto reply = parseJson(body);
    if (!reply || !reply->is_object()) return false;
    auto success = reply->find("success");
    return success != reply->end() && success->is_boolean() && success->get<bool>();
}

std::optional<std::string> ownerOf(const nlohmann::json& view) {
    if (auto appId = stringField(view, "app_id")) return appId;
    auto properties = view.find("window_properties");
    if (properties == view.end()) return std::nullopt;
    return stringField(*properties, "class");
}

void collectViews(const nlohmann::json& node, std::vector<WindowEntry>& views, int depth) {
    // parseJson bounds the depth; this keeps the stack safe on its own.
    if (!node.is_object() || depth > static_cast<int>(windows::maxJsonDepth)) return;
    if (node.contains("pid") || node.contains("shell")) {
        if (views.size() == windows::maxWindowsPerSource) throw tooManyWindows();
        views.push_back(
            windows::toplevelEntry(stringField(node, "name"), pidField(node, "pid"), ownerOf(node)));
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        auto list = node.find(children);
        if (list == node.end() || !list->is_array()) continue;
        for (const auto& child : *list) collectViews(child, views, depth + 1);
    }
}

}  // namespace

IpcQuery swayTreeQuery() { return IpcQuery{message(getTree), replyComplete, windowsFromReply}; }

std::optional<std::vector<WindowEntry>> windowsFromSwayTree(std::string_view body) {
    auto tree = parseJson(body);
    if (!tree || !tree->is_object()) return std::nullopt;
    std::vector<WindowEntry> views;
    collectViews(*tree, views, 0);
    return views;
}

EventScan scanSwayEvents(std::string_view received) {
    EventScan scan;
    for (;;) {
        const std::string_view rest = received.substr(scan.consumed);
        if (rest.size() < headerBytes) break;
        auto header = headerOf(rest);
        if (!header) {
            scan.refused = true;  // not an i3 IPC message: the stream is not sway's
            break;
        }
        if (rest.size() - headerBytes < header->length) break;  // the rest is still coming
        const std::string_view body = rest.substr(headerBytes, header->length);
        scan.consumed += headerBytes + header->length;
        if (header->type == windowEvent) {
            scan.windowsChanged = true;
        } else if (header->type == subscribe) {
            scan.refused = !subscribed(body);
        } else if ((header->type & eventBit) == 0) {
            scan.refused = true;  // a reply to nothing this connection asked
        }
        if (scan.refused) break;
    }
    return scan;
}

EventSubscription swayWindowEvents(std::string socketPath) {
    return EventSubscription{[path = std::move(socketPath)]() -> std::optional<std::string> { return path; },
                             message(subscribe, R"(["window"])"), scanSwayEvents};
}

std::unique_ptr<windows::WindowSource> makeSwayIpcSource(std::string socketPath,
                                                         std::shared_ptr<windows::EventLoop> loop) {
    return std::make_unique<IpcSource>(
        "sway IPC", [path = socketPath]() -> std::optional<std::string> { return path; }, swayTreeQuery(),
        swayWindowEvents(socketPath), std::move(loop));
}

}  // namespace sonarel::compositor_ipc
