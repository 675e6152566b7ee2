/*
 * Checks what debug output and the event log leave on disk, on the console and at the printer
 * device. Both logs are ring files: a header of eight hexadecimal digits and a line end holds the
 * offset of the next write, and text follows from byte 9. Their settings are process-wide, so the
 * fixture resets them before and after each of its tests. Tests that feed the console from
 * standard input or lower a resource limit do so in a child process and judge it by its exit code
 * and its captured output.
 */
#include "webserver/core/DebugLog.h"
#include "webserver/core/EventLog.h"
#include "webserver/core/RingFile.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "testsupport/webserver/ChildProcess.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/TextFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A missing file gives -1, which the tests use to tell "never created" or "deleted" from "empty".
long FileSize(const std::string& path) {
    struct stat information;
    return stat(path.c_str(), &information) == 0 ? static_cast<long>(information.st_size) : -1;
}

// Eight hexadecimal digits and the line end, nine characters in all.
std::string Header(const std::string& path) { return ReadTextFile(path).substr(0, 9); }

// Replaces the whole content. Binary mode keeps the bytes as given, which matters where a test
// plants a header with an exact offset.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Debug output to a file in a scratch directory, console off.
class DebugOutput : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Must stay declared after scratch: members are initialised in the order of their declaration,
    // and this one uses the directory.
    std::string file = scratch.File("logs/debug.bug");

    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Runs on both sides of a test, so that a test neither inherits settings from an earlier one
    // nor leaves its own behind. The logging word goes back to all bits set, which lets the event
    // types used here through.
    void Reset() {
        StopDebugOutput();
        TzkWexoSetDebugCategories(0);
        TzkWexoSetHexDumpLimit(0);
        TzkWexoSetEventLogPath(nullptr);
        TzkWexoSetLoggingWord(0xFFFFFFFFu);
    }
    void Start() { StartDebugOutput(nullptr, file.c_str(), -1); }
};

// The return value is the number of characters written, hence 0 here, and not even an empty file
// may appear.
TEST_F(DebugOutput, OffWritesNothing) {
    EXPECT_EQ(TzkWexoDebugPrint("hidden %d\n", 1), 0);
    EXPECT_EQ(DebugPrintNoLock("hidden\n"), 0);
    EXPECT_EQ(FileSize(file), -1);
}

TEST_F(DebugOutput, PrintGoesToTheRingFileBehindItsHeader) {
    Start();
    EXPECT_TRUE(TzkWexoDebugOutputOn());
    EXPECT_FALSE(TzkWexoConsoleOutputOn());
    EXPECT_EQ(TzkWexoDebugPrint("line %d\n", 7), 7);
    std::string text = ReadTextFile(file);
    ASSERT_GE(text.size(), 9u);
    char header[16];
    // Before the first wrap the write offset is the end of the file, so the header has to equal
    // the file's size, its own nine bytes included.
    std::snprintf(header, sizeof header, "%08lX\n", static_cast<unsigned long>(text.size()));
    EXPECT_EQ(text.substr(0, 9), header);
    EXPECT_NE(text.find("Debug Started "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "line 7\n");
}

// The limit passed below is 100, or hexadecimal 64, so 00000065 is just above it, while 00000004
// points into the nine header bytes. In each case "new" has to land at byte 9 and the offset
// becomes 9 + 3 = 12, written as C. Just the first 12 characters are compared; what follows them
// is left open.
TEST(RingFile, BadHeadersStartAgainBehindTheHeader) {
    ScratchDir scratch;
    std::string path = scratch.File("ring");
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"zero offset", "00000000\nold text old text"},       {"unreadable", "xyz"},
        {"not hexadecimal", "0000G000\nold text old text"},   {"above the limit", "00000065\nold text old text"},
        {"inside the header", "00000004\nold text old text"},
    };
    for (const auto& c : cases) {
        WriteFile(path, c.content);
        EXPECT_EQ(WriteRingFile(path.c_str(), 100, "new", 3), 3) << c.name;
        EXPECT_EQ(ReadTextFile(path).substr(0, 12), "0000000C\nnew") << c.name;
    }
    // A sound offset is the write position.
    WriteFile(path, "0000000C\nnew");
    // Two more bytes at offset 12 move it to 14, written as E.
    WriteRingFile(path.c_str(), 100, "er", 2);
    EXPECT_EQ(ReadTextFile(path), "0000000E\nnewer");
}

TEST_F(DebugOutput, DebugFileWrapsAtItsLimit) {
    Start();
    std::string chunk(1000000, 'd');
    chunk.back() = '\n';
    long end = FileSize(file);  // behind the start line
    // The loop ends with the first print that takes the file past its limit. That print is still
    // written whole; the wrap comes with the next one.
    while (end <= DebugFileLimit) {
        TzkWexoDebugPrint("%s", chunk.c_str());
        end += static_cast<long>(chunk.size());
    }
    // Cut where the last write ended, with the offset in the header.
    EXPECT_EQ(FileSize(file), end);
    char header[24];
    std::snprintf(header, sizeof header, "%08lX\n", static_cast<unsigned long>(end));
    EXPECT_EQ(Header(file), header);

    TzkWexoDebugPrint("after the wrap\n");
    // Nine header bytes and the 15 characters of the new line make 24, hexadecimal 18.
    EXPECT_EQ(Header(file), "00000018\n");
    EXPECT_EQ(ReadTextFile(file).substr(9, 15), "after the wrap\n");
    // The wrap overwrites from the front and does not truncate, so the older text stays behind the
    // new line.
    EXPECT_EQ(FileSize(file), end);
}

// A full disk (a file size limit, in a child): an entry of the debug file
// or the event log that cannot be written whole leaves nothing of itself
// (a reader finds the log as it was, and no rest of it outlives a shorter
// entry written later), the failure is told once on the standard error,
// and once there is room again the next entry follows the last whole one,
// told as well.
TEST_F(DebugOutput, AnEntryTheDiskCannotHoldLeavesNothingAndIsTold) {
    const std::string eventLog = scratch.File("log/TZKWEXD.LOG");
    using Write = void (*)(const char*);
    const struct {
        const char* log;
        std::string path;
        Write write;
    } cases[] = {
        {"The debug file", file, [](const char* text) { TzkWexoDebugPrint("%s\n", text); }},
        {"The event log", eventLog, [](const char* text) { ReportEvent(EventSecurityError, 1, "%s\n", text); }},
    };
    Start();
    TzkWexoSetEventLogPath(eventLog.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        c.write("first entry");
        // The file as it stands before the child runs; both the child and the parent measure
        // against it.
        const std::string before = ReadTextFile(c.path);
        ASSERT_NE(before.find("first entry"), std::string::npos);
        ChildResult child = RunInChild([&] {
            // The failure is told on standard error, so that stream is joined to the standard
            // output, where the captured text is searched for it.
            dup2(STDOUT_FILENO, STDERR_FILENO);
            // By default this signal ends the process. Ignored, it lets the write fail with the
            // error "File too large", which the expected message quotes.
            signal(SIGXFSZ, SIG_IGN);
            // 40 bytes of room are fewer than either long entry needs, so a write may get part of
            // the way before it fails. The hard limit stays unlimited so that the soft one can be
            // raised again below.
            struct rlimit limit = {static_cast<rlim_t>(before.size() + 40), RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            c.write("second entry, longer than the room the disk has left for it");
            c.write("another entry, longer than the room the disk has left for it");
            // Compared while the limit still holds, before the third entry changes the file.
            std::printf("after the full disk: %s\n", ReadTextFile(c.path) == before ? "as before" : "changed");
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            c.write("third");
            return 0;
        });
        ASSERT_EQ(child.exitCode, 0) << child.output;
        EXPECT_NE(child.output.find("after the full disk: as before\n"), std::string::npos) << child.output;
        const std::string failed = std::string(c.log) + " " + c.path + " cannot be written (File too large)";
        const std::string again = std::string(c.log) + " " + c.path + " is written again.\n";
        EXPECT_NE(child.output.find(failed), std::string::npos) << child.output;
        // First and last occurrence are the same, so two failed entries gave one message.
        EXPECT_EQ(child.output.find(failed), child.output.rfind(failed)) << child.output;
        EXPECT_NE(child.output.find(again), std::string::npos) << child.output;
        const std::string after = ReadTextFile(c.path);
        ASSERT_GT(after.size(), before.size());
        // The header is left out of the comparison because its offset has moved on with the third
        // entry.
        EXPECT_EQ(after.substr(9, before.size() - 9), before.substr(9));
        EXPECT_NE(after.find("third\n", before.size()), std::string::npos) << after;
        // Both entries that failed contain the word "entry" and the third does not, so a hit
        // behind the old end would be a rest of one of them.
        EXPECT_EQ(after.find("entry", before.size()), std::string::npos) << after;
        EXPECT_EQ(after.substr(after.size() - 6), "third\n") << after;
    }
}

TEST_F(DebugOutput, EventLogWrapsAtItsLimitAndFollowsTheLoggingWord) {
    std::string path = scratch.File("log/TZKWEXD.LOG");
    EXPECT_EQ(ReportEvent(EventSecurityError, 1, "no path yet\n"), 0);
    TzkWexoSetEventLogPath(path.c_str());

    // Clearing this bit silences security errors while logging as a whole stays on. The next step
    // clears the main switch instead and tries another event type.
    TzkWexoSetLoggingWord(0xFFFFFFFFu & ~0x10u);
    EXPECT_EQ(ReportEvent(EventSecurityError, 1, "filtered\n"), 0);
    TzkWexoSetLoggingWord(0xFFFFFFFFu & ~LoggingEnabled);
    EXPECT_EQ(ReportEvent(EventSecurityInformation, 0, "logging off\n"), 0);
    EXPECT_EQ(FileSize(path), -1);

    TzkWexoSetLoggingWord(0xFFFFFFFFu);
    EXPECT_GT(ReportEvent(EventSecurityError, 1, "Unable to load %s\n", "cert.pem"), 0);
    std::string text = ReadTextFile(path);
    // The entry begins at byte 9, right behind the header, and opens with a line end of its own.
    // The text between these 31 characters and the message is not checked.
    EXPECT_EQ(text.substr(9, 31), "\nSECURITY ERROR   Severity=1   ");
    const std::string message = "\nUnable to load cert.pem\n";
    EXPECT_EQ(text.substr(text.size() - message.size()), message);

    std::string big(200000, 'e');
    long end = FileSize(path);
    // Each differs from the one before, so that none counts as a repeat.
    for (char mark = 'a'; end <= EventLogLimit; ++mark) {
        big[0] = mark;
        // The sum of the return values is later compared with the file's size, so this also checks
        // that ReportEvent returns the bytes it really added.
        end += ReportEvent(EventHelpFileError, 2, "%s\n", big.c_str());
    }
    EXPECT_EQ(FileSize(path), end);
    ReportEvent(EventHelpFileInformation, 0, "fresh\n");
    text = ReadTextFile(path);
    EXPECT_EQ(text.substr(9, 21), "\nHELPFILE INFORMATION");
    // The write offset, read back from the header, is small again: the short entry went to the
    // front of the ring.
    EXPECT_LT(std::stol(text.substr(0, 8), nullptr, 16), 100);
    EXPECT_EQ(FileSize(path), end);
}

// A flood of one event leaves the events before it in the log: the repeats
// are counted, and the count is written before the next other event.
TEST_F(DebugOutput, RepeatedEventsAreCountedNotWritten) {
    std::string path = scratch.File("log/TZKWEXD.LOG");
    TzkWexoSetEventLogPath(path.c_str());
    ReportEvent(EventSecurityInformation, 0, "Password Change Succeeded: for user '%s'\n", "operator");
    // Of these 20,000 equal events four are written in full, which leaves the 19,996 of the
    // expected count.
    for (int n = 0; n < 20000; ++n)
        ReportEvent(EventSecurityError, 1, "Login Failed: as user '%s' from %s \nUser authentication failed.\n",
                    "administrator", "127.0.0.2");
    ReportEvent(EventSecurityError, 1, "Login Failed: as user 'operator' from 127.0.0.2 \n");
    ReportEvent(EventSecurityError, 1, "Login Failed: as user 'operator' from 127.0.0.2 \n");
    ReportEvent(EventSecurityInformation, 0, "Login Succeeded: as user 'operator' from 127.0.0.3 \n");
    std::string text = ReadTextFile(path);
    size_t change = text.find("Password Change Succeeded: for user 'operator'\n");
    size_t failed = text.find("Login Failed: as user 'administrator' from 127.0.0.2 \nUser authentication failed.\n");
    size_t count = text.find("\nSECURITY ERROR   Severity=1   ", failed);
    size_t repeats = text.find("\nPrevious event repeated 19996 more times.\n", failed);
    size_t other = text.find("Login Failed: as user 'operator'");
    size_t succeeded = text.find("Login Succeeded: as user 'operator' from 127.0.0.3");
    EXPECT_NE(change, std::string::npos) << text;
    EXPECT_LT(change, failed);
    EXPECT_LT(failed, count);
    EXPECT_LT(count, repeats);
    EXPECT_LT(repeats, other);
    EXPECT_LT(other, succeeded);
    // A text that was not found gives npos, the largest value, and would pass the "less than"
    // check above, so the last of the chain needs this check of its own.
    EXPECT_NE(succeeded, std::string::npos) << text;
    // Four in a row are written in full; a pair is not cut.
    size_t written = 0;
    for (size_t at = text.find("as user 'administrator'"); at != std::string::npos;
         at = text.find("as user 'administrator'", at + 1))
        ++written;
    EXPECT_EQ(written, 4u);
    EXPECT_NE(text.find("Login Failed: as user 'operator'", other + 1), std::string::npos);
    // The search starts behind the first letter of the count already found, so a hit would be a
    // second count, which the pair of equal events must not cause.
    EXPECT_EQ(text.find("Previous event repeated", repeats + 2), std::string::npos);
    // Together with the counts above, this keeps the flood from taking up room in the ring.
    EXPECT_LT(text.size(), 3000u);
}

TEST_F(DebugOutput, HexDumpWithALimitShowsHeadAndTail) {
    Start();
    // Byte i holds i + 0x20, so a row's first value tells its position: 60 is byte 64.
    unsigned char bytes[100];
    for (int i = 0; i < 100; ++i)
        bytes[i] = static_cast<unsigned char>(i + 0x20);
    TzkWexoSetHexDumpLimit(32);
    // The file has not wrapped, so its old size is where the dump begins.
    long before = FileSize(file);
    DebugHexDump("buffer", bytes, 100);
    std::string dump = ReadTextFile(file).substr(static_cast<size_t>(before));

    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = dump.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(dump.substr(start, end - start));
    // A title, one row of the head, the dots and three rows of the tail. The tail starts on a row
    // boundary at byte 64 and runs to byte 99, so the limit of 32 is not an exact count of the
    // bytes shown.
    ASSERT_EQ(lines.size(), 6u) << dump;
    EXPECT_EQ(lines[0], "buffer (100 bytes)");
    char expected[128];
    // The address is cut to its low 32 bits to fit eight digits. Sixteen bytes at three characters
    // each fill the 48 columns.
    std::snprintf(expected, sizeof expected, "%08X: %-48s- %-16s",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(bytes)),
                  "20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F ", " !\"#$%&'()*+,-./");
    EXPECT_EQ(lines[1], expected);
    EXPECT_EQ(lines[2], "...");
    EXPECT_NE(lines[3].find(": 60 61 62"), std::string::npos);      // byte 64
    EXPECT_NE(lines[4].find(": 70 71 72"), std::string::npos);      // byte 80
    EXPECT_NE(lines[5].find(": 80 81 82 83 "), std::string::npos);  // bytes 96 to 99
    EXPECT_NE(lines[5].find("- ...."), std::string::npos);          // non-printable bytes as dots

    TzkWexoSetHexDumpLimit(0);
    before = FileSize(file);
    // Without a name the dump starts directly with a row, and a null buffer is shown as FF bytes
    // at address 0 instead of being read.
    DebugHexDump(nullptr, nullptr, 20);
    dump = ReadTextFile(file).substr(static_cast<size_t>(before));
    EXPECT_EQ(dump.substr(0, 10), "00000000: ");
    EXPECT_NE(dump.find("FF FF FF"), std::string::npos);
}

TEST_F(DebugOutput, CategoriesToggleByNamePrefix) {
    Start();
    ToggleDebugCategory("socket\n");
    EXPECT_EQ(TzkWexoGetDebugCategories(), DebugSocket);
    // A prefix is enough and case does not matter: this selects the SSL client category.
    ToggleDebugCategory("SSL_C\n");
    EXPECT_TRUE(DebugCategoryEnabled(DebugSSLClient));
    ToggleDebugCategory("memory\n");  // first match in table order, not memorysummary
    EXPECT_EQ(TzkWexoGetDebugCategories(), DebugSocket | DebugSSLClient | DebugMemory);
    // A second toggle takes the socket category out again. An unknown name and an empty line
    // change nothing, although an empty prefix would fit any name.
    ToggleDebugCategory("Socket\n");
    ToggleDebugCategory("nothing\n");
    ToggleDebugCategory("\n");
    EXPECT_EQ(TzkWexoGetDebugCategories(), DebugSSLClient | DebugMemory);
    EXPECT_NE(ReadTextFile(file).find("debug.ini: socket        is ENABLED\n"), std::string::npos);

    DebugShowCategories();
    std::string text = ReadTextFile(file);
    EXPECT_NE(text.find("DebugShowCategories\nmemory        is ENABLED\nhttp          is disabled\n"),
              std::string::npos);
    EXPECT_NE(text.find("SSO_STE       is disabled\n"), std::string::npos);
}

TEST_F(DebugOutput, DebugFormSetsExactlyTheTickedCategories) {
    // Both of these are missing from the form below and have to be cleared by it.
    TzkWexoSetDebugCategories(DebugMemory | DebugSSOSTE);
    ParseDebugForm("category=2&category=16&DebugByteLimit=64");
    EXPECT_EQ(TzkWexoGetDebugCategories(), DebugHttp | DebugSocket);
    EXPECT_EQ(TzkWexoGetHexDumpLimit(), 64);

    ParseDebugForm("DebugByteLimit=0");  // no box ticked: categories stay
    EXPECT_EQ(TzkWexoGetDebugCategories(), DebugHttp | DebugSocket);

    // The captured page is shared by its users, so what an earlier one wrote has to go first.
    CapturedPage().clear();
    WriteDebugCategoryForm(nullptr, CapturingWriter);
    const std::string& page = CapturedPage();
    EXPECT_EQ(page.substr(0, 5), "<p>\r\n");
    EXPECT_NE(page.find("<input type=checkbox name=category value=1>memory\r\n"), std::string::npos);
    EXPECT_NE(page.find("<input type=checkbox name=category value=16 checked>socket\r\n"), std::string::npos);
    // The category in the top bit of a 32-bit word is printed as a signed number, hence the minus
    // sign.
    EXPECT_NE(page.find("<input type=checkbox name=category value=-2147483648>SSO_STE\r\n"), std::string::npos);
    EXPECT_NE(page.find("name=DebugByteLimit size=5 value=0>"), std::string::npos);

    Start();
    TzkWexoDebugPrint("something\n");
    // This command deletes the debug file, so output is started and written first to make sure
    // there is one.
    ParseDebugForm("DebugInput=reset file");
    EXPECT_EQ(FileSize(file), -1);
}

TEST_F(DebugOutput, PrinterDeviceReceivesPrintsWhileOn) {
    std::string device = scratch.File("printer");
    WriteFile(device, "");
    Start();
    TzkWexoSetPrinterName(device.c_str());
    EXPECT_TRUE(TzkWexoPrinterOutputOn());
    TzkWexoDebugPrint("to the printer\n");
    // "NO" switches the printer off and is not taken as the name of a device; the last check looks
    // for a file of that name.
    TzkWexoSetPrinterName("NO");
    EXPECT_FALSE(TzkWexoPrinterOutputOn());
    TzkWexoDebugPrint("not printed\n");
    EXPECT_EQ(ReadTextFile(device), "to the printer\n");
    EXPECT_EQ(FileSize(scratch.File("NO")), -1);
}

// The console runs on the thread that starts the debug output with a console
// and reads its commands from standard input.
TEST_F(DebugOutput, ConsoleCommands) {
    std::string device = scratch.File("printer");
    WriteFile(device, "");
    const struct {
        const char* name;
        std::string input;
        // Called in the child once the console has returned. Its value becomes the exit code, so
        // it has to fit into the range 0 to 255.
        int (*state)();
        int expected;
        const char* shown;
    } cases[] = {
        {"printer none", "l\nno\nz\n", [] { return int(TzkWexoPrinterOutputOn()); }, 0, "printer = disabled\n\n"},
        {"printer device", "l\n" + device + "\nz\n", [] { return int(TzkWexoPrinterOutputOn()); }, 1,
         "printer = enabled\n\n"},
        {"category", "c\nhttp\nz\n", [] { return int(TzkWexoGetDebugCategories()); }, int(DebugHttp),
         "\nhttp          is ENABLED\n\n"},
        {"empty category line", "c\n\nz\n", [] { return int(TzkWexoGetDebugCategories()); }, 0, "select category = "},
        {"hex limit", "h\n48\nz\n", [] { return TzkWexoGetHexDumpLimit(); }, 48,
         "hex dump limit was 0\nhex dump limit = hex dump limit is 48\n"},
        {"echo", "x\n\nz\n", [] { return int(TzkWexoDebugOutputOn()); }, 0, "x\n"},
        {"bare line end", "\nz\n", [] { return 0; }, 0, "<000A>\n"},
        {"step", "s\n", [] { return int(TzkWexoConsoleOutputOn()); }, 1, "step to next label\n"},
        {"go", "g\n", [] { return int(TzkWexoConsoleOutputOn()); }, 0, "go, input/output disabled\n"},
        {"end of input", "", [] { return int(TzkWexoDebugOutputOn()); }, 1, "Debug: "},
    };
    for (const auto& c : cases) {
        ChildResult child = RunInChild(
            [&] {
                // The console reads its commands inside this call, which returns after "z", "s",
                // "g" or the end of input. "z" also turns debug output off, as the "echo" case
                // shows, while the end of input leaves it on.
                StartDebugOutput("console", file.c_str(), 1);
                return c.state();
            },
            c.input);
        EXPECT_EQ(child.exitCode, c.expected) << c.name;
        EXPECT_NE(child.output.find("\nEnter a command character and <ENTER>\n        c       category filter"),
                  std::string::npos)
            << c.name;
        EXPECT_NE(child.output.find(c.shown), std::string::npos) << c.name << ":\n" << child.output;
    }
}

// The "s" ends the console opened at the start and arms the next label. The label then opens it
// again and reads "z", which turns debug output off, so the child returns 0.
TEST_F(DebugOutput, LabelStopsOnlyWhileStepping) {
    ChildResult child = RunInChild(
        [&] {
            StartDebugOutput("console", file.c_str(), 1);  // console: "s" sets step mode
            DebugLabel("src/Request.cpp", 42, "reached %s\n", "here");
            return int(TzkWexoDebugOutputOn());
        },
        "s\nz\n");
    EXPECT_EQ(child.exitCode, 0);
    // The label shows the source file without its directory, then the formatted message.
    EXPECT_NE(child.output.find("Label: Request.cpp#42\nreached here\n\n"), std::string::npos) << child.output;

    Start();  // console off: a label does nothing
    long before = FileSize(file);
    DebugLabel("x.cpp", 1, "ignored\n");
    EXPECT_EQ(FileSize(file), before);
}

}  // namespace
