// A request head read while its connection waits, and the request reader
// that goes on with it: a small body of any target is read there whole
// behind its head, a longer one is refused with 413 unless a cookie may
// name a session (then its bytes stay out of the wait set, for the request
// thread that knows the session; the login form's is refused all the
// same), one that stops coming is answered with 408; and a reader's buffer
// that is full but not parsed yet is parsed, not refused as too long.
#include "webserver/http/ConnectionLimits.h"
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

const std::string postHead = "POST /test/post HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 600000\r\n\r\n";
// With a cookie that may name a logged-in session: its long body is the
// request reader's.
const std::string cookiePostHead =
    "POST /test/post HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: Tresko-WEXD=1\r\nContent-Length: 600000\r\n\r\n";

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
    std::string sent = cookiePostHead + std::string(100000, 'n');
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
    EXPECT_EQ(admitted.substr(0, cookiePostHead.size()), cookiePostHead);
    // At most the one read that brought the head's end along.
    EXPECT_LT(admitted.size(), cookiePostHead.size() + 16384) << admitted.size();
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

// A body of any target is read in the set before its request goes on, so
// that a client that proved nothing holds no request thread while it comes.
// One longer than such a client may send is answered with 413 at once
// unless a cookie comes with it (its request thread knows whether that
// names a session; the login form's body is small whoever sends it); one
// that stops coming is answered with 408, at the idle time without a
// cookie, at the body time-out with one.
TEST(WaitingHead, AnyTargetsBodyIsReadInTheSetOrAnswered) {
    ScratchWorkingSet scratch;
    SetConnectionLimits({300, 0, 600, 0, 0, 0, 1 << 30});
    const std::string cookie = "Cookie: Tresko-WEXD=1\r\n";
    const std::string tooLong = "Content-length: " + std::to_string(UnprovedBodyMost + 1) + "\r\n\r\n";
    enum Outcome { Whole, HeadOnly, TooLong, Stalled };
    const struct {
        const char* what;
        std::string head;
        std::string first, rest;  // the body's bytes sent with the head and after it
        Outcome outcome;
    } cases[] = {
        {"login page", "POST /tzklogin.htm HTTP/1.1\r\nContent-length: 10\r\n\r\n", "user=", "admin", Whole},
        {"version", "POST /proxy/version?x HTTP/1.1\r\nContent-length: 10\r\n\r\n", "", "0123456789", Whole},
        {"another page, with a cookie", "POST /test/post HTTP/1.1\r\n" + cookie + "Content-length: 4\r\n\r\n", "ab",
         "cd", Whole},
        {"version, too long", "POST /proxy/version HTTP/1.1\r\n" + tooLong, "", "", TooLong},
        {"status report, too long", "M-POST /proxy/statusreport HTTP/1.1\r\n" + tooLong, "", "", TooLong},
        {"login page, too long, with a cookie", "POST /tzklogin.htm HTTP/1.1\r\n" + cookie + tooLong, "", "", HeadOnly},
        {"login form, too long, with a cookie", "POST /Proxy/SSLLogin HTTP/1.1\r\n" + cookie + tooLong, "", "",
         TooLong},
        {"version, stalled", "POST /proxy/version HTTP/1.1\r\nContent-length: 100\r\n\r\n", "x", "", Stalled},
        {"login page, stalled, with a cookie",
         "POST /tzklogin.htm HTTP/1.1\r\n" + cookie + "Content-length: 100\r\n\r\n", "x", "", Stalled},
    };
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr("127.0.0.2");
    WaitingConnections waiting(scratch.ws, Record);
    for (const auto& c : cases) {
        admitted.clear();
        admittedOnce = false;
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0) << c.what;
        timeval limit = {10, 0};
        setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string sent = c.head + c.first;
        ASSERT_EQ(send(ends[0], sent.data(), sent.size(), MSG_DONTWAIT), static_cast<ssize_t>(sent.size())) << c.what;
        waiting.Add(ends[1], peer);
        if (c.outcome == Whole) {
            EXPECT_FALSE(admittedOnce) << c.what;
            EXPECT_EQ(waiting.Count(), 1u) << c.what;
            ASSERT_EQ(send(ends[0], c.rest.data(), c.rest.size(), MSG_DONTWAIT), static_cast<ssize_t>(c.rest.size()));
        }
        for (int n = 0; n < 100 && !admittedOnce && waiting.Count() > 0; ++n)
            waiting.Wait(-1, 100);
        EXPECT_EQ(waiting.Count(), 0u) << c.what;
        if (c.outcome == Whole || c.outcome == HeadOnly) {
            EXPECT_TRUE(admittedOnce) << c.what;
            EXPECT_EQ(admitted, c.outcome == Whole ? sent + c.rest : c.head) << c.what;
        } else {
            EXPECT_FALSE(admittedOnce) << c.what;
            char answer[64] = "";
            ASSERT_GT(recv(ends[0], answer, sizeof answer - 1, 0), 0) << c.what;
            EXPECT_EQ(std::string(answer).rfind(c.outcome == TooLong ? "HTTP/1.0 413 " : "HTTP/1.0 408 ", 0), 0u)
                << c.what << answer;
        }
        close(ends[0]);
    }
    SetConnectionLimits({});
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
