// Hex dump, step labels and the interactive debug console.
#include "webserver/core/DebugLog.h"

#include "webserver/core/DebugCategoryToggle.h"
#include "webserver/core/DebugState.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/os/OSPaths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const consoleMenu =
    "\nEnter a command character and <ENTER>\n"
    "        c       category filter selection\n"
    "        h       hex dump limit\n"
    "        l       enable/disable printer\n"
    "        p       dump memory pools\n"
    "        r       reset the debug file\n"
    "        s       step to next label\n"
    "        z       disable output\n\n";

// Reads one console line. The read takes no lock, so other threads keep
// printing while the operator thinks; their output sets the pending state,
// and the prompt is shown again afterwards.
bool ReadConsoleLine(char* buffer, int size) {
    DebugState& state = TheDebugState();
    // Marks a prompt as waiting before the read blocks. Finding 2 afterwards means that other
    // output came in between; the exchange reads and clears the state in one step, so no change by
    // another thread is lost between the two.
    state.pendingNewline = 1;
    char* line = DebugReadLine(buffer, size);
    if (state.pendingNewline.exchange(0) == 2)
        TzkWexoDebugPrint("\nDebug: ");
    // At the end of input fgets leaves the buffer unset. The empty string lets the selection
    // helpers, which ignore the result, treat this like a line without an answer.
    if (!line)
        buffer[0] = '\0';
    return line != nullptr;
}

std::string WithoutLineEnd(const char* line) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void SelectCategory() {
    char line[128];
    TzkWexoDebugPrint("category selection\n\n");
    PrintCategoryStates();
    TzkWexoDebugPrint("select category = ");
    ReadConsoleLine(line, sizeof line);
    if (WithoutLineEnd(line).empty())
        return;
    // The raw line is passed on, not the stripped one, since ToggleCategoryLine takes the last
    // character for the line end.
    int bit = ToggleCategoryLine(line);
    if (bit >= 0)
        TzkWexoDebugPrint("\n%-13s is %s\n\n", DebugCategoryName(bit),
                          DebugCategoryEnabled(1u << bit) ? "ENABLED" : "disabled");
}

void SetHexLimit() {
    char line[64];
    TzkWexoDebugPrint("hex dump limit was %d\nhex dump limit = ", TzkWexoGetHexDumpLimit());
    ReadConsoleLine(line, sizeof line);
    // An empty answer keeps the limit. atoi stops at the line end and gives 0 for text that is not
    // a number.
    if (!WithoutLineEnd(line).empty())
        TzkWexoSetHexDumpLimit(std::atoi(line));
    TzkWexoDebugPrint("hex dump limit is %d\n", TzkWexoGetHexDumpLimit());
}

void SelectPrinter() {
    DebugState& state = TheDebugState();
    // Room for a name of DebugPathMax characters, the line end and the terminating zero.
    char line[DebugPathMax + 2];
    std::string name = state.Text(state.printerName);
    TzkWexoDebugPrint("printer = %s\n\n", name.c_str());
    TzkWexoDebugPrint("select printer = ");
    ReadConsoleLine(line, sizeof line);
    std::string chosen = WithoutLineEnd(line);
    if (!chosen.empty())
        name = chosen;
    TzkWexoSetPrinterName(name.c_str());
    TzkWexoDebugPrint(TzkWexoPrinterOutputOn() ? "printer = enabled\n\n" : "printer = disabled\n\n");
}

}  // namespace

char* DebugReadLine(char* buffer, int size) {
    if (!buffer || size <= 0)
        return nullptr;
    // Takes at most size - 1 characters; the rest of a longer line stays in stdin and is returned
    // by the next read.
    return std::fgets(buffer, size, stdin);
}

// Runs commands until one of them, the end of input or a cleared consoleOn ends the loop. Step
// mode is cleared on entry, so after the end of input later labels pass without stopping; only 's'
// and 'g' set it again. The first character of a line is the command, and case matters.
void DebugConsole() {
    DebugState& state = TheDebugState();
    state.stepMode = false;
    char line[128];
    for (;;) {
        if (!state.consoleOn) {
            TzkWexoDebugPrint("input disabled\n");
            return;
        }
        TzkWexoDebugPrint("%s", consoleMenu);
        TzkWexoDebugPrint("Debug: ");
        if (!ReadConsoleLine(line, sizeof line))
            return;
        char command = line[0];
        switch (command) {
        case 'c': SelectCategory(); break;
        case 'h': SetHexLimit(); break;
        case 'l': SelectPrinter(); break;
        case 'p': TzkWexoDumpAllPools(); break;
        case 'r':
            TzkWexoDebugPrint("debug file reset\n");
            ResetDebugFile();
            break;
        case 's':
            TzkWexoDebugPrint("step to next label\n");
            // The next DebugLabel finds stepMode and consoleOn both set and opens the console
            // again.
            state.stepMode = true;
            return;
        case 'g':
            TzkWexoDebugPrint("go, input/output disabled\n");
            // With consoleOn cleared, DebugLabel returns at once in spite of step mode. Stepping
            // resumes at the first label after the console is switched on again.
            state.stepMode = true;
            state.consoleOn = false;
            return;
        case 'z':
            TzkWexoDebugPrint("output disabled\n");
            StopDebugOutput();
            return;
        case '\0': break;
        default:
            // ENTER alone arrives as the line end, value 10, and is shown as <000A>. The cast
            // keeps bytes above 127 from reaching isprint as negative values, for which it is
            // undefined.
            if (std::isprint(static_cast<unsigned char>(command)))
                TzkWexoDebugPrint("%c\n", command);
            else
                TzkWexoDebugPrint("<%04X>\n", static_cast<unsigned char>(command));
            break;
        }
    }
}

void DebugLabel(const char* tag, int line, const char* format, ...) {
    DebugState& state = TheDebugState();
    // Tested before any formatting, so a label costs little while nobody is stepping.
    if (!state.consoleOn || !state.stepMode)
        return;
    char name[DebugPathMax + 1] = {};
    char extension[DebugPathMax + 1] = {};
    int nameSize = sizeof name, extensionSize = sizeof extension;
    OSSplitPath(tag ? tag : "", nullptr, nullptr, nullptr, nullptr, name, &nameSize, extension, &extensionSize);
    std::string file = std::string(name) + extension;
    state.SetText(state.labelFile, file);

    va_list args;
    va_start(args, format);
    std::string message = FormatText(format, args);
    va_end(args);
    char header[DebugPathMax + 64];
    std::snprintf(header, sizeof header, "Label: %s#%d\n", file.c_str(), line);

    // One section around all the writes keeps header and message together in both sinks. It is
    // left before DebugConsole, which blocks on the operator; holding it there would stall any
    // thread that needs the section.
    OSCriticalSection(SectionDebugOutput, "debug", __LINE__);
    WriteDebugText(DebugSinkFile, header);
    WriteDebugText(DebugSinkConsole, header);
    WriteDebugText(DebugSinkConsole, message);
    WriteDebugText(DebugSinkFile, message);
    WriteDebugText(DebugSinkFile, "\n");
    WriteDebugText(DebugSinkConsole, "\n");
    OSEndCriticalSection(SectionDebugOutput, "debug", __LINE__);
    DebugConsole();
}

void DebugHexDump(const char* title, const void* data, int size) {
    if (title)
        TzkWexoDebugPrint("%s (%d bytes)\n", title, size);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    int limit = TzkWexoGetHexDumpLimit();
    bool skipped = false;
    for (int start = 0; start < size; start += 16) {
        int count = size - start < 16 ? size - start : 16;
        if (count == 16 && limit > 0) {
            int after = start + 16;
            // A full row is printed when it ends before the limit or after size - limit. With 100
            // bytes and a limit of 32, the rows at 0, 64 and 80 are printed, those at 16, 32 and
            // 48 become a single "...", and the short row at 96 is printed because it never gets
            // to this test.
            if (!(after < limit || after > size - limit)) {
                if (!skipped)
                    TzkWexoDebugPrint("...\n");
                skipped = true;
                continue;
            }
        }
        char hex[16 * 3 + 1] = {};
        char text[17] = {};
        for (int i = 0; i < count; ++i) {
            // Without data each byte shows as FF and the address column counts from 0, so a null
            // pointer is never read.
            unsigned char b = bytes ? bytes[start + i] : 0xFF;
            std::snprintf(hex + i * 3, 4, "%02X ", b);
            text[i] = std::isprint(b) ? static_cast<char>(b) : '.';
        }
        uintptr_t address = bytes ? reinterpret_cast<uintptr_t>(bytes + start) : static_cast<uintptr_t>(start);
        TzkWexoDebugPrint("%08X: %-48s- %-16s\n", static_cast<unsigned>(address), hex, text);
    }
}
