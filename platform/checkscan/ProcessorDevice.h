// A processor package of the machine as the inspection component reports it
// (class "CPU"): one device per populated processor socket of the machine's
// SMBIOS table, described by its version text, with its socket, maker,
// speeds and core and thread counts as properties. It has no tests.
#pragma once

#include "framework/Device.h"
#include "framework/PersistentCopy.h"
#include "xml/XmlObject.h"

#include <string>

class ProcessorDevice : public Device {
public:
    ProcessorDevice() = default;
    // The name is numbered by the framework ("cpu" becomes cpu0).
    explicit ProcessorDevice(const std::string& name);
    ProcessorDevice(const ProcessorDevice& other) = default;

    // Takes caption, description and properties from an SMBIOS processor
    // structure ("procInfo").
    void Describe(const XmlObject& smbiosProcessor, unsigned number);

    const char* GetClassName() const override;
    void DoID(XmlObject& element, bool catalog) override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "ProcessorDevice"; }
    Persistent* CreateCopy() const override { return new ProcessorDevice(*this); }

private:
    // The `property` children the identification reports; found anew at
    // every identification, so not streamed.
    XmlObject properties;
};

// Whether an SMBIOS processor structure describes a populated socket of a
// central processor (a field the table does not give does not exclude it).
bool IsPopulatedProcessor(const XmlObject& smbiosProcessor);
