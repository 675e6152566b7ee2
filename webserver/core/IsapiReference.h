// The extension registry's record of one extension and the entry points an
// extension publishes. An extension hands a WEXOIsapiExtension to
// WEXORegisterIsapiExtension; the registry entry, WEXOIsapiReference, begins
// with a copy of it. The registry keeps the references of an instance in a
// list in registration order (WorkingSet::Extensions).
//
// In memory the records have this platform's sizes: the Size words hold
// sizeof(WEXOIsapiExtension) and sizeof(WEXOIsapiReference). The extension
// files store them in their fixed 32-bit layout (ExtensionFile.h).
#pragma once

#include <cstdint>

struct EXTENSION_CONTROL_BLOCK;

constexpr int HSE_MAX_EXT_DLL_NAME_LEN = 256;

struct HSE_VERSION_INFO {
    uint32_t dwExtensionVersion;
    char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
};

typedef int (*PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO* version);
typedef uint32_t (*PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK* ecb);
typedef int (*PFN_TERMINATEEXTENSION)(uint32_t flags);

// Extension results beside the published ones (1 success, 2 keep the
// connection, 4 error).
enum : uint32_t {
    HSE_STATUS_PASS_ON = 1000,
    HSE_STATUS_SHUTDOWN_SERVER = 1012,
    HSE_STATUS_SHUTDOWN_PROXY = 1013,
    HSE_STATUS_RECONNECT = 1014,
    HSE_STATUS_AUTHORIZATION = 1015,
    HSE_STATUS_URL_TOO_LONG = 1016,
};

// The three lists (descriptions, properties, status items) are arrays of
// entries that each begin with a non-zero Size; the last entry is all zero.
// The count of a list includes that end entry; a count of 0 goes with no
// list at all.

// One text in one language.
struct WEXOMessage {
    uint32_t Size;
    char* Language;  // "ENG"
    char* Content;   // HTML text
};

// An access right the extension offers, with the access levels that read
// and write it.
struct WEXOIsapiProperty {
    uint32_t Size;
    char* Name;
    uint32_t DescriptionCount;
    WEXOMessage* Description;
    uint32_t ReadAccess;
    uint32_t WriteAccess;
};

struct WEXOIsapiStatus {
    uint32_t Size;
    char* Name;
    uint32_t DescriptionCount;
    WEXOMessage* Description;
    uint32_t Condition;
    uint32_t Status;
};

// WEXOIsapiExtension::Flags beside the request-handling bits of
// IsapiControlBlock.h.
enum : uint32_t {
    IsapiFlagHidden = 0x2,       // not shown in the registration list
    IsapiFlagCimDefault = 0x80,  // default handler of CIM requests
    IsapiFlagCimom = 0x100,      // shown as "CIMOM=1" in the registration list
};

constexpr int IsapiTextSize = 260;

struct WEXOIsapiExtension {
    uint32_t Size;                // sizeof(WEXOIsapiExtension)
    char Name[IsapiTextSize];     // URL base, beginning with '/' in the registry
    char File[IsapiTextSize];     // library of the extension; empty with entry points
    char Script[IsapiTextSize];   // a non-empty equal Script is the same extension
    char UrlBase[IsapiTextSize];  // directory of its pages, forward slashes, no trailing one
    uint32_t Flags;
    uint32_t DescriptionCount;
    WEXOMessage* Description;
    uint32_t PropertiesCount;
    WEXOIsapiProperty* Properties;
    uint32_t StatusCount;
    WEXOIsapiStatus* Status;
    PFN_GETEXTENSIONVERSION GetExtensionVersion;
    PFN_HTTPEXTENSIONPROC HttpExtensionProc;
    PFN_TERMINATEEXTENSION TerminateExtension;
};

struct WEXOIsapiReference : WEXOIsapiExtension {  // Size: sizeof(WEXOIsapiReference)
    WEXOIsapiReference* Next;                     // the next entry of the registry
    void* Handle;                                 // library handle
    HSE_VERSION_INFO VersionInfo;                 // filled by GetExtensionVersion
    char Redirect[60];                            // "/Proxy/a_b_c_d/port" of the owning instance
    char DeviceId[64];                            // of the owning server
    char ExtensionId[IsapiTextSize];
    char HostName[IsapiTextSize];  // of the owning server
    char HostInetAddress[32];      // dotted IPv4 address of the owning server
    char HostInetPort[8];          // decimal port of the owning instance; "-1": its record was deleted
};
