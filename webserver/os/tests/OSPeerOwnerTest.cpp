// The owner of a connection's other end as the kernel's socket table shows
// it: this process's own sockets, sockets of a child that dropped to the
// user nobody, both ends of the connection, and sockets with no such peer.
#include "webserver/os/OSPeerOwner.h"
#include "testsupport/Requirements.h"
#include "testsupport/webserver/OtherUserListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket connected to 127.0.0.1 `port`, closed with the scope.
struct Connected {
    explicit Connected(unsigned port) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Connected() { close(fd); }
    Connected(const Connected&) = delete;
    Connected& operator=(const Connected&) = delete;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    bool connected = false;
};

// A listening socket of this process on a port the system picks.
struct OwnListener {
    OwnListener() {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        held = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0 &&
               getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port = ntohs(address.sin_port);
    }
    ~OwnListener() { close(fd); }
    OwnListener(const OwnListener&) = delete;
    OwnListener& operator=(const OwnListener&) = delete;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    bool held = false;
    unsigned port = 0;
};

TEST(OSPeerOwner, AConnectionToThisProcessShowsItsOwnUserAtBothEnds) {
    OwnListener listener;
    ASSERT_TRUE(listener.held);
    Connected client(listener.port);
    ASSERT_TRUE(client.connected);
    // Not yet accepted: the connection waits in the listener's queue and
    // is its owner's all the same.
    uid_t owner = 12345;
    EXPECT_EQ(OSTcpPeerOwner(client.fd, &owner), PeerOwnerLookup::Found);
    EXPECT_EQ(owner, geteuid());
    EXPECT_TRUE(OSTcpPeerIsOwnUser(client.fd, nullptr));
    int accepted = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    owner = 12345;
    EXPECT_EQ(OSTcpPeerOwner(accepted, &owner), PeerOwnerLookup::Found);
    EXPECT_EQ(owner, geteuid());
    close(accepted);
}

TEST(OSPeerOwner, SocketsWithoutAPeerOfThisMachineShowNone) {
    uid_t owner = 12345;
    // Never connected, not TCP, no socket at all.
    int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    int datagram = socket(AF_INET, SOCK_DGRAM, 0);
    for (int fd : {unconnected, datagram, -1}) {
        EXPECT_EQ(OSTcpPeerOwner(fd, &owner), PeerOwnerLookup::Failed) << fd;
        EXPECT_FALSE(OSTcpPeerIsOwnUser(fd, &owner)) << fd;
        EXPECT_EQ(owner, static_cast<uid_t>(-1)) << fd;
    }
    close(unconnected);
    close(datagram);
}

TEST(OSPeerOwner, AListenerOfAnotherUserShowsThatUserAndIsNotOurs) {
    std::string why = OtherUserListener::Possible();
    if (!why.empty())
        SKIP_FOR_WANT_OF("root", why);
    OtherUserListener other(0, "HTTP/1.0 200 OK\r\n\r\n");
    ASSERT_TRUE(other.running);
    Connected client(other.port);
    ASSERT_TRUE(client.connected);
    uid_t owner = 12345;
    EXPECT_EQ(OSTcpPeerOwner(client.fd, &owner), PeerOwnerLookup::Found);
    EXPECT_EQ(owner, OtherUserListener::NobodyUid());
    EXPECT_FALSE(OSTcpPeerIsOwnUser(client.fd, &owner));
    EXPECT_EQ(owner, OtherUserListener::NobodyUid());
}

TEST(OSPeerOwner, AClientOfAnotherUserShowsThatUserToTheServerSide) {
    std::string why = OtherUserListener::Possible();
    if (!why.empty())
        SKIP_FOR_WANT_OF("root", why);
    OwnListener listener;
    ASSERT_TRUE(listener.held);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    pid_t child = fork();
    if (child == 0) {
        close(stop[1]);
        if (setgroups(0, nullptr) != 0 ||
            setresgid(OtherUserListener::NobodyGid(), OtherUserListener::NobodyGid(), OtherUserListener::NobodyGid()) !=
                0 ||
            setresuid(OtherUserListener::NobodyUid(), OtherUserListener::NobodyUid(), OtherUserListener::NobodyUid()) !=
                0)
            _exit(2);
        Connected client(listener.port);
        char end;
        // Holds the connection until the test is done with it.
        _exit(client.connected && read(stop[0], &end, 1) == 0 ? 0 : 3);
    }
    close(stop[0]);
    int accepted = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    uid_t owner = 12345;
    EXPECT_EQ(OSTcpPeerOwner(accepted, &owner), PeerOwnerLookup::Found);
    EXPECT_EQ(owner, OtherUserListener::NobodyUid());
    EXPECT_FALSE(OSTcpPeerIsOwnUser(accepted, nullptr));
    close(accepted);
    close(stop[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
