// The channel-interface driver calls over a Unix-domain socket to the
// simulated management processor (TzkSim.h). The creator's channel starts
// the simulator and is the one that receives; the key names the simulator's
// socket. The support layer's SRAM reads and writes reach the simulator the
// same way, each over a connection of its own answered on that connection.
#include "platform/tzkci/tzkci.h"
#include "platform/tzkci/TzkCiTesting.h"
#include "platform/tzkci/TzkSim.h"

#include <errno.h>
#include <stddef.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>

// `creator` decides two things: whether the handle may receive, and whether closing it stops the
// simulator.
struct tzkci_channel {
    int fd = -1;
    bool creator = false;
};

namespace {

const char keyPrefix[] = "tzkci:";
// The longest single poll in TzkCiRecvRel, and so about how long a request to end the thread can
// go unseen there.
const int sliceMs = 20;

// Returns a connected socket that the caller must close, or -1. The greeting byte tells the
// simulator the kind of connection: 'C' from the creator, 'O' from an opener, 'S' for an SRAM
// request. SOCK_SEQPACKET keeps message borders, so one send arrives as one packet.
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
    // The name starts at the second byte: a leading zero puts it in Linux's abstract namespace,
    // where no file is left behind. With 108 bytes in sun_path, names of up to 106 characters pass
    // the check above.
    memcpy(address.sun_path + 1, name.data(), name.size());
    // In an abstract address each byte within the length belongs to the name, so the length must
    // stop at its last character; passing the whole structure would name another socket.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || send(fd, &greeting, 1, MSG_NOSIGNAL) != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int TzkCiInitialize(int) { return 0; }

// `key` must have room for TZKCI_KEY_SIZE bytes; it receives the text that TzkCiOpenRel takes. The
// numeric arguments are ignored.
int TzkCiCreateRel(char* key, tzkci_handle* handle, int, int, int, int, int, int) {
    if (!key || !handle)
        return -1;
    std::string name = tzkci::Simulator::Start();
    if (name.empty())
        return -1;
    int fd = Connect(name, 'C');
    if (fd < 0) {
        // There is no handle yet whose closing would stop the simulator, so it is stopped here.
        tzkci::Simulator::Stop();
        return -1;
    }
    std::string text = keyPrefix + name;
    memset(key, 0, TZKCI_KEY_SIZE);
    // Connect has accepted the name, so prefix and name take at most 6 + 106 = 112 of the 128
    // bytes and the key is not cut; the memset supplies the terminator.
    memcpy(key, text.data(), std::min(text.size(), size_t(TZKCI_KEY_SIZE - 1)));
    *handle = new tzkci_channel{fd, true};
    return 0;
}

// Joins a running simulator by its key and starts none. The handle can send but is refused by
// TzkCiRecvRel.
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

// Returns 0 or -1 with the reason in `status`, which may be null. A packet has 1 to
// IPMB_MAX_LENGTH (64) bytes.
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
    // MSG_NOSIGNAL turns a closed peer into EPIPE, reported as disconnected below; without it
    // SIGPIPE could end the process.
    if (send(handle->fd, packet, size_t(length), MSG_NOSIGNAL) != length) {
        result = (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) ? tzkci_status_disconnected
                                                                              : tzkci_status_bad_connection;
        return -1;
    }
    result = tzkci_status_ok;
    return 0;
}

// Returns the packet's length, or 0 with the reason in `status`. A null or zero timeout makes one
// check without waiting. A packet longer than `size` is cut to it.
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
        // Waits for the time left, at least 0 and at most one slice: a timeout of 50 ms becomes
        // polls of about 20, 20 and 10 ms.
        int ready = poll(&fd, 1, int(left < sliceMs ? (left > 0 ? left : 0) : sliceMs));
        if (ready > 0) {
            // MSG_DONTWAIT keeps the call from blocking if the packet is gone after the poll;
            // EAGAIN then leads back to the deadline check.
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

// Frees the handle, which must not be used afterwards by another thread either. The creator's call
// also ends the simulator that the other channels talk to.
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

// ---- SRAM ------------------------------------------------------------------

namespace {

const int sramWaitMs = 5000;
const int sramMaxLength = 32;

// One SRAM request {op, n, three addresses low byte first, instance, length,
// data} to the simulator of the shared record's channel; the reply's status
// byte, then its data into `out`. -1 when the simulator cannot be reached.
int SramRequest(uint8_t op, int n, const uint16_t* address, int index, int length, const uint8_t* data, uint8_t* out) {
    // Index and length travel in one byte each, and the length is further held to the 32 data
    // bytes that request and reply have room for.
    if (!shm || !address || n < 1 || n > 3 || index < 0 || index > 0xFF || length < 0 || length > sramMaxLength)
        return -1;
    std::string key(shm->the_dispatch.key, strnlen(shm->the_dispatch.key, TZKCI_KEY_SIZE));
    if (key.compare(0, sizeof keyPrefix - 1, keyPrefix) != 0)
        return -1;
    int fd = Connect(key.substr(sizeof keyPrefix - 1), 'S');
    if (fd < 0)
        return -1;
    // Reading 8 bytes at address 0x1234 of instance 2 with n = 1 sends 'R', 1, 0x34, 0x12, 0, 0,
    // 0, 0, 2, 8. Unused addresses go out as zero, so the header has 10 bytes whatever n is.
    uint8_t request[10 + sramMaxLength] = {op, uint8_t(n)};
    for (int i = 0; i < 3; ++i) {
        uint16_t word = i < n ? address[i] : 0;
        request[2 + 2 * i] = uint8_t(word & 0xFF);
        request[3 + 2 * i] = uint8_t(word >> 8);
    }
    request[8] = uint8_t(index);
    request[9] = uint8_t(length);
    size_t size = 10;
    if (data) {
        memcpy(request + 10, data, size_t(length));
        size += size_t(length);
    }
    uint8_t reply[1 + sramMaxLength];
    ssize_t got = -1;
    pollfd ready{fd, POLLIN, 0};
    // The reply gets up to sramWaitMs to arrive. On a failed send or a timeout `got` stays -1, and
    // the socket is closed on the same path as after success.
    if (send(fd, request, size, MSG_NOSIGNAL) == ssize_t(size) && poll(&ready, 1, sramWaitMs) > 0)
        got = recv(fd, reply, sizeof reply, 0);
    close(fd);
    if (got < 1 || reply[0] != 0)
        return -1;
    if (out) {
        // A reply of another length counts as a failure, so the caller's buffer is either filled
        // completely or left alone.
        if (got != 1 + length)
            return -1;
        memcpy(out, reply + 1, size_t(length));
    }
    return 0;
}

}  // namespace

// Sends the bare header, where the length says how much to return. The unnamed argument is
// ignored.
int read_sram_data(int n, const uint16_t* address, int index, int, int length, uint8_t* buffer) {
    if (!buffer)
        return -1;
    return SramRequest('R', n, address, index, length, nullptr, buffer);
}

// Sends the header followed by the data; success rests on the reply's status byte alone.
int write_sram_data(int n, const uint16_t* address, int index, int, int length, const uint8_t* buffer) {
    if (!buffer)
        return -1;
    return SramRequest('W', n, address, index, length, buffer, nullptr);
}
