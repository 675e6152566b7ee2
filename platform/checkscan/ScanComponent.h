// The inspection component "checkscan" (libcheckscan.so), our stand-in for
// the outside inspection component whose identification result the survey
// sorts into its categories. It runs no tests: its identification reports
// the machine that the common library describes (the machine profile, or
// this machine) as the structures "systemSummary", "smbios", "pciSummary",
// "osHWResources", "osUSBResources" and "miscOSInfo" and one processor
// device (class "CPU") per populated processor socket.
#pragma once

#include "framework/PersistentCopy.h"
#include "framework/TestComponent.h"

class ScanTestComponent : public TestComponent {
public:
    ScanTestComponent() = default;
    ScanTestComponent(const ScanTestComponent& other) = default;

    std::string Catalog() override;
    std::string ID() override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "ScanTestComponent"; }
    Persistent* CreateCopy() const override { return new ScanTestComponent(*this); }
};
