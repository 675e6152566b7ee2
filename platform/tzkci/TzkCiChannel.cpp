// The channel-interface driver calls over a Unix-domain socket to the
// simulated management processor (TzkSim.h). The creator's channel starts
// the simulator and is the one that receives; the key names the simulator's
// socket.
#include "tzkci.h"
#include "TzkCiTesting.h"
#include "TzkSim.h"

#include <errno.h>
#include <stddef.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>

struct tzkci_channel {
    int fd = -1;
    bool creator = false;
};

namespace {

const char keyPrefix[] = "tzkci:";
const int sliceMs = 20;

int Connect(const std::string& name, char greeting) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() + 1 >= sizeof address.sun_path) {
        close(fd);
        return -1;
    }
    memcpy(address.sun_path + 1, name.data(), name.size());
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        send(fd, &greeting, 1, MSG_NOSIGNAL) != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int TzkCiInitialize(int) { return 0; }

int TzkCiCreateRel(char* key, tzkci_handle* handle, int, int, int, int, int, int) {
    if (!key || !handle)
        return -1;
    std::string name = tzkci::Simulator::Start();
    if (name.empty())
        return -1;
    int fd = Connect(name, 'C');
    if (fd < 0) {
        tzkci::Simulator::Stop();
        return -1;
    }
    std::string text = keyPrefix + name;
    memset(key, 0, TZKCI_KEY_SIZE);
    memcpy(key, text.data(), std::min(text.size(), size_t(TZKCI_KEY_SIZE - 1)));
    *handle = new tzkci_channel{fd, true};
    return 0;
}

int TzkCiOpenRel(const char* key, tzkci_handle* handle) {
    if (!key || !handle)
        return -1;
    std::string text(key, strnlen(key, TZKCI_KEY_SIZE));
    if (text.compare(0, sizeof keyPrefix - 1, keyPrefix) != 0)
        return -1;
    int fd = Connect(text.substr(sizeof keyPrefix - 1), 'O');
    if (fd < 0)
        return -1;
    *handle = new tzkci_channel{fd, false};
    return 0;
}

int TzkCiSendRel(tzkci_handle handle, const void* packet, int length, int* status, int) {
    int ignored;
    int& result = status ? *status : ignored;
    if (!handle || handle->fd < 0) {
        result = tzkci_status_bad_connection;
        return -1;
    }
    if (!packet || length <= 0 || length > IPMB_MAX_LENGTH) {
        result = tzkci_status_bad_connection;
        return -1;
    }
    if (send(handle->fd, packet, size_t(length), MSG_NOSIGNAL) != length) {
        result = (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) ? tzkci_status_disconnected
                                                                              : tzkci_status_bad_connection;
        return -1;
    }
    result = tzkci_status_ok;
    return 0;
}

int TzkCiRecvRel(tzkci_handle handle, void* buffer, int size, int* status, int* timeout) {
    int ignored;
    int& result = status ? *status : ignored;
    if (!handle || handle->fd < 0 || !handle->creator || !buffer || size <= 0) {
        result = tzkci_status_bad_connection;
        return 0;
    }
    int wait = timeout ? *timeout : 0;
    int64_t end = tzkci::MonotonicMs() + wait;
    for (;;) {
        int64_t left = end - tzkci::MonotonicMs();
        pollfd fd{handle->fd, POLLIN, 0};
        int ready = poll(&fd, 1, int(left < sliceMs ? (left > 0 ? left : 0) : sliceMs));
        if (ready > 0) {
            ssize_t got = recv(handle->fd, buffer, size_t(size), MSG_DONTWAIT);
            if (got > 0) {
                result = tzkci_status_ok;
                return int(got);
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                result = tzkci_status_disconnected;
                return 0;
            }
        } else if (ready < 0 && errno != EINTR) {
            result = tzkci_status_bad_connection;
            return 0;
        }
        // A thread asked to end leaves the wait as if nothing came.
        if (left <= 0 || testcancel_thread()) {
            result = tzkci_status_no_data;
            return 0;
        }
    }
}

int TzkCiCloseRel(tzkci_handle handle) {
    if (!handle)
        return -1;
    if (handle->fd >= 0)
        close(handle->fd);
    if (handle->creator)
        tzkci::Simulator::Stop();
    delete handle;
    return 0;
}
