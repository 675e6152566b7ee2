/*
 * Wraps epoll for callers that wait on many sockets, each watched either for input or for room to
 * send. Registrations go through one helper that stores the descriptor in the event, and the wait
 * hands those descriptors back. Watching is level-triggered, so a socket is reported again until
 * its condition is dealt with. Separate helpers set blocking mode, peek at input, read a steady
 * clock and raise the open-file limit.
 */
#include "webserver/os/OSWaitSet.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int MostAtOnce = 256;
}  // namespace

int OSWaitSetCreate() { return epoll_create1(EPOLL_CLOEXEC); }

void OSWaitSetClose(int set) {
    if (set >= 0)
        close(set);
}

namespace {

int Control(int set, int operation, int socket, bool output = false) {
    epoll_event event = {};
    // A client that ended only its sending side while the socket waits for
    // room is no news: its end would be reported again at every wait.
    event.events = output ? EPOLLOUT : EPOLLIN | EPOLLRDHUP;
    event.data.fd = socket;
    return epoll_ctl(set, operation, socket, &event);
}

}  // namespace

int OSWaitSetAdd(int set, int socket, bool output) { return Control(set, EPOLL_CTL_ADD, socket, output); }

int OSWaitSetChange(int set, int socket, bool output) { return Control(set, EPOLL_CTL_MOD, socket, output); }

// The change itself is the test: epoll refuses it for a socket that is not in the set. A socket
// watched for output goes back to input.
int OSWaitSetWatching(int set, int socket) { return Control(set, EPOLL_CTL_MOD, socket); }

void OSWaitSetRemove(int set, int socket) {
    epoll_event event = {};
    epoll_ctl(set, EPOLL_CTL_DEL, socket, &event);
}

int OSWaitSetWait(int set, int* ready, int most, int milliseconds) {
    epoll_event events[MostAtOnce];
    // Ready sockets beyond these 256 are not lost; a later wait reports them.
    if (most > MostAtOnce)
        most = MostAtOnce;
    int count;
    do {
        count = epoll_wait(set, events, most, milliseconds);
    } while (count < 0 && errno == EINTR);
    for (int n = 0; n < count; ++n)
        ready[n] = events[n].data.fd;
    return count;
}

int OSSetNonBlocking(int socket) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

int OSSetBlocking(int socket) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
}

bool OSIsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int OSPeekInput(int socket) {
    char byte;
    // MSG_DONTWAIT makes this return at once even on a blocking socket; a result of 0 means the
    // peer ended the connection.
    ssize_t n = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return 1;
    return n < 0 && OSIsWouldBlock(errno) ? -1 : 0;
}

int64_t OSMonotonicMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void OSRaiseOpenFileLimit() {
    rlimit limit = {};
    // Raising the soft limit as far as the hard one needs no privilege.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}
