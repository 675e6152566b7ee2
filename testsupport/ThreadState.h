// Where another thread of this process stands: its kernel id, and whether it
// sleeps (state S in /proc: blocked in a wait, a poll or a lock) — for a
// test that must act only once a thread has reached its wait.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// The calling thread's kernel id.
inline pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// True while the thread of that id sleeps.
inline bool ThreadAsleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::string::size_type end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}
