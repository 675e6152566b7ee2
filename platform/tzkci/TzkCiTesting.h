// Seams of the support layer for tests: the debug text written to stream 2
// while an OutputCapture lives, and the last signal a service got from its
// own dispatcher.
#pragma once

#include <cstdint>
#include <string>

namespace tzkci {

class __attribute__((visibility("default"))) OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    std::string Text() const;

private:
    std::string text;
    std::string* previous = nullptr;
};

// The value of the last send_client_to_self since configure_behavior (0: none).
__attribute__((visibility("default"))) int LastServiceSignal();

__attribute__((visibility("default"))) int64_t MonotonicMs();

// The System V key of the shared record and its semaphore set for the
// state directory now in effect.
__attribute__((visibility("default"))) int RecordIpcKey();

// Threads of this layer (create_thread) that have not yet ended.
__attribute__((visibility("default"))) int LiveThreads();

}  // namespace tzkci
