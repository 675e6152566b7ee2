// A gather of the whole reply keeps the large file bodies sent while it is
// open instead of reading them, and reads the small ones into what it
// collects: nothing leaves before it closes, the caller may close its
// descriptor at once, and then the bytes before, the part of each file
// asked for and the bytes after it arrive in order, by sendfile or, while
// data traces are on, read in pieces; a small file keeps no descriptor.
// Over a loopback connection.
#include "webserver/core/DebugLog.h"
#include "webserver/http/HttpReply.h"
#include "webserver/http/ReplySend.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <dirent.h>

namespace {

// Both ends of a loopback TCP connection.
struct LoopbackPair {
    int server = -1, client = -1;
    LoopbackPair() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            client = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(client, reinterpret_cast<sockaddr*>(&address), size) == 0)
                server = accept(listener, nullptr, nullptr);
        }
        close(listener);
    }
    ~LoopbackPair() {
        if (server != -1)
            close(server);
        close(client);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
};

bool Readable(int fd) {
    pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// The descriptors the program has open.
int OpenDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    int count = 0;
    while (directory && readdir(directory))
        ++count;
    if (directory)
        closedir(directory);
    return count;
}

void Send(int* socket, const std::string& text) {
    int sent = 0;
    EXPECT_EQ(TzkWexoSendHttp(socket, nullptr, text.data(), static_cast<int>(text.size()), &sent), 0);
}

}  // namespace

TEST(ReplySendTest, AWholeReplyKeepsItsFilesAndSendsThemInOrderWhenItCloses) {
    ScratchDir scratch;
    std::string content(300007, '\0');
    for (size_t n = 0; n < content.size(); ++n)
        content[n] = static_cast<char>((n * 11 + n / 251) & 0xFF);
    std::string path = scratch.File("body.bin");
    std::ofstream(path, std::ios::binary) << content;
    const struct {
        const char* name;
        int64_t offset;
        uint32_t length;  // 0: to the end of the file
        uint32_t traces;  // debug categories: data traces read the file
    } cases[] = {
        {"sendfile, whole", 0, 0, 0},
        {"sendfile, a part", 1000, 70000, 0},
        {"sendfile, the rest", 250000, 0, 0},
        {"read, a part", 1000, 70000, DebugSocket},
        {"read, the rest", 5, 0, DebugSocket},
        {"read, longer than the file", 250000, 60000, DebugSocket},
        {"small, a part", 1000, 2000, 0},
        {"small, the rest", 299000, 0, 0},
        {"small, longer than the file", 299000, 5000, 0},
        {"small, traced", 7, 3000, DebugSocket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string part = content.substr(static_cast<size_t>(c.offset), c.length ? c.length : std::string::npos);
        LoopbackPair pair;
        ASSERT_NE(pair.server, -1);
        TzkWexoSetDebugCategories(c.traces);
        std::string received;
        std::thread reader;
        {
            ReplyGather whole(&pair.server, nullptr, ReplyGather::Whole);
            Send(&pair.server, "head");
            for (const char* between : {"middle", "tail"}) {
                int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                long total = 0;
                EXPECT_EQ(SendFileBody(&pair.server, nullptr, fd, c.offset, c.length, &total), 0);
                EXPECT_EQ(total, static_cast<long>(part.size()));
                close(fd);
                Send(&pair.server, between);
            }
            // Nothing leaves while the gather is open.
            EXPECT_FALSE(Readable(pair.client));
            reader = std::thread([&] { received = ReadToEnd(pair.client); });
        }
        shutdown(pair.server, SHUT_WR);
        reader.join();
        TzkWexoSetDebugCategories(0);
        EXPECT_EQ(received.size(), 4 + 2 * part.size() + 6 + 4);
        EXPECT_TRUE(received == "head" + part + "middle" + part + "tail");
    }
}

// A small file is read into the gather when it is sent, so that it leaves
// with the head in one write: its reply holds no descriptor of its own, and
// a change of the file afterwards is not sent. A large one keeps one until
// the gather closes.
TEST(ReplySendTest, ASmallFileIsReadAtOnceALargeOneKeepsADescriptor) {
    ScratchDir scratch;
    const struct {
        const char* name;
        size_t size;
        int kept;  // descriptors the gather holds for the file
    } cases[] = {{"2 KB", 2048, 0}, {"86 bytes", 86, 0}, {"1 MB", 1 << 20, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = scratch.File("file.bin");
        std::string content(c.size, 'a');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        LoopbackPair pair;
        ASSERT_NE(pair.server, -1);
        std::string received;
        std::thread reader;
        {
            ReplyGather whole(&pair.server, nullptr, ReplyGather::Whole);
            Send(&pair.server, "head");
            int before = OpenDescriptors();
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            long total = 0;
            EXPECT_EQ(SendFileBody(&pair.server, nullptr, fd, 0, static_cast<uint32_t>(c.size), &total), 0);
            EXPECT_EQ(total, static_cast<long>(c.size));
            close(fd);
            EXPECT_EQ(OpenDescriptors() - before, c.kept);
            // What the file holds from now on is written in place.
            std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "changed";
            reader = std::thread([&] { received = ReadToEnd(pair.client); });
        }
        shutdown(pair.server, SHUT_WR);
        reader.join();
        if (c.kept == 0)
            EXPECT_TRUE(received == "head" + content);
        else
            EXPECT_EQ(received.size(), 4 + c.size);
    }
}
