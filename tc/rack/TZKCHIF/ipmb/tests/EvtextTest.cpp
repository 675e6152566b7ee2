// Event text: the value helpers and tables, the entry points on log entries
// and IPMI events, text fields read only within their record, lines cut to
// the caller's buffer without a byte written past it, and every message of
// the table against the records and texts of evtext_cases.txt.
#include "tc/rack/TZKCHIF/ipmb/evtext.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A log entry of class and code with the data after its header.
Bytes LogEntry(uint16_t eventClass, uint16_t eventCode, const Bytes& data) {
    // The value initialisation zeroes the fields that are not set here, so entries built from the
    // same arguments are byte for byte the same.
    EVT_HEADER header{};
    header.wEvtLength = uint16_t(sizeof header + data.size());
    header.wClass = eventClass;
    header.wCode = eventCode;
    // The vector ends with the last data byte, so a read past wEvtLength leaves the allocation
    // instead of finding harmless padding.
    Bytes entry(sizeof header + data.size());
    memcpy(entry.data(), &header, sizeof header);
    // An empty vector may return a null data(), which memcpy must not be given even for a length
    // of zero.
    if (!data.empty())
        memcpy(entry.data() + sizeof header, data.data(), data.size());
    return entry;
}

// With terminated false the NUL is left out, so that only the entry's length can end the text.
Bytes Text(const std::string& text, bool terminated = true) {
    Bytes bytes(text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

// The returned string ends at the first NUL in line, so the translation has to terminate what it
// writes. A caller that also wants the return value passes result.
std::string LogText(const Bytes& entry, int* result = nullptr) {
    char line[256];
    int got = TranslateEventLogMessage(entry.data(), line, sizeof line);
    if (result)
        *result = got;
    return line;
}

// All calls write into the one buffer text. That works because got is a std::string: each result
// is copied before the next call overwrites it.
TEST(EventTextHelpers, ValuesAndTheirUnknowns) {
    char text[64];
    struct Case {
        std::string got;
        const char* expected;
    };
    // The value with all bits set stands for unknown at each width, and its neighbour is still a
    // number: 0xFFFF gives "Unknown" while 65534 is printed.
    const Case cases[] = {
        {Byte2Str(255, text), "Unknown"},
        {Byte2Str(7, text), "7"},
        {Word2Str(0xFFFF, text), "Unknown"},
        {Word2Str(65534, text), "65534"},
        {Dword2Str(0xFFFFFFFF, text), "Unknown"},
        {Dword2Str(4000000000u, text), "4000000000"},
        {Char2Str(0xFF, text), "Unknown"},
        {Char2Str('B', text), "B"},
        {GetTemp(40, text), "40C"},
        {GetTemp(0xFF, text), "Unknown"},
        {GetSysChassis(3, "", text), "3"},
        {GetSysChassis(3, "Rack7", text), "Rack7"},
        {GetStorChassis("", text), ""},
        {GetStorChassis("N", text), "Chassis N, "},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.expected, test.got);
}

// The address is the second and third chassis byte in hex, 0x12 and 0x34 giving 1234. It is used
// when the serial number is empty or starts with a dash. A longer serial number is cut to 16
// characters, so the 20 given here lose GHIJ.
TEST(EventTextHelpers, EnclosureNames) {
    char text[64];
    EVT_CHASSIS chassis{4, 0x12, 0x34};
    EXPECT_STREQ("Enclosure Address 1234", GetChassisEx("", &chassis, text));
    EXPECT_STREQ("Enclosure Address 1234", GetChassisEx("-dash", &chassis, text));
    EXPECT_STREQ("Enclosure Serial Number 9ABC", GetChassisEx("9ABC", &chassis, text));
    EXPECT_STREQ("Enclosure Serial Number 0123456789ABCDEF", GetChassisEx("0123456789ABCDEFGHIJ", &chassis, text));
    EXPECT_STREQ("Enclosure Address 1234", GetChassis(&chassis, text));
}

// A run of blanks, tabs or newlines becomes one space, and none is left at either end.
TEST(EventTextHelpers, CopyAndReformatFoldsWhiteSpace) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {{"  A   B ", "A B"}, {"", ""}, {" \t\n", ""}, {"A\tB\n\nC", "A B C"}, {"AB", "AB"}};
    for (const Case& test : cases) {
        char out[32];
        char* end = CopyAndReformat(out, test.source);
        EXPECT_STREQ(test.expected, out);
        // The returned pointer stands on the terminating NUL, so a caller can append there without
        // measuring the text again.
        EXPECT_EQ(out + strlen(test.expected), end);
    }
}

// Several tables are probed at their last entry and one past it, such as 14 and 15 for the
// location. Fallback texts differ between tables, and the power supply errors have a gap at 3 as
// well as an entry at 255.
TEST(EventTextHelpers, Tables) {
    struct Case {
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {GetLocation(8), "Ambient"},
        {GetLocation(14), "Blade Slot"},
        {GetLocation(15), "Unknown"},
        {GetRedundancy(0), ""},
        {GetRedundancy(5), "Power Subsystem"},
        {GetRedundancy(6), "Unknown"},
        {GetACProblem(5), "AC Power Loss"},
        {GetInadequatePowerReason(4), "Denied By Power Enclosure Management Board"},
        {GetImproperPowerReason(4), "DC-to-DC Configuration Invalid"},
        {GetImproperPowerReason(5), "Unknown"},
        {GetRackSide(2), "Right Side"},
        {GetRackSide(3), "Unknown Location"},
        {GetEthSwErr(9), "Fan 2 failed or removed"},
        {GetEthSwErr(10), "Unknown"},
        {GetPwrBus(1), "Power Bus A"},
        {GetPwrBus(3), "Unknown"},
        {GetPSError(0), "General Failure"},
        {GetPSError(14), "Calibration Table Invalid"},
        {GetPSError(3), "Unknown Failure"},
        {GetPSError(255), "No Error"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.expected, test.got);
}

// The return value is 0 for an event without a message, yet the line is still written. No data is
// needed for such an event, so the direct call passes null.
TEST(EventText, AnUnknownClassAndCodeSayWhatTheyWere) {
    char line[64];
    EXPECT_EQ(0, TranslateEventToMessage(40, 7, nullptr, line, sizeof line));
    EXPECT_STREQ("Unknown Event (Class 40, Code 7)", line);
    int result = -1;
    EXPECT_EQ("Unknown Event (Class 40, Code 7)", LogText(LogEntry(40, 7, {}), &result));
    EXPECT_EQ(0, result);
}

TEST(EventText, EntryPointsReadClassAndCodeFromTheirHeaders) {
    int result = -1;
    EXPECT_EQ("KSR Lockup Detected: watchdog", LogText(LogEntry(13, 2, Text("watchdog")), &result));
    EXPECT_EQ(1, result);
    // Class and code are the first two bytes of an alert, and the text of this event starts at
    // byte 5. The 12 bytes copied there are the 11 letters and their NUL.
    uint8_t alert[EVT_IPMI_ALERT_SIZE] = {33, 1, 0, 0, 2};
    memcpy(alert + 5, "by operator", 12);
    char line[128];
    EXPECT_EQ(1, TranslateIPMIEventMessage(alert, line, sizeof line));
    EXPECT_STREQ("HVL Cleared (by operator)", line);
}

TEST(EventText, RecordTextIsNeverAFormatAndStaysInsideTheRecord) {
    // Used as a format, this text would read arguments that were never passed, and %n would even
    // write through one.
    EXPECT_EQ("%s%n%x", LogText(LogEntry(33, 2, Text("%s%n%x"))));
    // Without its NUL the text ends with the entry (wEvtLength), not after it.
    Bytes entry = LogEntry(33, 2, Text("inside", false));
    // The bytes of "out" lie directly behind the entry, so a reader that ignores the length would
    // return "insideout".
    entry.insert(entry.end(), {'o', 'u', 't', 0});
    uint16_t length = uint16_t(sizeof(EVT_HEADER) + 6);
    // The length is copied to offset 0 of the entry, which holds only as long as wEvtLength is the
    // first member of EVT_HEADER.
    memcpy(entry.data(), &length, sizeof length);
    EXPECT_EQ("inside", LogText(entry));
    // An entry no longer than its header has an empty text.
    EXPECT_EQ("HVL Cleared ()", LogText(LogEntry(33, 1, {})));
}

TEST(EventText, EveryBufferSizeGetsTheLineCutAndNothingPastIt) {
    const Bytes entry = LogEntry(13, 2, Text("a lockup text of some length"));
    const std::string whole = "KSR Lockup Detected: a lockup text of some length";
    // The last size is the line's length plus one, the first at which the whole line and its NUL
    // fit.
    for (size_t size = 0; size <= whole.size() + 1; ++size) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(size + 8, '#');
        TranslateEventLogMessage(entry.data(), buffer.data(), size);
        for (size_t i = size; i < buffer.size(); ++i)
            ASSERT_EQ('#', buffer[i]);
        // With size 0 not even a NUL is written, so the buffer holds only guard characters and
        // must not be read as a string.
        if (size == 0)
            continue;
        // One byte of the size goes to the NUL: size 4 gives "KSR", and size 1 gives an empty
        // string.
        EXPECT_EQ(whole.substr(0, size - 1), std::string(buffer.data()));
    }
}

// One line of the case file: the event, its data and its text.
struct EventCase {
    int line;
    bool everyForm;  // false: only as a log entry, whose length ends the data
    // Kept as wide as they are parsed. They are narrowed to 16 bits for a log entry, and to 8 bits
    // for an alert only after a range check.
    unsigned eventClass, eventCode;
    Bytes data;
    std::string text;
};

// Reads the case file; a line it cannot read fails the test with its number.
std::vector<EventCase> ReadCases(const std::string& path) {
    // A line has the form, class, code, a bar, the data, a bar and the text. For example, * 13 2 |
    // "watchdog" | KSR Lockup Detected: watchdog gives class 13, code 2 and nine data bytes, the
    // last one the NUL.
    std::vector<EventCase> cases;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string text;
    // The count is stepped in the loop header, so skipped comments and empty lines are counted too
    // and the number matches the file.
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.empty() || text[0] == '#')
            continue;
        EventCase event{number, true, 0, 0, {}, {}};
        // This cursor is shared by both lambdas and the parsing below. Each step leaves it just
        // behind what it consumed.
        size_t at = 0;
        auto skipBlanks = [&] {
            while (at < text.size() && text[at] == ' ')
                ++at;
        };
        auto word = [&] {
            skipBlanks();
            size_t start = at;
            while (at < text.size() && text[at] != ' ')
                ++at;
            return text.substr(start, at - start);
        };
        std::string form = word();
        event.everyForm = form == "*";
        event.eventClass = unsigned(std::stoul(word()));
        event.eventCode = unsigned(std::stoul(word()));
        bool good = (form == "*" || form == "log") && word() == "|";
        // Only the closing bar leaves this loop with good still true. The end of the line, a
        // missing closing quote or a malformed byte clears it.
        while (good) {
            skipBlanks();
            if (at >= text.size()) {
                good = false;
            } else if (text[at] == '|') {
                ++at;
                break;
            } else if (text[at] == '"') {
                // A bar inside quotes is data, because this loop consumes it before the test for
                // the closing bar can see it.
                for (++at; at < text.size() && text[at] != '"'; ++at) {
                    char c = text[at];
                    if (c == '\\' && at + 1 < text.size()) {
                        // The character after a backslash is taken here, so an escaped quote does
                        // not end the string. Characters other than t, r and n stand for
                        // themselves.
                        c = text[++at];
                        c = c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
                    }
                    event.data.push_back(uint8_t(c));
                }
                good = at < text.size();
                ++at;
                // A quoted string brings its own NUL: "ab" becomes 61 62 00. Text without one has
                // to be given as hex bytes.
                event.data.push_back(0);
            } else {
                std::string hex = word();
                // The digits are checked before stoul sees them, so a word like 1 or 0x1F marks
                // the line as bad instead of being converted.
                good = hex.size() == 2 && isxdigit(uint8_t(hex[0])) && isxdigit(uint8_t(hex[1]));
                if (good)
                    event.data.push_back(uint8_t(std::stoul(hex, nullptr, 16)));
            }
        }
        skipBlanks();
        // After an unclosed quote the cursor is one past the end of the line, where substr would
        // throw; the comparison prevents that.
        event.text = at < text.size() ? text.substr(at) : std::string();
        EXPECT_TRUE(good && !event.text.empty()) << path << ":" << number;
        if (good)
            cases.push_back(event);
    }
    return cases;
}

// Writes the line with every buffer size from 0 to one past its length
// into a buffer with a guard after it: nothing at or past the size changes,
// and what is there is the whole line cut.
void CheckEveryCut(const std::function<int(char*, unsigned long)>& translate, const std::string& whole,
                   int expectedResult) {
    for (size_t size = 0; size <= whole.size() + 1; ++size) {
        std::vector<char> buffer(size + 8, '#');
        // For size 0 the pointer is null, so the translation must look at the size before it
        // touches the buffer.
        int result = translate(size ? buffer.data() : nullptr, size);
        for (size_t i = size; i < buffer.size(); ++i)
            ASSERT_EQ('#', buffer[i]) << "size " << size;
        // The result says whether the event is known, not how much was written, so it is the same
        // for every size. A failed ASSERT leaves only this function, and the caller goes on with
        // its next check.
        ASSERT_EQ(expectedResult, result) << "size " << size;
        if (size == 0)
            continue;
        ASSERT_EQ(whole.substr(0, size - 1), std::string(buffer.data())) << "size " << size;
    }
}

TEST(EventMessages, EveryCaseOfTheFileThroughEachEntryPoint) {
    const std::vector<EventCase> cases = ReadCases(EVTEXT_CASES);
    // A file cut short would otherwise pass, since the loop below checks only the cases it is
    // given.
    EXPECT_GT(cases.size(), 400u);
    for (const EventCase& event : cases) {
        SCOPED_TRACE(testing::Message() << "evtext_cases.txt:" << event.line);
        const int expected = event.text.rfind("Unknown Event (", 0) == 0 ? 0 : 1;
        // A log entry exactly as long as its wEvtLength.
        const Bytes entry = LogEntry(uint16_t(event.eventClass), uint16_t(event.eventCode), event.data);
        CheckEveryCut([&](char* line,
                          unsigned long size) { return TranslateEventLogMessage(entry.data(), line, size); },
                      event.text, expected);
        // The two buffers below have a fixed size and are padded with zeros, so they cannot show
        // where the data ends. Cases that depend on that end stop here.
        if (!event.everyForm)
            continue;
        // The same event in an IPMI alert buffer, and given directly.
        ASSERT_LE(event.eventClass, 0xFFu);
        // An alert has one byte each for class and code. Without these checks 256 would silently
        // become 0 and test another event.
        ASSERT_LE(event.eventCode, 0xFFu);
        // The copy below does not check for room, so data longer than the rest of the alert would
        // be written past its end.
        ASSERT_LE(event.data.size(), EVT_IPMI_ALERT_SIZE - sizeof(EVT_IPMI_HEADER));
        Bytes alert(EVT_IPMI_ALERT_SIZE, 0);
        alert[0] = uint8_t(event.eventClass);
        alert[1] = uint8_t(event.eventCode);
        std::copy(event.data.begin(), event.data.end(), alert.begin() + sizeof(EVT_IPMI_HEADER));
        CheckEveryCut([&](char* line,
                          unsigned long size) { return TranslateIPMIEventMessage(alert.data(), line, size); },
                      event.text, expected);
        // Data given directly has no header in front of it: its first byte is the first data byte,
        // while class and code travel as arguments.
        Bytes direct(EVT_DIRECT_DATA_SIZE, 0);
        std::copy(event.data.begin(), event.data.end(), direct.begin());
        CheckEveryCut(
            [&](char* line, unsigned long size) {
                return TranslateEventToMessage(uint16_t(event.eventClass), uint16_t(event.eventCode), direct.data(),
                                               line, size);
            },
            event.text, expected);
    }
}

}  // namespace
