#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Builds the datagrams of a unix_diag dump as the kernel writes them.
namespace sonarel::sock_diag::testing {

inline void append(std::string& bytes, const void* data, std::size_t size) {
    bytes.append(static_cast<const char*>(data), size);
    bytes.resize(NLMSG_ALIGN(bytes.size()), '\0');
}

inline std::string attribute(std::uint16_t type, std::string_view payload) {
    rtattr header{static_cast<unsigned short>(RTA_LENGTH(payload.size())), type};
    std::string bytes;
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    append(bytes, payload.data(), payload.size());
    return bytes;
}

template <typename Value>
std::string attribute(std::uint16_t type, const Value& value) {
    return attribute(type, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

inline std::string message(std::uint16_t type, std::string_view body) {
    nlmsghdr header{static_cast<std::uint32_t>(NLMSG_LENGTH(body.size())), type, NLM_F_MULTI, 1, 0};
    std::string bytes;
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    append(bytes, body.data(), body.size());
    return bytes;
}

inline std::string socketMessage(std::uint32_t inode, std::uint8_t state, std::string_view attributes) {
    unix_diag_msg body{};
    body.udiag_family = AF_UNIX;
    body.udiag_type = SOCK_STREAM;
    body.udiag_state = state;
    body.udiag_ino = inode;
    std::string bytes(reinterpret_cast<const char*>(&body), sizeof body);
    return message(SOCK_DIAG_BY_FAMILY, bytes + std::string(attributes));
}

inline std::string doneMessage() {
    int status = 0;
    return message(NLMSG_DONE, std::string_view(reinterpret_cast<const char*>(&status), sizeof status));
}

inline std::string errorMessage(int error) {
    nlmsgerr body{};
    body.error = -error;
    return message(NLMSG_ERROR, std::string_view(reinterpret_cast<const char*>(&body), sizeof body));
}

}  // namespace sonarel::sock_diag::testing
