#include "webserver/http/ConnectionRefusal.h"

#include "webserver/core/DebugLog.h"
#include "webserver/http/ConnectionLimits.h"
#include "webserver/http/HttpReply.h"
#include "webserver/os/OSSockets.h"
#include "webserver/os/OSThreads.h"
#include "webserver/os/OSWaitSet.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// How long one TLS refusal may wait for the request once the handshake is
// made (its handshake has the idle time-out that any connection's has), and
// how many refusals may be under way.
constexpr int RefusalMilliseconds = 2000;
constexpr size_t RefusalsMost = 1024;

// A whole answer that closes the connection: its status line, the wait
// asked of the client when there is one, the safety lines and a short page.
std::string ClosingAnswer(int status, const char* phrase, int retrySeconds) {
    char body[200];
    int length = std::snprintf(body, sizeof body, "<html><body><h2>%d %s</h2></body></html>", status, phrase);
    char head[160];
    std::snprintf(head, sizeof head, "HTTP/1.0 %d %s\r\n", status, phrase);
    std::string text = head;
    if (retrySeconds) {
        std::snprintf(head, sizeof head, "Retry-After: %d\r\n", retrySeconds);
        text += head;
    }
    text += BrowserSafetyHeaderText();
    std::snprintf(head, sizeof head, "Content-type: text/html\r\nContent-length: %d\r\nConnection: close\r\n\r\n",
                  length);
    return text + head + body;
}

// The 413 of a body refused by its length and the 408 of one that stopped
// coming have the request reader's words.
std::string ReaderAnswer(int status) {
    char phrase[80];
    GetHttpStatusText(status, phrase);
    return ClosingAnswer(status, phrase, 0);
}

const std::string& AnswerText(int status) {
    static const std::string unavailable = ClosingAnswer(503, "Service Unavailable", RefusalRetrySeconds);
    static const std::string tooLarge = ReaderAnswer(413);
    static const std::string timedOut = ReaderAnswer(408);
    return status == 413 ? tooLarge : status == 408 ? timedOut : unavailable;
}

// What has arrived is read first, so that closing sends the client an end
// and not a reset that could overtake the answer.
void DrainInput(int socket) {
    char buffer[4096];
    while (recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// The session goes through the socket. A session that has none yet is not
// asked for it: the question would leave an error in the thread's queue,
// which the next TLS call's outcome would be read from.
bool OnSocket(SSL* tls, int socket) {
    if (SSL_get_rbio(tls) && SSL_get_fd(tls) == socket)
        return true;
    return SSL_set_fd(tls, socket) == 1;
}

// One TLS connection being refused: its handshake, the request's first
// record read, the answer written; each step goes as far as the socket
// lets it without waiting.
struct TlsRefusal {
    enum Step { Handshake, Read, Write, Done };
    int socket;
    SSL* tls;
    int64_t deadline;
    Step step;
    short events;               // what the socket must be ready for to go on
    const std::string* answer;  // what the client is sent

    void GoOn() {
        while (step != Done) {
            // A step's outcome is read from the thread's error queue, which
            // holds nothing from earlier calls.
            ERR_clear_error();
            int n = 0;
            if (step == Handshake) {
                n = SSL_accept(tls);
            } else if (step == Read) {
                char buffer[4096];
                n = SSL_read(tls, buffer, sizeof buffer);
            } else {
                n = SSL_write(tls, answer->data(), static_cast<int>(answer->size()));
            }
            if (n > 0) {
                // The wait for the request counts from the handshake's end:
                // a handshake slowed by a busy server still has its answer.
                if (step == Handshake)
                    deadline = OSMonotonicMilliseconds() + RefusalMilliseconds;
                step = step == Handshake ? Read : step == Read ? Write : Done;
                if (step == Done) {
                    SSL_shutdown(tls);
                    ERR_clear_error();
                }
                continue;
            }
            int error = SSL_get_error(tls, n);
            ERR_clear_error();
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                return;
            }
            // A client that ended its side after the handshake still gets
            // the answer.
            step = step == Read ? Write : Done;
        }
    }
    void End() {
        // What the client sent beyond the record read (the rest of a
        // request, its end of the session) is read as for a plain
        // connection.
        DrainInput(socket);
        SSL_free(tls);
        OSCloseSocket(socket);
    }
};

// The TLS refusals: one thread drives all of them, so that a crowd of
// clients beyond the limits each gets its answer; it ends once none is left.
class TlsRefusals {
public:
    // False when the refusal could not be taken on (too many under way).
    bool Take(int socket, SSL* tls, TlsRefusal::Step step, const std::string* answer) {
        int allowed = step == TlsRefusal::Handshake ? GetConnectionLimits().IdleMilliseconds : RefusalMilliseconds;
        std::lock_guard<std::mutex> hold(lock_);
        if (wake_ < 0)
            wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0 || count_ >= RefusalsMost || OSSetNonBlocking(socket) != 0 || !OnSocket(tls, socket))
            return false;
        incoming_.push_back(TlsRefusal{socket, tls, OSMonotonicMilliseconds() + allowed, step, POLLIN, answer});
        ++count_;
        if (!running_) {
            running_ = OSStartThread("RefuseConnection", Serve, 0, this) != nullptr;
            if (!running_) {
                incoming_.pop_back();
                --count_;
                return false;
            }
        }
        uint64_t one = 1;
        ssize_t written = write(wake_, &one, sizeof one);
        (void)written;
        return true;
    }

private:
    static void Serve(void* argument) { static_cast<TlsRefusals*>(argument)->Run(); }

    void Run() {
        std::vector<TlsRefusal> working;
        std::vector<pollfd> waits;
        for (;;) {
            int wake = -1;
            {
                std::lock_guard<std::mutex> hold(lock_);
                for (TlsRefusal& refusal : incoming_) {
                    refusal.GoOn();
                    working.push_back(refusal);
                }
                incoming_.clear();
                Finish(&working, OSMonotonicMilliseconds());
                if (working.empty()) {
                    running_ = false;
                    return;
                }
                wake = wake_;
            }
            int64_t now = OSMonotonicMilliseconds();
            int64_t soonest = working.front().deadline;
            waits.assign(1, pollfd{wake, POLLIN, 0});
            for (const TlsRefusal& refusal : working) {
                waits.push_back(pollfd{refusal.socket, refusal.events, 0});
                soonest = std::min(soonest, refusal.deadline);
            }
            int ready = poll(waits.data(), waits.size(), static_cast<int>(std::max<int64_t>(0, soonest - now)));
            if (ready > 0 && waits[0].revents) {
                uint64_t count = 0;
                ssize_t taken = read(wake, &count, sizeof count);
                (void)taken;
            }
            for (size_t n = 0; ready > 0 && n < working.size(); ++n)
                if (waits[n + 1].revents)
                    working[n].GoOn();
            std::lock_guard<std::mutex> hold(lock_);
            Finish(&working, OSMonotonicMilliseconds());
        }
    }

    // Ends the refusals that are done or out of time; the caller holds the
    // lock. A client that sent no request within the time still gets the
    // answer when its socket takes it at once.
    void Finish(std::vector<TlsRefusal>* working, int64_t now) {
        auto done = [now](TlsRefusal& refusal) {
            if (refusal.step != TlsRefusal::Done && refusal.deadline > now)
                return false;
            if (refusal.step == TlsRefusal::Read) {
                refusal.step = TlsRefusal::Write;
                refusal.GoOn();
            }
            refusal.End();
            return true;
        };
        size_t before = working->size();
        working->erase(std::remove_if(working->begin(), working->end(), done), working->end());
        count_ -= before - working->size();
    }

    std::mutex lock_;
    std::vector<TlsRefusal> incoming_;
    size_t count_ = 0;  // taken and not yet ended
    bool running_ = false;
    int wake_ = -1;
};

TlsRefusals& Refusals() {
    static TlsRefusals* refusals = new TlsRefusals;  // its thread may outlive static destruction
    return *refusals;
}

}  // namespace

void RefuseConnection(int socket, SSL* tls, bool requestRead, int status) {
    if (DebugCategoryEnabled(DebugSocket | DebugHttp))
        TzkWexoDebugPrint("RefuseConnection[%d]: %d %s\n", socket, status, tls ? "TLS" : "plain");
    const std::string& text = AnswerText(status);
    if (!tls) {
        DrainInput(socket);
        ssize_t sent = send(socket, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)sent;
        OSCloseSocket(socket);
        return;
    }
    if (Refusals().Take(socket, tls, requestRead ? TlsRefusal::Write : TlsRefusal::Handshake, &text))
        return;
    SSL_free(tls);
    OSCloseSocket(socket);
}
