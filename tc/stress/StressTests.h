// The four stress tests of the stress device: the Bezier test runs the
// outside program "beziertest"; the database, cache-coherency ("Mesi") and
// memory tests repeat a pass of their work for a time the user chooses
// (StressRun.h) and publish their run parameters.
#pragma once

#include "framework/PersistentCopy.h"
#include "framework/Test.h"

#include <string>

class StressDevice;

// What the four tests share: construction with their texts and flags, the
// device lock, the device as a StressDevice, and the persistence pattern.
template <class Derived>
class StressTestOf : public Test {
public:
    StressTestOf() = default;
    StressTestOf(const char* name, Device* device, const char* captionKey, const char* descriptionKey);
    StressTestOf(const StressTestOf& other) = default;

    bool LocksDevice() override { return true; }
    StressDevice* GetStressDevice();

    Persistent* CopyFromPointer(const Persistent* other) override {
        return CopyInPlace(static_cast<Derived*>(this), other);
    }
    Persistent* CreateCopy() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class BezierTest : public StressTestOf<BezierTest> {
public:
    BezierTest() = default;
    explicit BezierTest(Device* device);
    const char* GetRealClassName() const override { return "BezierTest"; }
    std::string GetXmlString() const override;
    bool DoRun(const XmlObject& command) override;
};

class DatabaseTest : public StressTestOf<DatabaseTest> {
public:
    DatabaseTest() = default;
    explicit DatabaseTest(Device* device);
    const char* GetRealClassName() const override { return "DatabaseTest"; }
    std::string GetXmlString() const override;
    bool DoRun(const XmlObject& command) override;
    bool DoRunOnePass(unsigned long size);
};

class MesiTest : public StressTestOf<MesiTest> {
public:
    MesiTest() = default;
    explicit MesiTest(Device* device);
    const char* GetRealClassName() const override { return "MesiTest"; }
    std::string GetXmlString() const override;
    bool DoRun(const XmlObject& command) override;
    bool DoRunOnePass();
};

class MemoryTest : public StressTestOf<MemoryTest> {
public:
    MemoryTest() = default;
    explicit MemoryTest(Device* device);
    const char* GetRealClassName() const override { return "MemoryTest"; }
    std::string GetXmlString() const override;
    bool DoRun(const XmlObject& command) override;
    bool DoRunOnePass(unsigned long size);
};

// The scratch file of the database pass, in the current directory.
extern const char* const databaseFileName;

// The memory test's size probe: the largest block, from memSize halving
// down, that can be allocated; a JvrError when none can.
unsigned long MemoryPassSize(unsigned long memSize);

// How long the Bezier test lets "beziertest" run before it ends it.
extern int bezierTimeoutMilliseconds;
