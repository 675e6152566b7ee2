// Event text: the entry points that turn a management-log entry or an IPMI
// alert into one line of English, the value-to-text helpers and the table
// of messages by event class and code. Every read stays inside the record
// (its length comes with it) and the line is cut to the caller's buffer.
#include "evtext.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// A record of known length; a text field runs to its NUL or the end.
struct Record {
    const uint8_t* data;
    size_t length;

    std::string Text(size_t offset) const {
        if (!data || offset >= length)
            return std::string();
        const char* start = reinterpret_cast<const char*>(data + offset);
        return std::string(start, strnlen(start, length - offset));
    }
};

// A message of the table: fixed text, or a format taking the record's text
// field at `textOffset` (the format is ours; record text is never one).
struct MessageRow {
    int eventClass;
    int eventCode;  // -1: any code
    const char* format;
    int textOffset;  // -1: a fixed text
};

const MessageRow messageRows[] = {
    {0, -1, "Empty", -1},
    {1, -1, "Reserved", -1},
    {3, 13, "Memory Subsystem Not Mirrored", -1},
    {13, 1, "KSR Detected by System ROM", -1},
    {13, 2, "KSR Lockup Detected: %s", 0},
    {13, 3, "KSR Reset Limit Detected by System ROM", -1},
    {14, 1, "Abnormal Program Termination (%s)", 0},
    {14, 4, "User Initiated Abnormal Program Termination", -1},
    {14, 6, "Remotely Initiated Abnormal Program Termination", -1},
    {20, 1, "An Unrecoverable System Error (NMI) has occurred", -1},
    {20, 2, "An Unrecoverable System Error (BINIT) has occurred", -1},
    {33, 1, "HVL Cleared (%s)", 0},
    {33, 2, "%s", 0},
};

const char* Table(const char* const* texts, size_t count, uint8_t value, const char* beyond) {
    return value < count ? texts[value] : beyond;
}

template <size_t N>
const char* Table(const char* const (&texts)[N], uint8_t value, const char* beyond = "Unknown") {
    return Table(texts, N, value, beyond);
}

}  // namespace

const char* Byte2Str(uint8_t bValue, char* szDest) {
    if (bValue == 0xFF)
        return strcpy(szDest, "Unknown");
    snprintf(szDest, 16, "%u", unsigned(bValue));
    return szDest;
}

const char* Word2Str(uint16_t wValue, char* szDest) {
    if (wValue == 0xFFFF)
        return strcpy(szDest, "Unknown");
    snprintf(szDest, 16, "%u", unsigned(wValue));
    return szDest;
}

const char* Dword2Str(uint32_t dwValue, char* szDest) {
    if (dwValue == 0xFFFFFFFFu)
        return strcpy(szDest, "Unknown");
    snprintf(szDest, 16, "%lu", static_cast<unsigned long>(dwValue));
    return szDest;
}

const char* Char2Str(uint8_t cValue, char* szDest) {
    if (cValue == 0xFF)
        return strcpy(szDest, "Unknown");
    snprintf(szDest, 16, "%c", cValue);
    return szDest;
}

const char* GetTemp(uint8_t bTemp, char* szDest) {
    if (bTemp == 0xFF)
        return strcpy(szDest, "Unknown");
    snprintf(szDest, 16, "%uC", unsigned(bTemp));
    return szDest;
}

const char* GetSysChassis(uint8_t bChassisId, const char* szChassisName, char* szDest) {
    if (szChassisName && *szChassisName)
        return strcpy(szDest, szChassisName);
    return Byte2Str(bChassisId, szDest);
}

const char* GetStorChassis(const char* szChassisName, char* szDest) {
    if (szChassisName && *szChassisName)
        sprintf(szDest, "Chassis %s, ", szChassisName);
    else
        *szDest = '\0';
    return szDest;
}

const char* GetChassisEx(const char* pszName, const EVT_CHASSIS* pChassis, char* pszString) {
    if (pszName && isalnum(static_cast<unsigned char>(pszName[0])))
        snprintf(pszString, 41, "Enclosure Serial Number %.16s", pszName);
    else
        GetChassis(pChassis, pszString);
    return pszString;
}

const char* GetChassis(const EVT_CHASSIS* pChassis, char* pszString) {
    unsigned address = pChassis ? unsigned(pChassis->bId) * 256 + pChassis->bPort : 0;
    snprintf(pszString, 41, "Enclosure Address %04X", address);
    return pszString;
}

char* CopyAndReformat(char* szDest, const char* szSrc) {
    char* out = szDest;
    bool blank = false;
    for (const char* in = szSrc; in && *in; ++in) {
        if (isspace(static_cast<unsigned char>(*in))) {
            blank = out != szDest;
            continue;
        }
        if (blank)
            *out++ = ' ';
        blank = false;
        *out++ = *in;
    }
    *out = '\0';
    return out;
}

const char* GetLocation(uint8_t bValue) {
    static const char* const texts[] = {"System",         "System Board",  "I/O Board",        "CPU",
                                        "Memory",         "Storage",       "Removable Media",  "Power Supply",
                                        "Ambient",        "Chassis",       "Bridge Board",     "Management Board",
                                        "Backplane",      "Network Slot",  "Blade Slot"};
    return Table(texts, bValue);
}

const char* GetRedundancy(uint8_t bValue) {
    static const char* const texts[] = {"", "Enclosure", "Power Module", "Bus Bar", "Breaker", "Power Subsystem"};
    return Table(texts, bValue);
}

const char* GetACProblem(uint8_t bValue) {
    static const char* const texts[] = {"", "Line Over Voltage", "Line Under Voltage", "Line Hit", "Brown Out",
                                        "AC Power Loss"};
    return Table(texts, bValue);
}

const char* GetInadequatePowerReason(uint8_t bValue) {
    static const char* const texts[] = {"", "Lost Redundant Power", "Not Enough Power",
                                        "Denied By Server Enclosure Management Board",
                                        "Denied By Power Enclosure Management Board"};
    return Table(texts, bValue);
}

const char* GetImproperPowerReason(uint8_t bValue) {
    static const char* const texts[] = {"", "Load Balancing Wire Missing", "Too Many Power Enclosures",
                                        "Improperly Populated Power Bank", "DC-to-DC Configuration Invalid"};
    return Table(texts, bValue);
}

const char* GetRackSide(uint8_t bValue) {
    static const char* const texts[] = {"Unknown Location", "Left Side", "Right Side"};
    return Table(texts, bValue, "Unknown Location");
}

const char* GetEthSwErr(uint8_t bValue) {
    static const char* const texts[] = {"Unknown",
                                        "Powering up",
                                        "Micro-controller fault",
                                        "Power fault",
                                        "Over-current fault",
                                        "Fan 1 failed or removed",
                                        "Temperature at caution level",
                                        "Temperature at critical level",
                                        "RJ45 module missing",
                                        "Fan 2 failed or removed"};
    return Table(texts, bValue);
}

const char* GetPwrBus(uint8_t bValue) {
    static const char* const texts[] = {"Unknown Location", "Power Bus A", "Power Bus B"};
    return Table(texts, bValue);
}

const char* GetPSError(uint8_t bValue) {
    struct Row {
        uint8_t value;
        const char* text;
    };
    static const Row rows[] = {{0, "General Failure"},    {1, "BIST Failure"},
                               {2, "Fan Failure"},        {5, "EPROM Failure"},
                               {6, "VREF Failure"},       {7, "DAC Failure"},
                               {8, "RAM Test Failed"},    {9, "Voltage Channel Failure"},
                               {12, "Give Up On Startup"}, {13, "NVRAM Invalid"},
                               {14, "Calibration Table Invalid"}, {255, "No Error"}};
    for (const Row& row : rows)
        if (row.value == bValue)
            return row.text;
    return "Unknown Failure";
}

int TranslateEventToMessageEx(uint16_t wEventClass, uint16_t wEventCode, const void* pEventData, size_t dataLength,
                              char* szString, unsigned long ulSize) {
    if (!szString || ulSize == 0)
        return 0;
    memset(szString, 0, ulSize);
    Record record{static_cast<const uint8_t*>(pEventData), pEventData ? dataLength : 0};
    for (const MessageRow& row : messageRows) {
        if (row.eventClass != wEventClass || (row.eventCode != -1 && row.eventCode != wEventCode))
            continue;
        if (row.textOffset < 0)
            snprintf(szString, ulSize, "%s", row.format);
        else
            snprintf(szString, ulSize, row.format, record.Text(size_t(row.textOffset)).c_str());
        return 1;
    }
    snprintf(szString, ulSize, "Unknown Event (Class %d, Code %d)", int(wEventClass), int(wEventCode));
    return 0;
}

int TranslateEventToMessage(uint16_t wEventClass, uint16_t wEventCode, const void* pEventData, char* szString,
                            unsigned long ulSize) {
    return TranslateEventToMessageEx(wEventClass, wEventCode, pEventData, EVT_DIRECT_DATA_SIZE, szString, ulSize);
}

int TranslateEventLogMessage(const void* pEvtLogEntry, char* szString, unsigned long ulSize) {
    if (!pEvtLogEntry)
        return TranslateEventToMessageEx(0xFFFF, 0xFFFF, nullptr, 0, szString, ulSize);
    EVT_HEADER header;
    memcpy(&header, pEvtLogEntry, sizeof header);
    size_t length = header.wEvtLength > sizeof header ? header.wEvtLength - sizeof header : 0;
    return TranslateEventToMessageEx(header.wClass, header.wCode,
                                     static_cast<const uint8_t*>(pEvtLogEntry) + sizeof header, length, szString,
                                     ulSize);
}

int TranslateIPMIEventMessage(const void* pIPMIEvent, char* szString, unsigned long ulSize) {
    if (!pIPMIEvent)
        return TranslateEventToMessageEx(0xFFFF, 0xFFFF, nullptr, 0, szString, ulSize);
    EVT_IPMI_HEADER header;
    memcpy(&header, pIPMIEvent, sizeof header);
    return TranslateEventToMessageEx(header.bClass, header.bCode,
                                     static_cast<const uint8_t*>(pIPMIEvent) + sizeof header,
                                     EVT_IPMI_ALERT_SIZE - sizeof header, szString, ulSize);
}
