// The start record from which WEXOStartupHTTPServer makes a server instance.
// Callers fill it by size, so its layout is fixed byte for byte: no padding,
// 1579 bytes. Texts are zero-terminated; fields a caller does not need are 0.
#pragma once

#include <cstdint>

enum : uint32_t {
    StartupTryWbemPort = 0x2,         // try 2301 first while no port is chosen
    StartupAgentOnly = 0x4,           // ports 49501-49600, never 2301, no master
    StartupRegistryFlag = 0x8,        // read by the extension registry
    StartupConfigurationFlag = 0x20,  // read by the configuration and ini readers
    StartupUseHostAndAddress = 0x40,  // take HostName and IpAddress from the record
};

constexpr uint32_t WEXOStartupInfoSize = 1579;

#pragma pack(push, 1)
struct WEXOStartupInfo {
    uint32_t Size;  // must be 1579
    uint32_t Flags;
    char WEXOName[260];       // instance name, never empty
    char WBEMDirectory[256];  // base directory; empty: the default
    char ExtensionBase[256];  // files of the built-in "/" extension
    char DebugOptions[256];
    uint16_t Port;          // first port to try; 0 = none
    uint16_t PortRangeLow;  // 0 = none
    uint16_t PortRangeHigh;
    char RecordText[16];  // copied into this instance's configuration record
    uint8_t RecordValue;
    char HostName[260];   // with flag 0x40
    char IpAddress[260];  // dotted IPv4 address, with flag 0x40
};
#pragma pack(pop)

static_assert(sizeof(WEXOStartupInfo) == WEXOStartupInfoSize, "callers fill the start record by size");
