// Event text: the value helpers and tables, the entry points on log entries
// and IPMI events, text fields read only within their record, and lines cut
// to the caller's buffer without a byte written past it.
#include "evtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A log entry of class and code with the data after its header.
Bytes LogEntry(uint16_t eventClass, uint16_t eventCode, const Bytes& data) {
    EVT_HEADER header{};
    header.wEvtLength = uint16_t(sizeof header + data.size());
    header.wClass = eventClass;
    header.wCode = eventCode;
    Bytes entry(sizeof header + data.size());
    memcpy(entry.data(), &header, sizeof header);
    if (!data.empty())
        memcpy(entry.data() + sizeof header, data.data(), data.size());
    return entry;
}

Bytes Text(const std::string& text, bool terminated = true) {
    Bytes bytes(text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

std::string LogText(const Bytes& entry, int* result = nullptr) {
    char line[256];
    int got = TranslateEventLogMessage(entry.data(), line, sizeof line);
    if (result)
        *result = got;
    return line;
}

TEST(EventTextHelpers, ValuesAndTheirUnknowns) {
    char text[64];
    struct Case {
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {Byte2Str(255, text), "Unknown"},         {Byte2Str(7, text), "7"},
        {Word2Str(0xFFFF, text), "Unknown"},      {Word2Str(65534, text), "65534"},
        {Dword2Str(0xFFFFFFFF, text), "Unknown"}, {Dword2Str(4000000000u, text), "4000000000"},
        {Char2Str(0xFF, text), "Unknown"},        {Char2Str('B', text), "B"},
        {GetTemp(40, text), "40C"},               {GetTemp(0xFF, text), "Unknown"},
        {GetSysChassis(3, "", text), "3"},        {GetSysChassis(3, "Rack7", text), "Rack7"},
        {GetStorChassis("", text), ""},           {GetStorChassis("N", text), "Chassis N, "},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.expected, test.got);
}

TEST(EventTextHelpers, EnclosureNames) {
    char text[64];
    EVT_CHASSIS chassis{4, 0x12, 0x34};
    EXPECT_STREQ("Enclosure Address 1234", GetChassisEx("", &chassis, text));
    EXPECT_STREQ("Enclosure Address 1234", GetChassisEx("-dash", &chassis, text));
    EXPECT_STREQ("Enclosure Serial Number 9ABC", GetChassisEx("9ABC", &chassis, text));
    EXPECT_STREQ("Enclosure Serial Number 0123456789ABCDEF", GetChassisEx("0123456789ABCDEFGHIJ", &chassis, text));
    EXPECT_STREQ("Enclosure Address 1234", GetChassis(&chassis, text));
}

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
        EXPECT_EQ(out + strlen(test.expected), end);
    }
}

TEST(EventTextHelpers, Tables) {
    struct Case {
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {GetLocation(8), "Ambient"},          {GetLocation(14), "Blade Slot"},
        {GetLocation(15), "Unknown"},         {GetRedundancy(0), ""},
        {GetRedundancy(5), "Power Subsystem"}, {GetRedundancy(6), "Unknown"},
        {GetACProblem(5), "AC Power Loss"},   {GetInadequatePowerReason(4), "Denied By Power Enclosure Management Board"},
        {GetImproperPowerReason(4), "DC-to-DC Configuration Invalid"}, {GetImproperPowerReason(5), "Unknown"},
        {GetRackSide(2), "Right Side"},       {GetRackSide(3), "Unknown Location"},
        {GetEthSwErr(9), "Fan 2 failed or removed"}, {GetEthSwErr(10), "Unknown"},
        {GetPwrBus(1), "Power Bus A"},        {GetPwrBus(3), "Unknown"},
        {GetPSError(0), "General Failure"},   {GetPSError(14), "Calibration Table Invalid"},
        {GetPSError(3), "Unknown Failure"},   {GetPSError(255), "No Error"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.expected, test.got);
}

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
    uint8_t alert[EVT_IPMI_ALERT_SIZE] = {33, 1, 0, 0, 2};
    memcpy(alert + 5, "by operator", 12);
    char line[128];
    EXPECT_EQ(1, TranslateIPMIEventMessage(alert, line, sizeof line));
    EXPECT_STREQ("HVL Cleared (by operator)", line);
}

TEST(EventText, RecordTextIsNeverAFormatAndStaysInsideTheRecord) {
    EXPECT_EQ("%s%n%x", LogText(LogEntry(33, 2, Text("%s%n%x"))));
    // Without its NUL the text ends with the entry (wEvtLength), not after it.
    Bytes entry = LogEntry(33, 2, Text("inside", false));
    entry.insert(entry.end(), {'o', 'u', 't', 0});
    uint16_t length = uint16_t(sizeof(EVT_HEADER) + 6);
    memcpy(entry.data(), &length, sizeof length);
    EXPECT_EQ("inside", LogText(entry));
    // An entry no longer than its header has an empty text.
    EXPECT_EQ("HVL Cleared ()", LogText(LogEntry(33, 1, {})));
}

TEST(EventText, EveryBufferSizeGetsTheLineCutAndNothingPastIt) {
    const Bytes entry = LogEntry(13, 2, Text("a lockup text of some length"));
    const std::string whole = "KSR Lockup Detected: a lockup text of some length";
    for (size_t size = 0; size <= whole.size() + 1; ++size) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(size + 8, '#');
        TranslateEventLogMessage(entry.data(), buffer.data(), size);
        for (size_t i = size; i < buffer.size(); ++i)
            ASSERT_EQ('#', buffer[i]);
        if (size == 0)
            continue;
        EXPECT_EQ(whole.substr(0, size - 1), std::string(buffer.data()));
    }
}

}  // namespace
