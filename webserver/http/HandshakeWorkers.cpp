// The handshake threads: a queue of handshake steps taken in turn by
// network and address, the threads that take them one at a time, and the results handed back through an eventfd.
#include "webserver/http/HandshakeWorkers.h"
#include "webserver/http/HandshakeFailures.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace {
std::atomic<size_t> queueSize{0};
}

void SetHandshakeQueueSize(size_t steps) { queueSize = steps; }

HandshakeWorkers::HandshakeWorkers()
    : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      proven_(queueSize ? queueSize.load() : HandshakeQueueMost),
      queue_(queueSize ? queueSize.load() : HandshakeQueueMost),
      doubtful_(queueSize ? queueSize.load() : HandshakeQueueMost) {}

HandshakeWorkers::~HandshakeWorkers() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    doubtfulWork_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    if (wake_ >= 0)
        close(wake_);
}

HandshakeQueued HandshakeWorkers::Queue(int socket, SSL* tls, uint32_t address, HandshakeClaim claim, int* displaced) {
    bool doubtful = claim == HandshakeClaim::Doubtful;
    if (wake_ < 0)
        return HandshakeQueued::QueueFull;
    HandshakeQueued queued = HandshakeQueued::Queued;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The threads start with the first handshake: a listener of plain
        // connections never has any.
        try {
            while (made_ < HandshakeThreads) {
                threads_.emplace_back(&HandshakeWorkers::Run, this, false);
                ++made_;
            }
            if (!doubtfulThread_) {
                threads_.emplace_back(&HandshakeWorkers::Run, this, true);
                doubtfulThread_ = true;
            }
        } catch (const std::system_error& failure) {
            if (made_ == 0) {
                TellHandshakesRefused((std::string("no handshake thread can be made: ") + failure.what()).c_str());
                return HandshakeQueued::QueueFull;
            }
        }
        // Without a thread of their own doubtful steps wait their turn with
        // the others.
        bool behind = doubtful && doubtfulThread_;
        HandshakeJob gone = {-1, nullptr};
        HandshakeTurns& queue = behind ? doubtful_ : claim == HandshakeClaim::Proven ? proven_ : queue_;
        queued = queue.Push(address, HandshakeJob{socket, tls}, &gone);
        if (queued == HandshakeQueued::QueueFull)
            return queued;
        if (queued == HandshakeQueued::Displaced)
            *displaced = gone.socket;
        doubtful = behind;
    }
    (doubtful ? doubtfulWork_ : work_).notify_one();
    return queued;
}

std::vector<HandshakeWorkers::Result> HandshakeWorkers::Take() {
    uint64_t count = 0;
    if (read(wake_, &count, sizeof count) < 0) {
        // Nothing was signalled since the last call: results may still
        // wait from a signal read then.
    }
    std::vector<Result> taken;
    std::lock_guard<std::mutex> hold(lock_);
    taken.swap(results_);
    return taken;
}

namespace {

// The first step of a handshake whose client has ended its side (it can
// send no more of its handshake) is not made: no key exchange for a client
// that went while its hello waited.
bool Gone(int socket, SSL* tls) {
    if (!SSL_in_before(tls))
        return false;
    pollfd ended = {socket, POLLRDHUP, 0};
    return poll(&ended, 1, 0) == 1 && (ended.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// One step of the handshake, as far as the non-blocking socket lets it go.
HandshakeStep Step(SSL* tls) {
    HandshakeStep step = HandshakeStep::Done;
    // The step's outcome is read from the thread's error queue: it holds
    // nothing from earlier calls.
    ERR_clear_error();
    int done = SSL_accept(tls);
    if (done != 1) {
        int error = SSL_get_error(tls, done);
        step = error == SSL_ERROR_WANT_READ    ? HandshakeStep::WantsInput
               : error == SSL_ERROR_WANT_WRITE ? HandshakeStep::WantsOutput
                                               : HandshakeStep::Failed;
    }
    if (step == HandshakeStep::Done || step == HandshakeStep::Failed)
        TellHandshakeOutcome(step == HandshakeStep::Done);
    ERR_clear_error();
    return step;
}

// The thread of the doubtful steps runs only when the processors have
// nothing else to run (else, where that class is refused, at the lowest
// priority): their key exchanges take no processor time from any other
// work of the server.
void RunOnlyWhenIdle() {
    sched_param none = {};
    if (sched_setscheduler(0, SCHED_IDLE, &none) != 0 &&
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19) != 0) {
        // It runs as the others do: still one thread at most.
    }
}

}  // namespace

void HandshakeWorkers::Run(bool doubtful) {
    if (doubtful)
        RunOnlyWhenIdle();
    // The proven addresses' steps first.
    HandshakeTurns& first = doubtful ? doubtful_ : proven_;
    HandshakeTurns& then = doubtful ? doubtful_ : queue_;
    std::condition_variable& work = doubtful ? doubtfulWork_ : work_;
    for (;;) {
        HandshakeJob job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            work.wait(hold, [this, &first, &then] { return stopping_ || first.Size() > 0 || then.Size() > 0; });
            if (stopping_ || (!first.Pop(&job) && !then.Pop(&job)))
                return;
        }
        HandshakeStep step = Gone(job.socket, job.tls) ? HandshakeStep::Failed : Step(job.tls);
        {
            std::lock_guard<std::mutex> hold(lock_);
            results_.push_back(Result{job.socket, step});
        }
        uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // The counter is full: the accept thread is woken already.
        }
    }
}
