// A request head read while its connection waits, and the request reader
// that goes on with it: body bytes sent right behind the head stay out of
// the wait set (unless they are the login form's, read there whole, or
// refused when too long), and a reader's buffer that is full but not
// parsed yet is parsed, not refused as too long.
#include "webserver/http/HttpReceive.h"
#include "webserver/http/RequestLimits.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/http/WaitingConnections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Not the login form's: its body is the request reader's.
const std::string postHead = "POST /test/post HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 600000\r\n\r\n";

std::string admitted;
bool admittedOnce = false;

bool Record(WorkingSet*, int socket, const sockaddr_in&, int64_t, const std::string& head, SSL*) {
    admitted = head;
    admittedOnce = true;
    close(socket);
    return true;
}

// The body was on its way with the head, before the connection's first read.
TEST(WaitingHead, BodyBytesBehindAWholeHeadAreLeftToTheRequestReader) {
    ScratchWorkingSet scratch;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::string sent = postHead + std::string(100000, 'n');
    ASSERT_EQ(send(ends[0], sent.data(), sent.size(), MSG_DONTWAIT), static_cast<ssize_t>(sent.size()));
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr("127.0.0.2");  // not the instance's own: its head is read in the set
    admitted.clear();
    admittedOnce = false;
    {
        WaitingConnections waiting(scratch.ws, Record);
        waiting.Add(ends[1], peer);
        EXPECT_EQ(waiting.Count(), 0u);
        EXPECT_EQ(waiting.HeadBytes(), 0u);
    }
    ASSERT_TRUE(admittedOnce);
    EXPECT_EQ(admitted.substr(0, postHead.size()), postHead);
    // At most the one read that brought the head's end along.
    EXPECT_LT(admitted.size(), postHead.size() + 16384) << admitted.size();
    close(ends[0]);
}

// A login body goes on with its head once it is whole; one longer than
// the form needs is answered with 413 at once, unread.
TEST(WaitingHead, ALoginBodyIsReadInTheSetAndOneTooLongIsRefused) {
    ScratchWorkingSet scratch;
    const std::string login = "POST /Proxy/SSLLogin HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr("127.0.0.2");
    admitted.clear();
    admittedOnce = false;
    WaitingConnections waiting(scratch.ws, Record);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::string head = login + "Content-length: 10\r\n\r\n";
    ASSERT_EQ(send(ends[0], (head + "user=").data(), head.size() + 5, MSG_DONTWAIT),
              static_cast<ssize_t>(head.size() + 5));
    waiting.Add(ends[1], peer);
    EXPECT_FALSE(admittedOnce);
    EXPECT_EQ(waiting.Count(), 1u);
    EXPECT_EQ(waiting.HeadBytes(), head.size() + 5);
    ASSERT_EQ(send(ends[0], "admin", 5, MSG_DONTWAIT), 5);
    for (int n = 0; n < 100 && !admittedOnce; ++n)
        waiting.Wait(-1, 100);
    ASSERT_TRUE(admittedOnce);
    EXPECT_EQ(admitted, head + "user=admin");
    EXPECT_EQ(waiting.Count(), 0u);
    close(ends[0]);

    admittedOnce = false;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    head = login + "Content-length: " + std::to_string(LoginBodyMost + 1) + "\r\n\r\n";
    ASSERT_EQ(send(ends[0], head.data(), head.size(), MSG_DONTWAIT), static_cast<ssize_t>(head.size()));
    waiting.Add(ends[1], peer);
    EXPECT_FALSE(admittedOnce);
    EXPECT_EQ(waiting.Count(), 0u);
    char answer[64] = "";
    ASSERT_GT(recv(ends[0], answer, sizeof answer - 1, 0), 0);
    EXPECT_EQ(std::string(answer).rfind("HTTP/1.0 413 ", 0), 0u) << answer;
    close(ends[0]);
}

// The buffer comes to the reader full (the head's end came late in the
// last read the limit allowed): its lines are there to parse.
TEST(WaitingHead, AFullBufferWithAWholeHeadIsParsed) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    int most = static_cast<int>(ReceiveBufferMost());
    std::vector<char> storage(static_cast<size_t>(most));
    std::string input = postHead + std::string(static_cast<size_t>(most - 1) - postHead.size(), 'n');
    std::copy(input.begin(), input.end(), storage.begin());
    char* buffer = storage.data();
    int size = most;
    int received = most - 1;
    int parsed = 0;
    int root = 0;
    int group = 0;
    int socket = ends[1];
    std::vector<std::string> lines;
    for (;;) {
        char* element = nullptr;
        int length = 0;
        int error = GetHttpElement(nullptr, &socket, nullptr, &root, &group, &buffer, &size, &received, &parsed,
                                   &element, &length, 0);
        ASSERT_EQ(error, 0) << lines.size();
        if (!*element)
            break;
        lines.push_back(element);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"POST /test/post HTTP/1.1", "Host: 127.0.0.1", "Content-Length: 600000"}));
    EXPECT_EQ(parsed, static_cast<int>(postHead.size()));
    EXPECT_EQ(buffer, storage.data());
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
