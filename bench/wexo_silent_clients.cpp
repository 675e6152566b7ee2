// Holds silent connections open to the web server for load tests: the
// given number spread over the given ports, each opened again as soon as
// the server closes it. Prints "holding <n>" once all are open and runs
// until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t stopping = 0;

void Stop(int) { stopping = 1; }

int Open(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s count port...\n", argv[0]);
        return 2;
    }
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    int count = std::atoi(argv[1]);
    std::vector<unsigned> ports;
    for (int n = 2; n < argc; ++n)
        ports.push_back(static_cast<unsigned>(std::atoi(argv[n])));
    std::vector<pollfd> held(static_cast<size_t>(count));
    std::vector<unsigned> portOf(held.size());
    for (size_t n = 0; n < held.size(); ++n) {
        portOf[n] = ports[n % ports.size()];
        held[n] = {Open(portOf[n]), POLLIN, 0};
    }
    std::printf("holding %d\n", count);
    std::fflush(stdout);
    long reopened = 0;
    while (!stopping) {
        poll(held.data(), held.size(), 200);
        for (size_t n = 0; n < held.size(); ++n) {
            if (held[n].fd >= 0 && !(held[n].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (held[n].fd >= 0)
                close(held[n].fd);
            held[n].fd = Open(portOf[n]);
            held[n].revents = 0;
            ++reopened;
        }
    }
    std::printf("reopened %ld\n", reopened);
    return 0;
}
