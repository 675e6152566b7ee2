/*
 * Checks the socket wrappers on real loopback connections, the sorting of socket errors, the host
 * and node name lookups, and the helpers that run shell commands. The exchange test runs in one
 * thread: it binds, listens, connects, accepts, sends and receives in turn, relying on the kernel
 * to queue the connection and the bytes. The host entry test compares the wrapper's list with what
 * the resolver and the interface table say on the machine it runs on.
 */
#include "webserver/os/OSProcesses.h"
#include "webserver/os/OSSockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(OSSockets, ErrorClassification) {
    // A `reported` value of 0 means the error is swallowed; otherwise the same number comes back.
    const struct {
        int error;
        int reported;
    } cases[] = {{ECONNRESET, 0},          {ENOENT, 0},   {EINVAL, 0}, {EMFILE, 0}, {EPROTO, 0},
                 {EADDRINUSE, EADDRINUSE}, {EPIPE, EPIPE}};
    for (const auto& c : cases) {
        // OSReportError is given only a label and takes the error from errno, so errno is set
        // right before the call.
        errno = c.error;
        EXPECT_EQ(OSReportError("recv"), c.reported) << c.error;
    }
    // SocketErrorHandler takes a pointer, so the errors need variables. A reset or unconnected
    // socket becomes 0, while a bad descriptor is passed on.
    int bad = EBADF, reset = ECONNRESET, notConnected = ENOTCONN;
    EXPECT_EQ(SocketErrorHandler(&bad), EBADF);
    EXPECT_EQ(SocketErrorHandler(&reset), 0);
    EXPECT_EQ(SocketErrorHandler(&notConnected), 0);
    EXPECT_TRUE(OSIsAddressInUse(EADDRINUSE));
    // A refused permission is classed as "in use" too, so callers cannot tell the two apart by
    // this function.
    EXPECT_TRUE(OSIsAddressInUse(EACCES));
    EXPECT_FALSE(OSIsAddressInUse(ETIMEDOUT));
    EXPECT_TRUE(OSIsTimedOut(ETIMEDOUT));
    EXPECT_EQ(OSCloseSocket(-1), 0);
    EXPECT_EQ(OSCleanupSockets(), 0);
    EXPECT_EQ(OSIgnoreBrokenPipe(), 0);
}

TEST(OSSockets, LoopbackExchange) {
    int listener = OSSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = OSInetAddr("127.0.0.1");
    // Port 0 lets the system pick a free port; getsockname below writes it back into `address`,
    // which the rival and the client then use.
    address.sin_port = 0;
    ASSERT_EQ(OSBind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int reuse = 0;
    socklen_t length = sizeof reuse;
    // The test never sets this option, so finding it on shows that the wrappers do.
    getsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, &length);
    EXPECT_EQ(reuse, 1);
    ASSERT_EQ(OSListen(listener, 5), 0);
    // The length is in-out and was last used for the option's int, so it must be set again for the
    // address.
    length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    // A second socket on the same port is refused with "address in use".
    int rival = OSSocket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(OSBind(rival, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Checked before the rival is closed, as another call could change errno.
    EXPECT_TRUE(OSIsAddressInUse(errno));
    EXPECT_EQ(OSCloseSocket(rival), 0);

    int client = OSSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(OSConnect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The connect has already completed against the listen queue, so accept finds it waiting.
    int server = OSAccept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    // Programs the server starts must not inherit its sockets.
    for (int fd : {listener, client, server})
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    EXPECT_EQ(OSSend(client, "GET / HTTP/1.0\r\n\r\n", 18, 0, nullptr), 18);
    // Zeroed because the 18 bytes travel without a terminator; the string comparison below needs
    // one.
    char buffer[64] = {};
    EXPECT_EQ(OSReceive(server, buffer, sizeof buffer, 0, nullptr), 18);
    EXPECT_STREQ(buffer, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(OSCloseSocket(client), 0);
    // With the client closed and its data consumed, 0 marks the orderly end of the stream, not an
    // error.
    EXPECT_EQ(OSReceive(server, buffer, sizeof buffer, 0, nullptr), 0);
    EXPECT_EQ(OSCloseSocket(server), 0);
    EXPECT_EQ(OSCloseSocket(listener), 0);
    EXPECT_EQ(OSHostToNetworkShort(0x1234), htons(0x1234));
    EXPECT_EQ(OSNetworkToHostLong(OSHostToNetworkLong(0x01020304u)), 0x01020304u);
}

// Makes copies because the resolver's entry lives in static storage that a later lookup may
// overwrite. The list ends with a null pointer, and memcpy avoids assuming that its entries are
// aligned. Entries must be IPv4.
std::vector<in_addr_t> Addresses(const hostent* entry) {
    std::vector<in_addr_t> addresses;
    for (char** address = entry->h_addr_list; *address; ++address) {
        in_addr value;
        std::memcpy(&value, *address, sizeof value);
        addresses.push_back(value.s_addr);
    }
    return addresses;
}

// The IPv4 addresses of the machine's interfaces other than 127.0.0.1.
std::vector<in_addr_t> InterfaceAddresses() {
    std::vector<in_addr_t> addresses;
    struct ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return addresses;
    // An interface may have no address at all, so ifa_addr is tested before its family is read.
    for (struct ifaddrs* i = interfaces; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
            in_addr_t address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            if (address != htonl(INADDR_LOOPBACK))
                addresses.push_back(address);
        }
    freeifaddrs(interfaces);
    return addresses;
}

// The machine's own entry lists its interface addresses; on a machine whose
// only interface is loopback (a container, a private network namespace) it
// keeps the resolver's addresses instead of listing none.
TEST(OSSockets, OwnHostEntryListsTheInterfaceAddresses) {
    char host[256] = {};
    ASSERT_EQ(OSGetHostName(host, sizeof host), 0);
    hostent* plain = gethostbyname(host);
    if (!plain)
        GTEST_SKIP() << "the host name does not resolve here";
    // Copied before OSGetHostByName runs, since that call may reuse the storage `plain` points to.
    std::vector<in_addr_t> resolved = Addresses(plain);
    std::vector<in_addr_t> interfaces = InterfaceAddresses();

    hostent* own = OSGetHostByName(host);
    ASSERT_NE(own, nullptr);
    std::vector<in_addr_t> listed = Addresses(own);
    if (interfaces.empty()) {
        EXPECT_EQ(listed, resolved);
    } else {
        // At least one and at most 14 addresses are accepted, so a machine with more interfaces
        // need not see them all listed. Those listed must belong to an interface and must not be
        // 127.0.0.1.
        EXPECT_GE(listed.size(), 1u);
        EXPECT_LE(listed.size(), 14u);
        for (in_addr_t address : listed) {
            EXPECT_NE(address, htonl(INADDR_LOOPBACK));
            EXPECT_NE(std::find(interfaces.begin(), interfaces.end(), address), interfaces.end());
        }
    }
    // Later calls get the resolver's plain answer.
    hostent* loopback = OSGetHostByName("localhost");
    ASSERT_NE(loopback, nullptr);
    in_addr first;
    std::memcpy(&first, loopback->h_addr_list[0], sizeof first);
    EXPECT_EQ(first.s_addr, htonl(INADDR_LOOPBACK));
}

TEST(OSSockets, NodeName) {
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    char buffer[256];
    OSGetNodeName(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, names.nodename);
    char small[3];
    OSGetNodeName(small, sizeof small);
    // Three bytes leave room for two characters; the minimum covers a node name shorter than that.
    EXPECT_EQ(std::strlen(small), std::min<size_t>(2, std::strlen(names.nodename)));
}

TEST(OSProcesses, ShellCommandsInChildProcesses) {
    char output[8];
    // Only 7 of the 11 characters fit beside the terminator; cutting the output does not make the
    // command fail.
    EXPECT_EQ(process_linux_cmd("printf 'hello world'", output, sizeof output), 0);
    EXPECT_STREQ(output, "hello w");
    char big[64];
    // This is more than a pipe normally holds. The command can reach its last printf and end with
    // 0 only if its output is still read after the buffer is full.
    EXPECT_EQ(process_linux_cmd("head -c 200000 /dev/zero | tr '\\0' x; printf done", big, sizeof big), 0);
    EXPECT_EQ(std::string(big), std::string(63, 'x'));
    EXPECT_EQ(process_linux_cmd("true", big, sizeof big), 0);
    EXPECT_STREQ(big, "");
    // The answer is 1, not the command's own exit status 3.
    EXPECT_EQ(execute_linux_cmd("exit 3"), 1);
}

}  // namespace
