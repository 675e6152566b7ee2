// The sample component "checksample": two numbered devices of the class
// "sample" ("sample0" and "sample1"), each with the tests of SampleTests.h.
// Its catalogs "checksample.<language>.xml" and "checksample.err.xml" lie
// beside the library; like every component it adds them (and the shared
// "vqt") from the current directory when it is initialized.
#pragma once

#include "framework/Device.h"
#include "framework/PersistentCopy.h"
#include "framework/TestComponent.h"

class SampleDevice : public Device {
public:
    SampleDevice() = default;
    SampleDevice(const std::string& name, bool numbered);
    SampleDevice(const SampleDevice& other) = default;

    const char* GetClassName() const override { return "sample"; }
    void DoID(XmlObject& element, bool catalog) override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "SampleDevice"; }
    Persistent* CreateCopy() const override { return new SampleDevice(*this); }
};

class SampleComponent : public TestComponent {
public:
    static const int deviceCount = 2;

    SampleComponent() = default;
    SampleComponent(const SampleComponent& other) = default;

    void Initialize() override;
    std::string Catalog() override;
    std::string ID() override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "SampleComponent"; }
    Persistent* CreateCopy() const override { return new SampleComponent(*this); }
};
