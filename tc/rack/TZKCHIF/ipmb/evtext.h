// Event records of the management event log and of IPMI alerts, and their
// text: the record layouts, the three entry points that write one line of
// English for a record, and the helpers that turn record values into text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define EVTEXT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

typedef struct EVT_TIME_STAMP {
    uint8_t bCentury;
    uint8_t bYear;
    uint8_t bMonth;
    uint8_t bDay;
    uint8_t bHour;
    uint8_t bMinute;
} EVT_TIME_STAMP;

typedef struct EVT_HEADER {
    uint16_t wEvtLength;  // the whole entry, header included
    uint32_t dwEvtNumber;
    uint8_t bHdrRev;
    uint8_t bSeverity;
    uint16_t wClass;
    uint16_t wCode;
    EVT_TIME_STAMP InitTime;
    EVT_TIME_STAMP UpdateTime;
    uint32_t dwCount;
} EVT_HEADER;

// A log entry: the header, then the event data.
typedef struct EVT_LOG_ENTRY {
    EVT_HEADER Hdr;
    uint8_t Data[1];
} EVT_LOG_ENTRY;

typedef struct EVT_IPMI_HEADER {
    uint8_t bClass;
    uint8_t bCode;
    uint8_t bAlertId;
    uint8_t bFlag;
    uint8_t bSeverity;
} EVT_IPMI_HEADER;

typedef struct EVT_IPMI_LOG_ENTRY {
    EVT_IPMI_HEADER Hdr;
    uint8_t Data[1];
} EVT_IPMI_LOG_ENTRY;

// The chassis an event names: its kind, its number (0: the system itself)
// and port.
typedef struct EVT_CHASSIS {
    uint8_t bType;
    uint8_t bId;
    uint8_t bPort;
} EVT_CHASSIS;

#pragma pack(pop)

// Chassis kinds.
#define EVT_CHASSIS_SYSTEM 1
#define EVT_CHASSIS_EXTERNAL_STORAGE 2
#define EVT_CHASSIS_INTERNAL_STORAGE 3
#define EVT_CHASSIS_BLADE_ENCLOSURE 4
#define EVT_CHASSIS_POWER_ENCLOSURE 5

// The bytes of an IPMI alert buffer, header included.
#define EVT_IPMI_ALERT_SIZE 64
// What a direct call may read of its event data.
#define EVT_DIRECT_DATA_SIZE 256

// Clear ulSize bytes of szString and write the message (cut to ulSize - 1
// characters); 1, or 0 with the "Unknown Event" text when the class and
// code give no message. Nothing is written for an ulSize of 0 (the result
// still says whether the event is known).
EVTEXT_API int TranslateEventToMessage(uint16_t wEventClass, uint16_t wEventCode, const void* pEventData,
                                       char* szString, unsigned long ulSize);
// The entry's data run to wEvtLength.
EVTEXT_API int TranslateEventLogMessage(const void* pEvtLogEntry, char* szString, unsigned long ulSize);
// The event is read within the 64-byte alert buffer.
EVTEXT_API int TranslateIPMIEventMessage(const void* pIPMIEvent, char* szString, unsigned long ulSize);
// The form the three use: the data's length is given.
EVTEXT_API int TranslateEventToMessageEx(uint16_t wEventClass, uint16_t wEventCode, const void* pEventData,
                                         size_t dataLength, char* szString, unsigned long ulSize);

// Value helpers: those with szDest write into it (room for 16 characters
// and the NUL is enough for every one) and return it.
EVTEXT_API const char* Byte2Str(uint8_t bValue, char* szDest);
EVTEXT_API const char* Word2Str(uint16_t wValue, char* szDest);
EVTEXT_API const char* Dword2Str(uint32_t dwValue, char* szDest);
EVTEXT_API const char* Char2Str(uint8_t cValue, char* szDest);
EVTEXT_API const char* GetTemp(uint8_t bTemp, char* szDest);
// szDest: room for the name (or 16 characters) and the NUL.
EVTEXT_API const char* GetSysChassis(uint8_t bChassisId, const char* szChassisName, char* szDest);
// szDest: room for the name and 10 characters.
EVTEXT_API const char* GetStorChassis(const char* szChassisName, char* szDest);
// pszString: room for 40 characters.
EVTEXT_API const char* GetChassisEx(const char* pszName, const EVT_CHASSIS* pChassis, char* pszString);
EVTEXT_API const char* GetChassis(const EVT_CHASSIS* pChassis, char* pszString);
// szDest: room for szSrc. Returns the end of the copy.
EVTEXT_API char* CopyAndReformat(char* szDest, const char* szSrc);

EVTEXT_API const char* GetLocation(uint8_t bValue);
EVTEXT_API const char* GetRedundancy(uint8_t bValue);
EVTEXT_API const char* GetACProblem(uint8_t bValue);
EVTEXT_API const char* GetInadequatePowerReason(uint8_t bValue);
EVTEXT_API const char* GetImproperPowerReason(uint8_t bValue);
EVTEXT_API const char* GetRackSide(uint8_t bValue);
EVTEXT_API const char* GetEthSwErr(uint8_t bValue);
EVTEXT_API const char* GetPwrBus(uint8_t bValue);
EVTEXT_API const char* GetPSError(uint8_t bValue);

#ifdef __cplusplus
}

static_assert(sizeof(EVT_TIME_STAMP) == 6, "time stamp");
static_assert(sizeof(EVT_HEADER) == 28, "log entry header");
static_assert(sizeof(EVT_IPMI_HEADER) == 5, "IPMI event header");
static_assert(sizeof(EVT_CHASSIS) == 3, "chassis");
#endif
