/*
 * Limits how long socket calls may wait. The connect is made non-blocking for its duration and
 * watched with poll against a deadline, while sends and receives get their limits from socket
 * options that the kernel applies to later calls.
 */
#include "webserver/os/OSSocketTimeouts.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>

int OSConnectWithin(int socket, const struct sockaddr* address, socklen_t length, int milliseconds) {
    if (milliseconds <= 0)
        return connect(socket, address, length);
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    int result = connect(socket, address, length);
    // errno is saved at once because the later calls, including the fcntl that restores the flags,
    // may change it.
    int error = result == 0 ? 0 : errno;
    if (result != 0 && error == EINPROGRESS) {
        // A fixed end on the steady clock means that interrupted polls do not lengthen the wait
        // and clock changes do not affect it.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd waiting = {socket, POLLOUT, 0};
            int ready = poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                error = errno;
                break;
            }
            if (ready == 0) {
                error = ETIMEDOUT;
                break;
            }
            // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded
            // (0) or why it failed.
            socklen_t size = sizeof error;
            if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
            break;
        }
    }
    // The flags go back to what they were, on success and failure alike.
    fcntl(socket, F_SETFL, flags);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}

namespace {

// 2500 ms becomes 2 s and 500000 µs. Zero or less leaves both fields zero, which the socket
// options take as no limit.
timeval Limit(int milliseconds) {
    timeval limit = {};
    if (milliseconds > 0) {
        limit.tv_sec = milliseconds / 1000;
        limit.tv_usec = (milliseconds % 1000) * 1000;
    }
    return limit;
}

}  // namespace

int OSSetSocketQuietLimit(int socket, int milliseconds) {
    timeval limit = Limit(milliseconds);
    if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return -1;
    return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int OSSetReceiveQuietLimit(int socket, int milliseconds) {
    timeval limit = Limit(milliseconds);
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

int OSSetSendQuietLimit(int socket, int milliseconds) {
    timeval limit = Limit(milliseconds);
    return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}
