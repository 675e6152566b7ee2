// The extension registry's record of one extension and the entry points an
// extension publishes. The registry keeps the references of an instance in a
// list in registration order (WorkingSet::Extensions).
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

// One description per language; the list ends with an all-zero entry.
struct IsapiDescription {
    char Language[4];
    char* Text;
};

// One property (an access right the extension offers); the list ends with an
// entry whose Size is 0.
struct IsapiProperty {
    uint32_t Size;
    char Name[32];
    char Language[4];
    char* Description;
    uint32_t AccessLevels[2];
};

// One status text of the extension; the list ends with an entry whose Size
// is 0.
struct IsapiStatus {
    uint32_t Size;
    char Name[32];
    char* Text;
};

struct WEXOIsapiReference {
    uint32_t Size;                  // sizeof(WEXOIsapiReference)
    WEXOIsapiReference* Next;       // the next reference of the registry
    uint32_t Flags;
    char Name[260];                 // the URL prefix the extension owns
    char UrlBase[260];              // the directory its URLs map to
    char Redirect[260];             // "/Proxy/a_b_c_d/port" of the owning instance
    char HostInetPort[16];          // the owning instance's port, decimal
    char LibraryName[260];          // the library its entry points come from, if any
    uint32_t DescriptionCount;      // entries, the end entry counted
    IsapiDescription* Descriptions;
    uint32_t PropertyCount;
    IsapiProperty* Properties;
    uint32_t StatusCount;
    IsapiStatus* Statuses;
    void* Library;
    PFN_GETEXTENSIONVERSION GetExtensionVersion;
    PFN_HTTPEXTENSIONPROC HttpExtensionProc;
    PFN_TERMINATEEXTENSION TerminateExtension;
    HSE_VERSION_INFO Version;
};
