/*
 * Passes socket calls on to the system, adding close-on-exec, address reuse and a choice between
 * TLS and plain transfer where needed. Errors are sorted into those that are reported to the
 * caller and those the server carries on after. Host lookup shares one static table of interface
 * addresses, which is filled once and then stays in place for the life of the process.
 */
#include "webserver/os/OSSockets.h"

#include "webserver/os/OSDebugOutput.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr int MaxInterfaceAddresses = 14;

// Holds the addresses in the form a hostent needs: a null-terminated list of pointers. The
// pointers lead into the object's own array, so a copy would still point at the original.
struct InterfaceAddresses {
    in_addr addresses[MaxInterfaceAddresses] = {};
    char* list[MaxInterfaceAddresses + 1] = {};
    int count = 0;

    // Must run only once, since it appends at count. The limit passed on keeps count at 14 or
    // less, which leaves the last slot of list for the null.
    void Fill() {
        for (const in_addr& address : OSInterfaceAddresses(MaxInterfaceAddresses)) {
            addresses[count] = address;
            list[count] = reinterpret_cast<char*>(&addresses[count]);
            ++count;
        }
        list[count] = nullptr;
    }
};

InterfaceAddresses interfaceAddresses;
std::once_flag interfaceAddressesFilled;

}  // namespace

// Sockets are never inherited by the programs the server starts: a child
// would otherwise keep the server's ports bound after the server ends.
int OSSocket(int family, int type, int protocol) { return socket(family, type | SOCK_CLOEXEC, protocol); }

int OSListen(int socket, int backlog) { return listen(socket, backlog); }

int OSAccept(int socket, struct sockaddr* address, socklen_t* length) {
    // An accepted socket does not take over close-on-exec from the listening one, so it is asked
    // for again here.
    return accept4(socket, address, length, SOCK_CLOEXEC);
}

int OSConnect(int socket, const struct sockaddr* address, socklen_t length) { return connect(socket, address, length); }

int OSSetSocketOptions(int socket, int level, int name, const void* value, socklen_t length) {
    return setsockopt(socket, level, name, value, length);
}

ssize_t OSSendTo(int socket, const void* data, size_t length, int flags, const struct sockaddr* address,
                 socklen_t addressLength) {
    return sendto(socket, data, length, flags, address, addressLength);
}

int OSGetHostName(char* buffer, size_t size) { return gethostname(buffer, size); }

struct hostent* OSGetHostByAddr(const void* address, socklen_t length, int family) {
    return gethostbyaddr(address, length, family);
}

uint16_t OSHostToNetworkShort(uint16_t value) { return htons(value); }

uint32_t OSHostToNetworkLong(uint32_t value) { return htonl(value); }

uint32_t OSNetworkToHostLong(uint32_t value) { return ntohl(value); }

in_addr_t OSInetAddr(const char* text) { return inet_addr(text); }

int OSCleanupSockets() { return 0; }

int OSBind(int socket, const struct sockaddr* address, socklen_t length) {
    int on = 1;
    // Lets a restarted server bind its port while old connections are still in TIME_WAIT. A
    // failure here is not reported; the result is that of bind.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return bind(socket, address, length);
}

int OSReceive(int socket, void* buffer, int size, int flags, SSL* tls) {
    // The result then follows the TLS library's rules: the reason for a failure comes from
    // SSL_get_error, not from errno alone.
    if (tls)
        return SSL_read(tls, buffer, size);
    return static_cast<int>(recv(socket, buffer, static_cast<size_t>(size), flags));
}

int OSSend(int socket, const void* data, int length, int flags, SSL* tls) {
    if (tls)
        return SSL_write(tls, data, length);
    return static_cast<int>(send(socket, data, static_cast<size_t>(length), flags));
}

ssize_t OSSendPieces(int socket, const struct iovec* pieces, int count, int flags) {
    struct msghdr message = {};
    // msg_iov is not const in the system's structure, but sendmsg only reads the pieces.
    message.msg_iov = const_cast<struct iovec*>(pieces);
    message.msg_iovlen = static_cast<size_t>(count);
    return sendmsg(socket, &message, flags);
}

ssize_t OSSendFile(int socket, int file, int64_t* offset, size_t count) {
    off_t at = static_cast<off_t>(*offset);
    // Given an offset, sendfile leaves the file's own position alone. A short send is normal: from
    // offset 100, with 4096 asked and 1000 sent, it returns 1000 and the offset becomes 1100.
    ssize_t n = sendfile(socket, file, &at, count);
    *offset = at;
    return n;
}

int OSCloseSocket(int socket) {
    if (socket == -1)
        return 0;
    // Shutdown ends the connection itself, even if another descriptor still refers to the socket;
    // close alone would only drop this one.
    shutdown(socket, SHUT_RDWR);
    if (close(socket) != 0)
        return OSReportError("closesocket");
    return 0;
}

int OSShutdownSocket(int socket) {
    if (socket == -1)
        return 0;
    return shutdown(socket, SHUT_RDWR);
}

int OSIgnoreBrokenPipe() {
    // By default, writing to a connection the peer has closed would kill the process; ignored, the
    // send fails with EPIPE instead.
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        return errno;
    return 0;
}

int OSReportError(const char* name) {
    // Taken before the debug output, which may change errno.
    int error = errno;
    if (OSDebugEnabled(OSDebugSocket))
        OSDebugPrint("Error: Function '%s' failure(%d)\n", name, error);
    switch (error) {
    case ENOENT:
    case EINVAL:
    case EMFILE:
    case EPROTO:
    case ECONNRESET:
        if (OSDebugEnabled(OSDebugPort))
            OSDebugPrint("Error: Function '%s' failure(%d)\n", name, error);
        return 0;
    default: return error;
    }
}

bool OSIsAddressInUse(int error) { return error == EACCES || error == EADDRINUSE; }

bool OSIsTimedOut(int error) { return error == ETIMEDOUT; }

int SocketErrorHandler(int* error) {
    int value = error ? *error : 0;
    bool traced = OSDebugEnabled(OSDebugSocket) != 0;
    // EBADF is the only value passed back; the switch below only writes trace lines, and a null
    // pointer counts as no error.
    if (value == EBADF) {
        if (traced)
            OSDebugPrint("RECV Error: SocketErrorHandler(%d)\n", value);
        return EBADF;
    }
    if (traced) {
        switch (value) {
        case ENOTCONN: OSDebugPrint("RECV ERR: ENOTCONN \n"); break;
        case ENOTSOCK: OSDebugPrint("RECV ERR: ENOTSOCK \n"); break;
        case EINVAL: OSDebugPrint("RECV ERR: EINVAL \n"); break;
        case EOPNOTSUPP: OSDebugPrint("RECV ERR: EOPNOTSUPP \n"); break;
        default: break;
        }
    }
    return 0;
}

std::vector<in_addr> OSInterfaceAddresses(size_t most) {
    std::vector<in_addr> found;
    struct ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return found;
    in_addr_t loopback = htonl(INADDR_LOOPBACK);
    // Only addresses that were kept count towards the limit, not skipped interfaces.
    for (struct ifaddrs* i = interfaces; i && found.size() < most; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        if (address.s_addr != loopback)
            found.push_back(address);
    }
    freeifaddrs(interfaces);
    return found;
}

struct hostent* OSGetHostByName(const char* name) {
    struct hostent* answer = gethostbyname(name);
    bool firstCall = false;
    // Other threads wait here until the table is filled, but firstCall turns true only for the
    // caller that filled it. That chance is used up even when its lookup failed.
    std::call_once(interfaceAddressesFilled, [&firstCall] {
        interfaceAddresses.Fill();
        firstCall = true;
    });
    // An empty interface list would leave the machine's entry without any
    // address: the resolver's own addresses stay then.
    if (firstCall && answer && interfaceAddresses.count > 0) {
        // The resolver's entry keeps pointing into the table after the return, which is why the
        // table is static.
        answer->h_addr_list = interfaceAddresses.list;
        answer->h_length = sizeof(in_addr);
    }
    return answer;
}

void OSGetNodeName(char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    struct utsname names;
    if (uname(&names) != 0) {
        buffer[0] = '\0';
        return;
    }
    // strncpy writes no zero when it cuts the name: with size 8 it copies up to 7 bytes, and the
    // next line ends the text.
    std::strncpy(buffer, names.nodename, static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
}
