// One exact query of the kernel's TCP socket table for the socket at the
// other end of a connection: its four numbers turned round.
#include "webserver/os/OSPeerOwner.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// A peer that the kernel still lists as half-open (its final ACK not yet
// taken in, on another processor) is asked again: at most this many times,
// a millisecond apart.
constexpr int HalfOpenTries = 200;

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

enum class Answer { Owner, HalfOpen, None, Error };

// Closes the netlink socket on every way out.
class NetlinkSocket {
public:
    NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

Answer AskOnce(const sockaddr_in& self, const sockaddr_in& peer, uid_t* uid) {
    NetlinkSocket netlink;
    if (netlink.fd() < 0)
        return Answer::Error;
    timeval limit = {2, 0};
    setsockopt(netlink.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    DiagRequest request = {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    // The peer's socket: its source is our destination and the other way round.
    request.body.id.idiag_sport = peer.sin_port;
    request.body.id.idiag_dport = self.sin_port;
    request.body.id.idiag_src[0] = peer.sin_addr.s_addr;
    request.body.id.idiag_dst[0] = self.sin_addr.s_addr;
    request.body.id.idiag_if = 0;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink.fd(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof request))
        return Answer::Error;
    alignas(nlmsghdr) char buffer[8192];
    ssize_t length = recv(netlink.fd(), buffer, sizeof buffer, 0);
    if (length < 0)
        return Answer::Error;
    for (nlmsghdr* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, static_cast<unsigned>(length));
         message = NLMSG_NEXT(message, length)) {
        if (message->nlmsg_type == NLMSG_ERROR) {
            const nlmsgerr* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            // No such socket: nothing of this machine at the other end.
            return message->nlmsg_len >= NLMSG_LENGTH(sizeof *error) && error->error == -ENOENT ? Answer::None
                                                                                                : Answer::Error;
        }
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const inet_diag_msg* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        if (found->id.idiag_sport != peer.sin_port || found->id.idiag_src[0] != peer.sin_addr.s_addr ||
            found->id.idiag_dport != self.sin_port || found->id.idiag_dst[0] != self.sin_addr.s_addr)
            continue;
        // A half-open connection is listed with owner 0 whoever owns the
        // listening socket: never taken for an owner.
        if (found->idiag_state == TCP_SYN_RECV || found->idiag_state == TCP_SYN_SENT)
            return Answer::HalfOpen;
        *uid = static_cast<uid_t>(found->idiag_uid);
        return Answer::Owner;
    }
    return Answer::None;
}

}  // namespace

PeerOwnerLookup OSTcpPeerOwner(int socket, uid_t* uid) {
    sockaddr_in self = {}, peer = {};
    socklen_t selfLength = sizeof self, peerLength = sizeof peer;
    if (socket < 0 || !uid || getsockname(socket, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 ||
        getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || self.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return PeerOwnerLookup::Failed;
    for (int tries = 0; tries < HalfOpenTries; ++tries) {
        switch (AskOnce(self, peer, uid)) {
        case Answer::Owner: return PeerOwnerLookup::Found;
        case Answer::None: return PeerOwnerLookup::NotShown;
        case Answer::Error: return PeerOwnerLookup::Failed;
        case Answer::HalfOpen: break;
        }
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return PeerOwnerLookup::NotShown;
}

bool OSTcpPeerIsOwnUser(int socket, uid_t* owner) {
    uid_t uid = static_cast<uid_t>(-1);
    bool found = OSTcpPeerOwner(socket, &uid) == PeerOwnerLookup::Found;
    if (owner)
        *owner = found ? uid : static_cast<uid_t>(-1);
    return found && uid == geteuid();
}
