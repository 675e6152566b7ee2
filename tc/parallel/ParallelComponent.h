// The parallel-port component "checklpt" (libchecklpt.so): it finds the
// legacy LPT port at one of the three legacy bases, identifies the
// Super-I/O chip that holds it, and offers the port as the device lpt0 with
// its tests (ParallelTests.h).
#pragma once

#include "framework/Device.h"
#include "tc/parallel/IOController.h"
#include "framework/PersistentCopy.h"
#include "framework/TestComponent.h"

class ParallelDevice : public Device {
public:
    ParallelDevice() = default;
    // The name is made unique by the framework ("lpt" becomes lpt0).
    explicit ParallelDevice(const std::string& name);
    // A copy holds a copy of the controller.
    ParallelDevice(const ParallelDevice& other);
    ParallelDevice& operator=(const ParallelDevice& other) = delete;
    ~ParallelDevice() override;

    int GetBaseAddress() const { return baseAddress; }
    void SetBaseAddress(int address) { baseAddress = address; }
    int GetIRQ() const { return irq; }
    void SetIRQ(int value) { irq = value; }
    int GetDMA() const { return dma; }
    void SetDMA(int value) { dma = value; }
    IOController* GetIOController() const { return controller; }
    // The device owns the controller from now on (and deletes the one it
    // held).
    void SetIOController(IOController* owned);

    const char* GetClassName() const override;
    // The category, the base-address property outside a catalog, and the
    // tests.
    void DoID(XmlObject& element, bool catalog) override;

    // Device, then IRQ, DMA, base address and the controller by pointer. A
    // device read back sets its base on its controller.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "ParallelDevice"; }
    Persistent* CreateCopy() const override { return new ParallelDevice(*this); }

private:
    int baseAddress = 0;
    int irq = -1;
    int dma = -1;
    IOController* controller = nullptr;
};

class ParallelTestComponent : public TestComponent {
public:
    ParallelTestComponent() = default;
    ParallelTestComponent(const ParallelTestComponent& other) = default;

    // Adds the catalogs "vqt" and "checklpt".
    void Initialize() override;
    std::string Catalog() override;
    std::string ID() override;

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "ParallelTestComponent"; }
    Persistent* CreateCopy() const override { return new ParallelTestComponent(*this); }
};

// Probes 0x278, 0x378 and 0x3BC in turn: the first whose data register
// reads back the 0 written to it is the port, stored in *base. IRQ and DMA
// are never written. Asks for port access first.
void DiscoverParallelPort(int* base, int* irq, int* dma);
