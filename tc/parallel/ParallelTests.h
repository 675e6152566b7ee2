// The tests of the parallel device, in the device's order:
//
//   CtrlRegTest   toggles the four control lines (RegisterTests.cpp)
//   DataRegTest   toggles the eight data lines
//   LoopbackTest  checks the status lines through the loopback plug
//                 "DRIM 824" (LoopbackTest.cpp)
//   ModesTest     runs the test fixture "KAV 901"'s transfers in the
//                 standard, EPP and ECP modes (FixtureTests.cpp)
//   LinesTest     checks the status lines through the fixture
//
// Each claims the device while it runs.
#pragma once

#include "framework/PersistentCopy.h"
#include "framework/Test.h"

#include <atomic>
#include <string>
#include <vector>

class ParallelDevice;

// New tests on the device, in its order; the caller adds them to it.
std::vector<Test*> MakeParallelTests(ParallelDevice* device);

class CtrlRegTest : public Test {
public:
    CtrlRegTest() = default;
    explicit CtrlRegTest(ParallelDevice* device);
    CtrlRegTest(const CtrlRegTest& other) = default;

    bool LocksDevice() override { return true; }
    // 0 when control bit `bit` reads back 0 after 0x00 and 1 after 0xFF,
    // else -1.
    int ToggleControlLine(int bit);
    // Toggles bits 0 to 3; the first that fails names its line in the
    // output text.
    bool DoRun(const XmlObject& runTest) override;
    ParallelDevice* GetParallelDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "CtrlRegTest"; }
    Persistent* CreateCopy() const override { return new CtrlRegTest(*this); }
};

class DataRegTest : public Test {
public:
    DataRegTest() = default;
    explicit DataRegTest(ParallelDevice* device);
    DataRegTest(const DataRegTest& other) = default;

    bool LocksDevice() override { return true; }
    int ToggleDataLine(int bit);
    // Turns the data lines to output (control bits 5-7 cleared, not put
    // back), then toggles bits 0 to 7; any failure raises "Invalid data on
    // data lines".
    bool DoRun(const XmlObject& runTest) override;
    ParallelDevice* GetParallelDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "DataRegTest"; }
    Persistent* CreateCopy() const override { return new DataRegTest(*this); }
};

class LoopbackTest : public Test {
public:
    // 1 once the operator confirmed that the plug is in; every test built on
    // a device and every line error clear it again. Shared by the process's
    // loopback tests, which may run on several test threads.
    static std::atomic<int> PopDialog;

    LoopbackTest() = default;
    explicit LoopbackTest(ParallelDevice* device);
    LoopbackTest(const LoopbackTest& other) = default;

    bool LocksDevice() override { return true; }
    // The walking-ones check of the five status lines and the check for
    // shorts between lines: 0 when every row passes, else -1 with the first
    // failing row's message.
    int RunWalkingOnesTest(std::string& message);
    int RunShortsTest(std::string& message);
    // Asks for the plug unless it was confirmed; a line error raises its
    // message.
    bool DoRun(const XmlObject& runTest) override;
    ParallelDevice* GetParallelDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "LoopbackTest"; }
    Persistent* CreateCopy() const override { return new LoopbackTest(*this); }
};

// The two tests that need the test fixture "KAV 901" on the port. Each
// asks the operator to attach it when the first try fails.
class LinesTest : public Test {
public:
    LinesTest() = default;
    explicit LinesTest(ParallelDevice* device);
    LinesTest(const LinesTest& other) = default;

    bool LocksDevice() override { return true; }
    // The framework's element: the test takes no parameter.
    std::string GetXmlString() const override;
    // The fixture's status-line test, twice at most; a second failure raises
    // the failed line's message.
    bool DoRun(const XmlObject& runTest) override;
    // Appends a bool parameter, default "1", to the test element.
    virtual void AddBool(XmlObject& test, const std::string& name, const std::string& caption) const;
    ParallelDevice* GetParallelDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "LinesTest"; }
    Persistent* CreateCopy() const override { return new LinesTest(*this); }
};

class ModesTest : public Test {
public:
    ModesTest() = default;
    explicit ModesTest(ParallelDevice* device);
    ModesTest(const ModesTest& other) = default;

    bool LocksDevice() override { return true; }
    // The framework's element with the parameters standard, extended and
    // enhanced.
    std::string GetXmlString() const override;
    // The selected transfers in their modes, twice at most; the chip's
    // registers are saved once and restored after each attempt. Raises the
    // last failed mode's message after two failed attempts.
    bool DoRun(const XmlObject& runTest) override;
    virtual void AddBool(XmlObject& test, const std::string& name, const std::string& caption) const;
    ParallelDevice* GetParallelDevice();

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "ModesTest"; }
    Persistent* CreateCopy() const override { return new ModesTest(*this); }
};
