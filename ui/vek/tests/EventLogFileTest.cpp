// The event log file: its line format, the cut at the size limit with its
// backup, text that JavaScript must read back, a log that cannot be
// written for a while (a missing directory, a read-only or full disk) and
// is written again by the same writer, told once each way, and the appends
// that a full disk cuts short.
#include "ui/vek/EventLogFile.h"

#include "testsupport/FileRoom.h"
#include "testsupport/PrivateNamespaces.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines of 100 bytes each ("line NNNNN" padded with 'x', then a line feed).
std::string Lines(int count, int first = 0) {
    std::string text;
    for (int n = first; n < first + count; ++n) {
        std::string line = "line " + std::to_string(n);
        line.resize(99, 'x');
        text += line + "\n";
    }
    return text;
}

TEST(EventLogFile, OneLinePerEvent) {
    ScratchDir dir;
    EventLogFile log(dir.File("eventlog.js"), 131072);
    log.Write("sentrid", "Diagnostics Started", "sentrid -w now");
    std::string text = Read(dir.File("eventlog.js"));
    std::regex line(
        R"(WriteEventLog\('\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}','\d+','sentrid','Diagnostics Started','sentrid -w now'\);\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// The texts of one WriteEventLog line as a script reads its single-quoted
// string literals (the escapes JavaScript knows that the writer may use).
std::vector<std::string> ScriptStrings(const std::string& line) {
    std::vector<std::string> strings;
    for (std::string::size_type at = line.find('\''); at != std::string::npos; at = line.find('\'', at + 1)) {
        std::string text;
        for (++at; at < line.size() && line[at] != '\''; ++at) {
            char c = line[at];
            if (c == '\r' || c == '\n')
                ADD_FAILURE() << "a line end inside a string";
            if (c != '\\') {
                text += c;
                continue;
            }
            char e = line[++at];
            switch (e) {
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 'x':
                text += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
                at += 2;
                break;
            case 'u': {
                int code = std::stoi(line.substr(at + 1, 4), nullptr, 16);
                text += static_cast<char>(0xE0 | (code >> 12));
                text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (code & 0x3F));
                at += 4;
                break;
            }
            default: text += e;
            }
        }
        strings.push_back(text);
    }
    return strings;
}

TEST(EventLogFile, TextsAreReadBackByJavaScriptAsWritten) {
    ScratchDir dir;
    EventLogFile log(dir.File("eventlog.js"), 131072);
    struct Case {
        std::string component, caption, description;
    } cases[] = {
        {"c'1", "50% done %s %n", "it's \"x\" \\ </script><script>alert(1)\nnext"},
        {"cr\r", "line\xE2\x80\xA8separator\xE2\x80\xA9para", "</SCRIPT>\\'"},
        {"", "", ""},
    };
    for (const Case& c : cases)
        log.Write(c.component, c.caption, c.description);
    std::string text = Read(dir.File("eventlog.js"));
    EXPECT_EQ(text.find("</"), std::string::npos) << text;
    EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos);
    std::vector<std::string> lines;
    for (std::string::size_type at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), std::size(cases)) << text;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::vector<std::string> strings = ScriptStrings(lines[n]);
        ASSERT_EQ(strings.size(), 5u) << lines[n];
        EXPECT_EQ(strings[2], cases[n].component) << lines[n];
        EXPECT_EQ(strings[3], cases[n].caption) << lines[n];
        EXPECT_EQ(strings[4], cases[n].description) << lines[n];
    }
}

TEST(EventLogFile, AFullLogKeepsItsLastThirdAndABackup) {
    struct Case {
        const char* what;
        std::string before;
        std::string kept;  // what stays of `before` ahead of the new line
    } cases[] = {
        {"one byte below the limit", Lines(1310) + std::string(70, 'y') + "\n", ""},
        // 131072 bytes: the cut keeps the lines that begin after byte 87381.
        {"at the limit", Lines(1310) + std::string(71, 'y') + "\n", ""},
        // The offset falls on a line feed: that line feed ends the skipped part.
        {"offset on a line feed", std::string(87381, 'a') + "\n" + Lines(440), ""},
    };
    cases[0].kept = cases[0].before;
    {
        std::string& full = cases[1].before;
        std::string::size_type next = full.find('\n', 87381);
        cases[1].kept = full.substr(next + 1);
    }
    cases[2].kept = Lines(440);
    for (const Case& c : cases) {
        ScratchDir dir;
        std::ofstream(dir.File("eventlog.js"), std::ios::binary) << c.before;
        EventLogFile log(dir.File("eventlog.js"), 131072);
        log.Write("x", "y", "z");
        std::string text = Read(dir.File("eventlog.js"));
        ASSERT_GE(text.size(), c.kept.size()) << c.what;
        EXPECT_EQ(text.substr(0, c.kept.size()), c.kept) << c.what;
        EXPECT_EQ(text.find("WriteEventLog("), c.kept.size()) << c.what;
        EXPECT_EQ(text.back(), '\n');
        if (c.before.size() >= 131072)
            EXPECT_EQ(Read(dir.File("eventlog.js.bak")), c.before) << c.what;
        else
            EXPECT_FALSE(std::ifstream(dir.File("eventlog.js.bak")).good()) << c.what;
    }
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// What the standard error says about the log: once that it stopped, naming
// the log and the cause, and once that it is written again.
void ExpectToldOnceEachWay(const std::string& told, const std::string& path, const std::string& cause) {
    EXPECT_EQ(Count(told, "The component event log " + path + " cannot be written (" + cause + ")"), 1u) << told;
    EXPECT_EQ(Count(told, "cannot be written"), 1u) << told;
    EXPECT_EQ(Count(told, "The component event log " + path + " is written again."), 1u) << told;
}

TEST(EventLogFile, ALogThatCannotBeOpenedIsTriedAgainAtTheNextEvent) {
    ScratchDir dir;
    std::string path = dir.File("missing/eventlog.js");
    EventLogFile log(path, 131072);
    testing::internal::CaptureStderr();
    log.Write("a", "lost", "0");
    log.Write("a", "lost", "1");
    mkdir(dir.File("missing").c_str(), 0755);
    log.Write("a", "kept", "0");
    log.Write("a", "kept", "1");
    ExpectToldOnceEachWay(testing::internal::GetCapturedStderr(), path, std::strerror(ENOENT));
    std::string text = Read(path);
    EXPECT_EQ(text.find("'lost'"), std::string::npos) << text;
    EXPECT_NE(text.find("'a','kept','0');\n"), std::string::npos) << text;
    EXPECT_NE(text.find("'a','kept','1');\n"), std::string::npos) << text;
}

// On a disk of its own that turns read-only, then fills up: the same
// writer drops the events meanwhile and writes whole lines again once the
// disk can take them.
TEST(EventLogFile, ADiskThatCannotTakeTheLogForAWhileLosesOnlyThatWhile) {
    ScratchDir dir;
    switch (PrivateNamespaces::Outcome(dir)) {
    case PrivateNamespaces::Done: return;
    case PrivateNamespaces::Unavailable: SKIP_FOR_WANT_OF("namespaces", "no private namespaces here");
    case PrivateNamespaces::Inside: break;
    }
    const std::string at = dir.File("disk");
    ScopedSmallDisk disk(at);
    if (!disk.Mounted())
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    const std::string path = at + "/eventlog.js";
    auto writable = [&] { return mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr) == 0; };
    const struct {
        const char* what;
        std::function<bool()> stop;
        std::function<bool()> resume;
        std::string cause;
    } cases[] = {
        {"read-only", [&] { return disk.MakeReadOnly(); }, writable, std::strerror(EROFS)},
        // A new log: one already there may have room left in its last block.
        {"full", [&] { std::remove(path.c_str()); disk.Fill(); return true; },
         [&] { return std::remove((at + "/filler").c_str()) == 0; }, std::strerror(ENOSPC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path.c_str());
        EventLogFile log(path, 131072);
        log.Write("before", c.what, "0");
        ASSERT_TRUE(c.stop());
        testing::internal::CaptureStderr();
        for (int n = 0; n < 3; ++n)
            log.Write("during", c.what, std::to_string(n));
        ASSERT_TRUE(c.resume());
        log.Write("after", c.what, "0");
        log.Write("after", c.what, "1");
        ExpectToldOnceEachWay(testing::internal::GetCapturedStderr(), path, c.cause);
        std::string text = Read(path);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.rfind("WriteEventLog('", 0) == 0 && line.size() > 2 &&
                        line.compare(line.size() - 2, 2, ");") == 0)
                << line;
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find("'during'"), std::string::npos) << text;
        for (const char* event : {"'after','%s','0'", "'after','%s','1'"}) {
            char wanted[80];
            std::snprintf(wanted, sizeof wanted, event, c.what);
            EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
        }
    }
}

TEST(EventLogFile, ABackupThatCannotBeWrittenDropsTheEventAndKeepsTheLog) {
    ScratchDir dir;
    std::string full = Lines(1400);
    std::ofstream(dir.File("eventlog.js"), std::ios::binary) << full;
    mkdir(dir.File("eventlog.js.bak").c_str(), 0755);  // a directory where the backup goes
    EventLogFile log(dir.File("eventlog.js"), 131072);
    log.Write("x", "y", "z");
    EXPECT_EQ(Read(dir.File("eventlog.js")), full);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_TRUE(entry.path().filename() == "eventlog.js" || entry.path().filename() == "eventlog.js.bak")
            << entry.path();
}

// Every line of the text is one whole event line of the writers below.
void ExpectWholeLines(const std::string& text, const std::string& what) {
    std::regex line(R"(WriteEventLog\('[^']*','\d+','thread\d','event','\d+'\);)");
    std::string::size_type at = 0;
    while (at < text.size()) {
        std::string::size_type end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << what << ": a last line without its end";
        EXPECT_TRUE(std::regex_match(text.substr(at, end - at), line)) << what << ": " << text.substr(at, end - at);
        at = end + 1;
    }
}

TEST(EventLogFile, WritersOnSeveralThreadsLeaveOnlyWholeLines) {
    ScratchDir dir;
    EventLogFile log(dir.File("eventlog.js"), 4096);
    std::vector<std::thread> writers;
    for (int n = 0; n < 8; ++n)
        writers.emplace_back([&log, n] {
            for (int k = 0; k < 100; ++k)
                log.Write("thread" + std::to_string(n), "event", std::to_string(k));
        });
    for (std::thread& writer : writers)
        writer.join();
    std::string text = Read(dir.File("eventlog.js"));
    std::string backup = Read(dir.File("eventlog.js.bak"));
    ExpectWholeLines(text, "log");
    ExpectWholeLines(backup, "backup");
    EXPECT_FALSE(text.empty());
    EXPECT_GE(backup.size(), 4096u) << "the limit forced cuts";
    EXPECT_LT(text.size(), 4096u + 200u);
    // No temporary file is left beside the log.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_TRUE(entry.path().filename() == "eventlog.js" || entry.path().filename() == "eventlog.js.bak")
            << entry.path();
}

// Writes the events in a child whose files may not grow beyond `room`
// bytes (a disk that fills up: the write that crosses the size stops short
// and the next fails), then with the room given back, through the same
// writer. The child's exit status.
int WriteWithRoomInChild(const std::string& path, rlim_t room, int fullEvents, int freedEvents) {
    return ExitStatusWithFileRoom(room, [&] {
        EventLogFile log(path, 131072);
        for (int n = 0; n < fullEvents; ++n)
            log.Write("thread0", "event", std::to_string(n));
        rlimit freed{};
        getrlimit(RLIMIT_FSIZE, &freed);
        freed.rlim_cur = freed.rlim_max;
        setrlimit(RLIMIT_FSIZE, &freed);
        for (int n = 0; n < freedEvents; ++n)
            log.Write("thread1", "event", std::to_string(n));
        return 0;
    });
}

TEST(EventLogFile, AnEventThatTheDiskCannotHoldWholeIsCutBack) {
    ScratchDir dir;
    std::string path = dir.File("eventlog.js");
    // The 500 bytes hold a few events and a part of the next one.
    ASSERT_EQ(WriteWithRoomInChild(path, 500, 20, 0), 0);
    std::string full = Read(path);
    ExpectWholeLines(full, "the log of a full disk");
    EXPECT_GT(full.size(), 100u) << "some events fitted";
    EXPECT_LE(full.size(), 500u);

    // Space freed: the same writer goes on with whole lines, and so does
    // one made later, over the log as the full disk left it.
    std::remove(path.c_str());
    ASSERT_EQ(WriteWithRoomInChild(path, 500, 20, 3), 0);
    EventLogFile later(path, 131072);
    later.Write("thread2", "event", "0");
    std::string text = Read(path);
    ExpectWholeLines(text, "the log after space was freed");
    EXPECT_NE(text.find("'thread1','event','2');\n"), std::string::npos) << text;
    EXPECT_NE(text.find("'thread2','event','0');\n"), std::string::npos) << text;
}

TEST(EventLogFile, ATornLastLineFoundAtStartIsCutOff) {
    const struct {
        const char* name;
        std::string before;
        std::string kept;
    } cases[] = {
        {"a torn event after whole ones", "WriteEventLog('a');\nWriteEventLog('b');\nWriteEv",
         "WriteEventLog('a');\nWriteEventLog('b');\n"},
        {"only a torn event", "WriteEventLog('a'", ""},
        {"whole events", "WriteEventLog('a');\n", "WriteEventLog('a');\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::string path = dir.File("eventlog.js");
        std::ofstream(path, std::ios::binary) << c.before;
        EventLogFile log(path, 131072);
        log.Write("x", "y", "z");
        std::string text = Read(path);
        EXPECT_EQ(text.substr(0, c.kept.size()), c.kept) << c.name;
        std::string added = text.substr(std::min(text.size(), c.kept.size()));
        EXPECT_EQ(added.rfind("WriteEventLog('", 0), 0u) << c.name << ": " << added;
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << c.name << ": " << added;
    }
}

}  // namespace
