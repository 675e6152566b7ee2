/*
 * Tests Connect against real loopback sockets within one process: one port with a listener, one
 * without. Listen supplies the port in both cases, and OpenDescriptors shows whether a failed
 * attempt left a socket behind.
 */
#include "xml/Connect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The count includes the descriptor that opendir itself holds. Each call adds the same one, so two
// counts can be compared.
int OpenDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count;
}

// A listening loopback socket on a port the system chose.
int Listen(unsigned short& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port 0, which asks the system to choose one; getsockname then reads it
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 1);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

TEST(Connect, ReachesALoopbackListener) {
    unsigned short port = 0;
    int listener = Listen(port);
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    // The kernel completes the connection from the listen backlog, so Connect can return before
    // accept is called and one thread suffices.
    int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(::write(fd, "ping", 4), 4);
    char buffer[4];
    ASSERT_EQ(::read(accepted, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    ::close(accepted);
    ::close(fd);
    ::close(listener);
}

TEST(Connect, RefusedPortGivesMinusOneAndLeavesNoSocket) {
    unsigned short port = 0;
    ::close(Listen(port));  // the port is free again, nothing listens
    int before = OpenDescriptors();
    EXPECT_EQ(Connect(port), -1);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
