// Writing a whole buffer to a file descriptor, inside the library only. It
// calls nothing but write(), so a signal handler may use it.
#pragma once

#include <cstddef>

// Interrupted writes are retried; false on a write error (errno kept).
bool WriteAll(int fd, const void* data, std::size_t length);
