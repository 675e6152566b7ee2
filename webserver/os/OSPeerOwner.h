// The user that owns the other end of a TCP connection of this machine, as
// the kernel's socket table shows it (NETLINK_SOCK_DIAG): the proof that a
// peer on one of this host's addresses is a process of this installation
// before a secret is sent to it or taken from it.
#pragma once

#include <sys/types.h>

enum class PeerOwnerLookup {
    Found,     // *uid holds the owner of the peer's socket
    NotShown,  // the kernel shows no socket of this machine at the other end
    Failed,    // the socket table could not be asked (no IPv4 TCP socket, netlink refused)
};

// For a connected IPv4 TCP socket: the owner of the socket at its other end.
// A peer socket that the kernel lists only as a half-open connection (whose
// owner it does not show) is asked again a bounded number of times.
PeerOwnerLookup OSTcpPeerOwner(int socket, uid_t* uid);

// True when the other end of `socket` is a socket of this process's own
// (effective) user. *owner, when given, receives the owner found, or
// (uid_t)-1 when none was shown.
bool OSTcpPeerIsOwnUser(int socket, uid_t* owner);
