// Process-wide state of the debug output, shared by its source files.
// Flags and numbers are atomics read without a lock; the texts change under
// critical section 1 and are read through copies under their own small lock,
// because the no-lock print reads them too.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct DebugState {
    std::atomic<bool> outputOn{false};
    std::atomic<bool> consoleOn{false};
    std::atomic<bool> printerOn{false};
    std::atomic<bool> stepMode{false};
    std::atomic<int> hexDumpLimit{0};
    // 0 idle, 1 a console read is waiting, 2 output was written meanwhile.
    std::atomic<int> pendingNewline{0};
    std::atomic<intptr_t> consoleHandle{0};

    std::mutex textLock;
    std::string filePath;
    std::string consoleName;
    std::string printerName{"LPT1:"};
    std::string labelFile;

    std::string Text(const std::string& field) {
        std::lock_guard<std::mutex> hold(textLock);
        return field;
    }
    void SetText(std::string& field, const std::string& value) {
        std::lock_guard<std::mutex> hold(textLock);
        field = value;
    }
};

DebugState& TheDebugState();

// Text written by the sinks, already formatted.
int WriteDebugText(int sink, const std::string& text);
std::string FormatText(const char* format, va_list args);
// The current local time as the C library's date line, with its line end.
std::string LocalTimeLine();

// Deletes the debug file while debug output is on and a path is set.
void ResetDebugFile();
