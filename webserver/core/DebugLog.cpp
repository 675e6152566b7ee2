/*
 * Carries debug text from a printf-style call to a ring file, the console and a printer device.
 * The print functions format first, then PrintToSinks hands the finished text to WriteDebugText
 * once per sink, guided by the flags and names in the one shared DebugState. StartDebugOutput has
 * to run first, because the print paths return 0 while outputOn is false. The category mask is not
 * tested on the way; callers check it before they print.
 */
#include "webserver/core/DebugLog.h"

#include "webserver/core/DebugState.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSDebugOutput.h"
#include "webserver/os/OSPlatformHooks.h"
#include "webserver/core/LogWriteProblem.h"
#include "webserver/core/RingFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

// Built on the first call, so code that runs before main can use it whatever the order of static
// initialisation.
DebugState& TheDebugState() {
    static DebugState state;
    return state;
}

std::string FormatText(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    char small[512];
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return std::string();
    // 511 characters still fit beside the terminating null; a length of 512 takes the second pass.
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    // One byte more than the text, for the null that vsnprintf writes; the resize below drops it
    // again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string LocalTimeLine() {
    time_t now = time(nullptr);
    char buffer[64];
    // A failed conversion still yields a line end, so entries built around this text keep their
    // line structure.
    if (!ctime_r(&now, buffer))
        return "\n";
    return buffer;
}

namespace {

int WriteConsole(const std::string& text) {
    DebugState& state = TheDebugState();
    int expected = 1;
    // Moves off the console's input line once per waiting read: the first writer turns 1 into 2,
    // later ones find 2 and add no line feed.
    if (state.pendingNewline.compare_exchange_strong(expected, 2))
        std::fputs("\n", stdout);
    size_t n = std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return static_cast<int>(n);
}

int WriteDevice(const std::string& device, const std::string& text) {
    if (device.empty())
        return -1;
    // A device is written, never created.
    int fd = open(device.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = write(fd, text.data(), text.size());
    close(fd);
    return static_cast<int>(n);
}

// Only the file's count is returned; a failed console or printer write goes unreported to the
// caller.
int PrintToSinks(const std::string& text, bool withPrinter) {
    DebugState& state = TheDebugState();
    int count = WriteDebugText(DebugSinkFile, text);
    if (state.consoleOn)
        WriteDebugText(DebugSinkConsole, text);
    if (withPrinter && state.printerOn)
        WriteDebugText(DebugSinkPrinter, text);
    return count;
}

}  // namespace

int WriteDebugText(int sink, const std::string& text) {
    DebugState& state = TheDebugState();
    // Tested again although PrintFormatted did so, since output can be stopped while a thread
    // formats or waits for the section.
    if (!state.outputOn)
        return 0;
    switch (sink) {
    case DebugSinkConsole: return WriteConsole(text);
    case DebugSinkFile: {
        // A copy taken under textLock, because the unlocked print can get here while
        // StartDebugOutput changes the path.
        std::string path = state.Text(state.filePath);
        if (path.empty())
            return 0;
        int count = WriteRingFile(path.c_str(), DebugFileLimit, text.data(), text.size());
        static LogWriteProblem problem("The debug file");
        problem.After(count >= 0, path, errno);
        return count;
    }
    case DebugSinkPrinter: return WriteDevice(state.Text(state.printerName), text);
    default: return -1;
    }
}

int WriteDebugSink(int sink, const char* format, va_list args) {
    if (!TheDebugState().outputOn)
        return 0;
    return WriteDebugText(sink, FormatText(format, args));
}

std::atomic<uint32_t> debugCategoryMask{0};

void TzkWexoSetDebugCategories(uint32_t mask) { debugCategoryMask = mask; }

uint32_t TzkWexoGetDebugCategories() { return debugCategoryMask; }

namespace {

// Formats and prints to every sink; `locked` takes debug section 1 around
// the printing (callers already inside it pass false).
int PrintFormatted(bool locked, const char* format, va_list args) {
    if (!TheDebugState().outputOn)
        return 0;
    // Formatted before the section is entered, so other threads wait only for the writing.
    std::string text = FormatText(format, args);
    if (!locked)
        return PrintToSinks(text, false);
    OSCriticalSection(SectionDebugOutput, "debug", __LINE__);
    int count = PrintToSinks(text, true);
    OSEndCriticalSection(SectionDebugOutput, "debug", __LINE__);
    return count;
}

// The lower layer tests its own constants against this mask through DebugCategoryEnabled, so both
// sets must use the same bits.
static_assert(OSDebugThreads == DebugThreads && OSDebugSocket == DebugSocket &&
                  OSDebugInformation == DebugInformation && OSDebugPort == DebugPort,
              "the operating-system layer's debug categories");

int PrintLocked(const char* format, va_list args) { return PrintFormatted(true, format, args); }
int PrintUnlocked(const char* format, va_list args) { return PrintFormatted(false, format, args); }

// What the operating-system layer prints through, handed down when the
// output starts.
const OSDebugOutput osDebugOutput = {DebugCategoryEnabled, PrintLocked, PrintUnlocked};

}  // namespace

int TzkWexoDebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = PrintFormatted(true, format, args);
    va_end(args);
    return count;
}

int DebugPrintNoLock(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = PrintFormatted(false, format, args);
    va_end(args);
    return count;
}

void TzkWexoSetHexDumpLimit(int limit) { TheDebugState().hexDumpLimit = limit; }

int TzkWexoGetHexDumpLimit() { return TheDebugState().hexDumpLimit; }

bool TzkWexoDebugOutputOn() { return TheDebugState().outputOn; }

bool TzkWexoConsoleOutputOn() { return TheDebugState().consoleOn; }

bool TzkWexoPrinterOutputOn() { return TheDebugState().printerOn; }

void OpenDebugConsole() { TheDebugState().consoleHandle = OSOpenDebugConsole(); }

void CloseDebugConsole() {
    OSCloseDebugConsole(TheDebugState().consoleHandle);
    // Back to the initial value, so a second close does not pass the old handle again.
    TheDebugState().consoleHandle = 0;
}

void EnableDebugPrinter() {
    if (OSEnablePrinterOutput())
        TheDebugState().printerOn = true;
}

void TzkWexoSetPrinterName(const char* name) {
    DebugState& state = TheDebugState();
    std::string text = name ? name : "";
    state.SetText(state.printerName, text);
    // Compares only as many characters as were given: "", "no" and "NONE" switch the printer off,
    // while "nonesuch" is longer than 4 and switches it on. Null counts as empty.
    state.printerOn = !(text.size() <= 4 && strncasecmp(text.c_str(), "none", text.size()) == 0);
}

void StartDebugOutput(const char* consoleName, const char* debugFilePath, int consoleFlag) {
    OSSetDebugOutput(&osDebugOutput);
    DebugState& state = TheDebugState();
    bool consoleStarted = false;
    OSCriticalSection(SectionDebugOutput, "debug", __LINE__);
    // A console already on keeps its name and stays on, even when consoleFlag is -1.
    if (!state.consoleOn) {
        state.consoleOn = true;
        consoleStarted = true;
        if (consoleName) {
            state.SetText(state.consoleName, std::string(consoleName).substr(0, DebugPathMax));
        } else {
            state.SetText(state.consoleName, "");
            if (consoleFlag == -1) {
                state.consoleOn = false;
                consoleStarted = false;
            }
        }
    }
    // While output is already on, a second start leaves the current file and its path alone.
    if (!state.outputOn) {
        if (debugFilePath && *debugFilePath) {
            std::string path = std::string(debugFilePath).substr(0, DebugPathMax);
            state.SetText(state.filePath, path);
            // Removes what an earlier run left under this path, so the output begins with an empty
            // file.
            unlink(path.c_str());
        } else {
            std::fputs("Warning: no output file\n", stdout);
            std::fflush(stdout);
            state.SetText(state.filePath, "");
        }
        // Set after the path, so an unlocked print that sees output on also finds the new path.
        state.outputOn = true;
    }
    if (consoleStarted)
        OpenDebugConsole();
    OSEndCriticalSection(SectionDebugOutput, "debug", __LINE__);

    std::string now = LocalTimeLine();
    if (!now.empty() && now.back() == '\n')
        now.pop_back();
    // Printed after the section is left, because TzkWexoDebugPrint enters it itself.
    TzkWexoDebugPrint("\nDebug Started %s\n", now.c_str());
    if (consoleStarted)
        DebugConsole();
}

// The path and the file stay, so the output can still be read afterwards; the printer flag is kept
// for the next start.
void StopDebugOutput() {
    DebugState& state = TheDebugState();
    OSCriticalSection(SectionDebugOutput, "debug", __LINE__);
    state.outputOn = false;
    state.consoleOn = false;
    CloseDebugConsole();
    OSEndCriticalSection(SectionDebugOutput, "debug", __LINE__);
}

void ResetDebugFile() {
    DebugState& state = TheDebugState();
    std::string path = state.Text(state.filePath);
    if (state.outputOn && !path.empty())
        unlink(path.c_str());
}
