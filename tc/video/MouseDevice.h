// A pointing device as discovery finds it, with its settings, and its one
// test: the pointer test, a window in which the operator clicks the left
// button on the top-left picture and the right button on the bottom-right.
#pragma once

#include "framework/Device.h"
#include "framework/Test.h"

#include <string>

class MouseDevice : public Device {
public:
    MouseDevice() = default;
    // "mouse1" becomes mouse0, mouse1, ... (the framework's numbering).
    explicit MouseDevice(const std::string& name);
    MouseDevice(const MouseDevice& other) = default;
    MouseDevice& operator=(const MouseDevice&) = delete;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "MouseDevice"; }
    Persistent* CreateCopy() const override { return new MouseDevice(*this); }
    const char* GetClassName() const override;
    void DoID(XmlObject& element, bool catalog) override;

    void SetIRQ(const std::string& text) { irq = text; }
    void SetXEMU3(const std::string& text) { xemu3 = text; }
    void SetDevice(const std::string& text) { device = text; }
    void SetFullName(const std::string& text) { fullName = text; }
    void SetMouseType(const std::string& text) { mouseType = text; }
    void SetXMouseType(const std::string& text) { xMouseType = text; }
    void SetBaudRate(int value) { baudRate = Setiota(value); }
    void SetSampleRate(int value) { sampleRate = Setiota(value); }
    void SetResolution(int value) { resolution = Setiota(value); }
    void SetEmulate3Timeout(int value) { emulate3Timeout = Setiota(value); }

    std::string GetIRQ() const { return irq; }
    std::string GetXEMU3() const { return xemu3; }
    std::string GetDevice() const { return device; }
    std::string GetMouseType() const { return mouseType; }
    std::string GetXMouseType() const { return xMouseType; }

private:
    // The decimal text of a value.
    static std::string Setiota(int value);

    std::string irq;
    std::string xemu3;
    std::string device;
    std::string fullName;
    std::string mouseType;
    std::string xMouseType;
    int reserved = 0;
    std::string baudRate;
    std::string sampleRate;
    std::string resolution;
    std::string emulate3Timeout;
};

class PointerTest : public Test {
public:
    PointerTest() = default;
    explicit PointerTest(MouseDevice* device);
    PointerTest(const PointerTest& other) = default;
    PointerTest& operator=(const PointerTest&) = delete;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "PointerTest"; }
    Persistent* CreateCopy() const override { return new PointerTest(*this); }
    bool LocksDevice() override { return true; }
    std::string GetXmlString() const override;
    // True when both targets were clicked; false when the run was cancelled.
    bool DoRun(const XmlObject& command) override;

    MouseDevice* GetMouseDevice();
};
