// The stress component "checkload": one pseudo-device of the class "STRESS"
// carrying the four stress tests (StressTests.h). Its catalogs
// "checkload.<language>.xml" and "checkload.err.xml" lie beside the library.
#pragma once

#include "framework/Device.h"
#include "framework/PersistentCopy.h"
#include "framework/TestComponent.h"

#include <string>

class StressDevice : public Device {
public:
    StressDevice() = default;
    explicit StressDevice(const std::string& name);
    StressDevice(const StressDevice& other) = default;

    const char* GetClassName() const override;
    void DoID(XmlObject& element, bool catalog) override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "StressDevice"; }
    Persistent* CreateCopy() const override { return new StressDevice(*this); }
};

class StressTestComponent : public TestComponent {
public:
    StressTestComponent() = default;
    StressTestComponent(const StressTestComponent& other) = default;

    void Initialize() override;
    std::string Catalog() override;
    std::string ID() override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "StressTestComponent"; }
    Persistent* CreateCopy() const override { return new StressTestComponent(*this); }
};

// Discovery: the one stress device, "Stress" numbered by the framework.
std::string stressDiscovery(TestComponent::DeviceSet& devices);
