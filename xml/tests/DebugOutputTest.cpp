#include "xml/DebugOutput.h"
#include "xml/TextHelpers.h"
#include "xml/TraceFrame.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <execinfo.h>
#include <csignal>
#include <cstdlib>
#include <string>

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Turns debug output on or off for one test and restores it afterwards.
class DebugSwitch {
public:
    explicit DebugSwitch(bool on) : before(SetDebugOutput(on)) {}
    ~DebugSwitch() { EnableDebugOutput(before); }

private:
    bool before;
};

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(DebugOutput, SwitchReportsItsPreviousState) {
    DebugSwitch restore(false);
    EXPECT_FALSE(SetDebugOutput(true));
    EXPECT_TRUE(DebugOutputEnabled());
    EXPECT_TRUE(SetDebugOutput(false));
    EXPECT_FALSE(DebugOutputEnabled());
    EnableDebugOutput(true);
    EXPECT_TRUE(DebugOutputEnabled());
}

TEST(DebugOutput, SilentWhileOff) {
    DebugSwitch off(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dbgprintf("x\n"), 0);
    dbgprinttrace();
    dbgprinttrace_signalsafe();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DebugOutput, WritesFormattedTextToStandardError) {
    DebugSwitch on(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dbgprintf("%s=%d\n", "value", 42), 9);
    EXPECT_EQ(dbgprintf("no newline added"), 16);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "value=42\nno newline added");
}

int TraceFromDepth(int depth);

// Each level calls the next through a volatile pointer, so the optimiser can
// neither inline the recursion nor turn it into a loop: every level is a
// real frame in every build.
int (*volatile nextTraceLevel)(int) = TraceFromDepth;

__attribute__((noinline)) int TraceFromDepth(int depth) {
    if (depth == 0) {
        dbgprinttrace();
        return 0;
    }
    return nextTraceLevel(depth - 1) + 1;
}

TEST(DebugOutput, TraceWritesAtMostFortyNumberedFrames) {
    DebugSwitch on(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TraceFromDepth(60), 60);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_THAT(trace, StartsWith("=== backtrace begin===\nbt 00: "));
    EXPECT_THAT(trace, EndsWith("=== backtrace end===\n"));
    EXPECT_THAT(trace, HasSubstr("\nbt 07: "));
    EXPECT_THAT(trace, HasSubstr("\nbt 39: "));
    EXPECT_EQ(CountOf(trace, "\nbt "), 40);
    // The library's own exported frame is named, demangled.
    EXPECT_THAT(trace, HasSubstr("[dbgprinttrace()]"));
}

void SignalHandler(int) { dbgprinttrace_signalsafe(); }

TEST(DebugOutput, SignalSafeTraceFromAHandler) {
    DebugSwitch on(true);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = SignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);
    testing::internal::CaptureStderr();
    std::raise(SIGUSR1);
    std::string trace = testing::internal::GetCapturedStderr();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_THAT(trace, StartsWith("=== backtrace begin===\nbt 00: "));
    EXPECT_THAT(trace, HasSubstr("\nbt 01: "));
    EXPECT_THAT(trace, EndsWith("]\n=== backtrace end===\n"));
}

TEST(TraceFrame, LineWithoutBracketedAddressIsWrittenShort) {
    EXPECT_EQ(FormatTraceFrame(0, "odd frame", nullptr), "bt 00: odd frame\n");
    EXPECT_EQ(FormatTraceFrame(7, "half [open", nullptr), "bt 07: half [open\n");
    EXPECT_EQ(FormatTraceFrame(12, "close] only", nullptr), "bt 12: close] only\n");
}

TEST(TraceFrame, NamedFrameIsDemangledAndLocated) {
    // A frame inside an exported function of the library, as
    // backtrace_symbols writes it.
    void* function = reinterpret_cast<void*>(static_cast<int (*)(const char*, const char*, unsigned)>(&compare_nocase));
    Dl_info info;
    ASSERT_NE(dladdr(function, &info), 0);
    ASSERT_NE(info.dli_sname, nullptr);
    const void* address = static_cast<const char*>(function) + 4;
    std::string line = std::string(info.dli_fname) + "(" + info.dli_sname + "+0x4) [0x0]";
    std::string frame = FormatTraceFrame(3, line.c_str(), address);
    EXPECT_THAT(frame, StartsWith("bt 03: " + line + " [compare_nocase(char const*, char const*, unsigned int)]"));
    EXPECT_THAT(frame, EndsWith("]\n"));
#ifdef TEXTXML_HAS_DEBUG_INFO
    // Built with debug information, the location names the source file.
    EXPECT_THAT(frame, HasSubstr("TextHelpers.cpp:"));
#else
    // Without it the location is unknown, and the frame has the short form.
    EXPECT_EQ(frame, "bt 03: " + line + " [compare_nocase(char const*, char const*, unsigned int)]\n");
#endif
}

TEST(TraceFrame, UnknownFunctionKeepsAnEmptyName) {
    std::string frame = FormatTraceFrame(1, "/nonexistent/module(+0x10) [0x10]", nullptr);
    EXPECT_EQ(frame, "bt 01: /nonexistent/module(+0x10) [0x10] []\n");
}

// The location comes from an addr2line that ended with status 0 only: what
// a failed one printed is no location.
TEST(TraceFrame, OnlyALocatorThatSucceededGivesTheLocation) {
    ScratchDir bin;
    ScopedEnv path("PATH", bin.path);
    struct Case {
        const char* what;
        const char* end;  // the script's last line
        bool located;
    } cases[] = {
        {"ends with 0", "exit 0", true},
        {"ends with 3", "exit 3", false},
        {"crashes", "kill -SEGV $$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string program = bin.Write("addr2line", std::string("#!/bin/sh\necho 'fake.cpp:7'\n") + c.end + "\n");
        chmod(program.c_str(), 0755);
        std::string frame = FormatTraceFrame(2, "/some/module(name+0x4) [0x10]", nullptr);
        EXPECT_EQ(frame, c.located ? "bt 02: /some/module(name+0x4) [0x10] [name] [fake.cpp:7]\n"
                                   : "bt 02: /some/module(name+0x4) [0x10] [name]\n");
    }
}

// The module's path reaches the locator whole, blanks, brackets and
// parentheses included.
TEST(TraceFrame, ModulePathReachesTheLocatorWhole) {
    ScratchDir bin;
    ScopedEnv path("PATH", bin.path);
    std::string program = bin.Write("addr2line", "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\"\n");
    chmod(program.c_str(), 0755);
    struct Case {
        const char* line;
        const char* frame;
    } cases[] = {
        {"/my tools/x/module(name+0x4) [0x10]",
         "bt 04: /my tools/x/module(name+0x4) [0x10] [name] [/my tools/x/module|0x10]\n"},
        {"/a (b) [c]/module(+0x4) [0x20]", "bt 04: /a (b) [c]/module(+0x4) [0x20] [] [/a (b) [c]/module|0x20]\n"},
        {"/my tools/module [0x30]", "bt 04: /my tools/module [0x30] [] [/my tools/module|0x30]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatTraceFrame(4, c.line, nullptr), c.frame);
    }
}

}  // namespace
