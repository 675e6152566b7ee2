// The program's end for want of memory: told once on the standard error,
// with the address-space limit that caused it, and exit code 1.
#include "ui/vek/private/sentrid/cli/MemoryEnd.h"

#include <cstdlib>
#include <exception>
#include <new>

namespace {

std::terminate_handler earlierHandler = nullptr;

[[noreturn]] void EndOnMemoryException() {
    if (std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc& error) {
            TellMemoryEnd(error.what());
            std::_Exit(1);
        } catch (...) {
        }
    }
    if (earlierHandler)
        earlierHandler();
    std::abort();
}

}  // namespace

void EndOnUncaughtMemoryException() {
    std::terminate_handler previous = std::set_terminate(EndOnMemoryException);
    if (previous != EndOnMemoryException)
        earlierHandler = previous;
}
