// The buffer a thread keeps from one reply for its next: a reply of usual
// size after another allocates no buffer of its own, while the buffer of a
// large reply goes back with it. Counted by this program's own operator
// new, which tallies each thread's large allocations; over a socket pair.
#include "webserver/http/HttpReply.h"
#include "webserver/http/ReplySend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Allocations of at least this size are a reply's buffer, not the small
// ones a send makes on its way.
constexpr std::size_t LargeAllocation = 4096;
thread_local int largeAllocations = 0;

void* Allocate(std::size_t size) {
    if (size >= LargeAllocation)
        ++largeAllocations;
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// One reply of `size` bytes sent in pieces of 1 KiB through a gather of the
// extent; the large allocations the thread made meanwhile.
int AllocationsOfAReply(int* socket, ReplyGather::Extent extent, std::size_t size) {
    const std::string piece(1024, 'r');
    int before = largeAllocations;
    {
        ReplyGather gather(socket, nullptr, extent);
        for (std::size_t sent = 0; sent < size; sent += piece.size()) {
            int done = 0;
            EXPECT_EQ(TzkWexoSendHttp(socket, nullptr, piece.data(), static_cast<int>(piece.size()), &done), 0);
        }
    }
    return largeAllocations - before;
}

TEST(ReplyBuffer, AReplyOfUsualSizeReusesTheLastOnesBufferALargeOneGivesItsBack) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::thread reader([&ends] {
        char buffer[65536];
        while (read(ends[1], buffer, sizeof buffer) > 0) {
        }
    });
    int socket = ends[0];
    // A page of 1 MiB gathered whole: its buffer goes back when it is sent.
    EXPECT_GT(AllocationsOfAReply(&socket, ReplyGather::Whole, 1 << 20), 0);
    // The next reply of 12 KiB makes its buffer; those after it take that one.
    EXPECT_GT(AllocationsOfAReply(&socket, ReplyGather::Record, 12 << 10), 0) << "the large buffer was kept";
    for (int reply = 0; reply < 3; ++reply) {
        EXPECT_EQ(AllocationsOfAReply(&socket, ReplyGather::Record, 12 << 10), 0) << "reply " << reply;
        EXPECT_EQ(AllocationsOfAReply(&socket, ReplyGather::Whole, 12 << 10), 0) << "reply " << reply;
    }
    shutdown(ends[0], SHUT_WR);
    reader.join();
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
