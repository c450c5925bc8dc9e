#include "linux/sock_diag/unix_diag_reply.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>

#include <cerrno>
#include <cstring>

namespace sonarel::sock_diag {
namespace {

// Copies a fixed-size record out of the datagram; the datagram's bytes need
// not be aligned for it.
template <typename Record>
Record recordAt(std::string_view bytes) {
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

constexpr std::size_t align(std::size_t length) {
    return (length + NLMSG_ALIGNTO - 1) & ~std::size_t(NLMSG_ALIGNTO - 1);
}
// The attributes follow the message without padding.
static_assert(sizeof(unix_diag_msg) == align(sizeof(unix_diag_msg)));

// Reads the attributes after a unix_diag_msg into `socket`; false when one
// does not fit.
bool readAttributes(std::string_view attributes, UnixSocket& socket) {
    while (!attributes.empty()) {
        if (attributes.size() < sizeof(rtattr)) return false;
        auto header = recordAt<rtattr>(attributes);
        if (header.rta_len < sizeof(rtattr) || header.rta_len > attributes.size()) return false;
        std::string_view payload = attributes.substr(sizeof(rtattr), header.rta_len - sizeof(rtattr));
        switch (header.rta_type) {
            case UNIX_DIAG_NAME:
                socket.name = std::string(payload);
                break;
            case UNIX_DIAG_PEER:
                if (payload.size() < sizeof(std::uint32_t)) return false;
                socket.peer = recordAt<std::uint32_t>(payload);
                break;
            case UNIX_DIAG_VFS: {
                if (payload.size() < sizeof(unix_diag_vfs)) return false;
                auto vfs = recordAt<unix_diag_vfs>(payload);
                socket.file = SocketFile{vfs.udiag_vfs_dev, vfs.udiag_vfs_ino};
                break;
            }
            default:
                break;
        }
        attributes.remove_prefix(std::min(attributes.size(), align(header.rta_len)));
    }
    return true;
}

}  // namespace

UnixDiagBatch parseUnixDiagReply(std::string_view datagram) {
    UnixDiagBatch batch;
    while (!datagram.empty() && !batch.done && batch.error == 0) {
        if (datagram.size() < sizeof(nlmsghdr)) {
            batch.error = EBADMSG;
            break;
        }
        auto header = recordAt<nlmsghdr>(datagram);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size()) {
            batch.error = EBADMSG;
            break;
        }
        std::string_view body = datagram.substr(sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr));
        switch (header.nlmsg_type) {
            case NLMSG_DONE:
                batch.done = true;
                break;
            case NLMSG_ERROR: {
                if (body.size() < sizeof(nlmsgerr)) {
                    batch.error = EBADMSG;
                    break;
                }
                int code = recordAt<nlmsgerr>(body).error;
                // An acknowledgement carries 0; anything else is -errno.
                if (code != 0) batch.error = code < 0 && code > -4096 ? -code : EBADMSG;
                break;
            }
            case SOCK_DIAG_BY_FAMILY: {
                if (body.size() < sizeof(unix_diag_msg)) {
                    batch.error = EBADMSG;
                    break;
                }
                auto message = recordAt<unix_diag_msg>(body);
                UnixSocket socket{message.udiag_ino, message.udiag_state, {}, {}, {}};
                if (!readAttributes(body.substr(sizeof(unix_diag_msg)), socket)) {
                    batch.error = EBADMSG;
                    break;
                }
                batch.sockets.push_back(std::move(socket));
                break;
            }
            default:
                break;  // NLMSG_NOOP and the like
        }
        datagram.remove_prefix(std::min(datagram.size(), align(header.nlmsg_len)));
    }
    return batch;
}

}  // namespace sonarel::sock_diag
