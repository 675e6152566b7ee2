// The storage-controller test component "checkbay" (libcheckbay.so): one
// device per serial port of the machine, each carrying the firmware test
// catalogue. The ports are opened only when a test runs.
#pragma once

#include "framework/TestComponent.h"

#include <string>

class KPDTestComponent : public TestComponent {
public:
    KPDTestComponent();
    explicit KPDTestComponent(const std::string& name);
    KPDTestComponent(const KPDTestComponent& other);
    KPDTestComponent& operator=(const KPDTestComponent&) = delete;
    ~KPDTestComponent() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KPDTestComponent"; }
    Persistent* CreateCopy() const override { return new KPDTestComponent(*this); }

    void Initialize() override;
    std::string Catalog() override;
    std::string ID() override;
};
