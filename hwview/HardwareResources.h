// The public face of libhwview: a registry-style interface that takes one
// snapshot of the machine's devices on first use and hands out devices,
// resources, key/value strings and drivers by index, and the
// "osHWResources" document of the whole snapshot. The plain (C) calls never
// let an exception out: a failure answers false, 0, a null text or, for the
// document, the root element alone.
#pragma once

#include "hwview/HrvModel.h"
#include "hwview/hwview_api.h"

#include <string>

class XmlObject;
class VHardwareResourceViewer;

// Owns one viewer, which reads the whole snapshot when it is made.
class HWVIEW_API HardwareResourceViewAgent {
public:
    HardwareResourceViewAgent();
    ~HardwareResourceViewAgent();
    HardwareResourceViewAgent(const HardwareResourceViewAgent&) = delete;
    HardwareResourceViewAgent& operator=(const HardwareResourceViewAgent&) = delete;

    VHardwareResourceViewer* viewer = nullptr;
};

// Takes the snapshot when there is none.
HWVIEW_API void RegistryDeviceInit();
// Drops the snapshot; the next call takes a new one.
HWVIEW_API void RegistryDeviceShutdown();
// True when a snapshot exists (taken now if needed).
HWVIEW_API bool RegistryDeviceInitCheck();

extern "C" {
HWVIEW_API int GetRegDeviceCount();
HWVIEW_API bool GetRegDevice(unsigned device, HrvDeviceInfo* info);
HWVIEW_API int GetRegResourceCount(unsigned device);
// Copies type, reserved and start; end only for I/O and memory ranges.
HWVIEW_API bool GetRegResource(unsigned device, unsigned index, HrvResource* resource);
HWVIEW_API int GetRegStringCount(unsigned device);
// Key and value each cut to size - 1 characters; false for a size below 1.
HWVIEW_API bool GetRegString(unsigned device, unsigned index, int size, char* key, char* value);
// The value of the device's first string whose key equals `key` ignoring case.
HWVIEW_API bool GetRegKeyString(unsigned device, int size, const char* key, char* value);
HWVIEW_API int GetRegDriverCount(unsigned device);
HWVIEW_API bool GetRegDriver(unsigned device, unsigned index, HrvDeviceDriver* driver);
// Display text of a resource type, valid until the next call.
HWVIEW_API const char* GetResourceTypeDescr(int type);
// The "osHWResources" document of the snapshot as XML text.
HWVIEW_API std::string qhxGetHWResourceInfo();
}

// Appends a "property" element with name, class (when not empty), caption
// and the value printed with `format` (at most 111 characters) to `parent`.
template <class T>
HWVIEW_API void AddPropFmt(XmlObject& parent, const std::string& name, const std::string& className,
                           const std::string& caption, const std::string& format, T value);

// The text with everything but letters, '_' and digits after its first
// character left out ("3Com 3c905" gives "Com3c905").
HWVIEW_API std::string IdentifierForm(const std::string& text);
