// The process component "checksys" (libchecksys.so). It finds no hardware:
// every identification offers one pseudo-device, the process device
// ("process0", class "processDevice"), with six tests on CMOS, the BIOS's
// POST error codes, an operator prompt, an outside program and a file
// (ProcessTests.h).
#pragma once

#include "framework/Device.h"
#include "framework/PersistentCopy.h"
#include "framework/TestComponent.h"

class processDevice : public Device {
public:
    processDevice() = default;
    // The name is made unique by the framework ("process" becomes process0).
    explicit processDevice(const std::string& name);
    processDevice(const processDevice& other) = default;

    const char* GetClassName() const override;
    // The category, then the six tests in their order; the same for a
    // catalog and an identification.
    void DoID(XmlObject& element, bool catalog) override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "processDevice"; }
    Persistent* CreateCopy() const override { return new processDevice(*this); }
};

class processTestComponent : public TestComponent {
public:
    processTestComponent() = default;
    processTestComponent(const processTestComponent& other) = default;

    // Adds the catalogs "vqt" and "checksys".
    void Initialize() override;
    std::string Catalog() override;
    std::string ID() override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "processTestComponent"; }
    Persistent* CreateCopy() const override { return new processTestComponent(*this); }
};
