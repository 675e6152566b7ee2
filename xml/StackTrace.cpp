/*
 * Prints the current call stack as debug output in two ways. The ordinary path formats whole lines
 * through dbgprintf, while the signal path writes straight to file descriptors and avoids
 * allocating symbol strings. Both do nothing when debug output is off.
 */
#include "xml/DebugOutput.h"
#include "xml/DescriptorWrite.h"
#include "xml/TraceFrame.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFrames = 40;

// The first backtrace() loads the unwinder, which is not safe inside a
// signal handler; do it once while the library loads.
struct UnwinderWarmUp {
    UnwinderWarmUp() {
        void* frame[1];
        backtrace(frame, 1);
    }
} unwinderWarmUp;

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

const char kBegin[] = "=== backtrace begin===\n";
const char kEnd[] = "=== backtrace end===\n";

}  // namespace

void dbgprinttrace() {
    if (!DebugOutputEnabled())
        return;
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    char** lines = backtrace_symbols(frames, count);
    dbgprintf("%s", kBegin);
    if (lines) {
        for (int i = 0; i < count; ++i)
            dbgprintf("%s", FormatTraceFrame(i, lines[i], frames[i]).c_str());
    }
    dbgprintf("%s", kEnd);
    // The strings live in the same block as the array, so one free releases everything; a null
    // result is harmless here.
    std::free(lines);
}

void dbgprinttrace_signalsafe() {
    if (!DebugOutputEnabled())
        return;
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    int console = OpenDebugConsole();
    int targets[] = {STDERR_FILENO, console};
    for (int fd : targets) {
        if (fd < 0)
            continue;
        WriteText(fd, kBegin);
        for (int i = 0; i < count; ++i) {
            char prefix[] = "bt 00: ";
            // Frame 27 gives "bt 27: "; two digits suffice because kMaxFrames keeps the index at
            // 39 or below.
            prefix[3] = static_cast<char>('0' + i / 10);
            prefix[4] = static_cast<char>('0' + i % 10);
            WriteText(fd, prefix);
            // Unlike backtrace_symbols, this writes to the descriptor without calling malloc.
            backtrace_symbols_fd(&frames[i], 1, fd);
        }
        WriteText(fd, kEnd);
    }
    if (console >= 0)
        ::close(console);
}
