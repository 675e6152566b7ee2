// The eight memory tests. Six run in the driver through MemoryTest's passes
// and differ in their test code and parameters; the cache test sends codes
// of its own within the cache, and the ECC test only asks for logged
// corrections.
#pragma once

#include "tc/memory/MemoryTest.h"
#include "framework/PersistentCopy.h"

// The persistence members every concrete memory test has.
template <class Derived, class Base = MemoryTest>
class MemoryTestOf : public Base {
public:
    using Base::Base;
    Persistent* CopyFromPointer(const Persistent* other) override {
        return CopyInPlace(static_cast<Derived*>(this), other);
    }
    // Runs the copy constructor of Derived, so fields a test adds, such as seed and invertData,
    // are copied without an override of its own. A class derived further from a concrete test
    // would be cut down to that test here.
    Persistent* CreateCopy() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class AddressTest : public MemoryTestOf<AddressTest> {
public:
    AddressTest() = default;
    explicit AddressTest(MemoryDevice* device);
    const char* GetRealClassName() const override { return "AddressTest"; }
    // The three step hooks go together: no step parameter is described, SetStep takes none from
    // the run, and the check therefore accepts whatever step is held.
    void SetStepParmXml(XmlObject&) const override {}
    void SetStep(const XmlObject&) override {}
    bool IsStepOk() override { return true; }
};

class WalkTest : public MemoryTestOf<WalkTest> {
public:
    WalkTest() = default;
    explicit WalkTest(MemoryDevice* device);
    const char* GetRealClassName() const override { return "WalkTest"; }
    // True for a stepStart up to and including 15: 15 gives true, 16 gives false.
    bool DoErrorDemo() override;
};

class NoiseTest : public MemoryTestOf<NoiseTest> {
public:
    NoiseTest() = default;
    explicit NoiseTest(MemoryDevice* device);
    const char* GetRealClassName() const override { return "NoiseTest"; }
};

class MarchTest : public MemoryTestOf<MarchTest> {
public:
    MarchTest() = default;
    explicit MarchTest(MemoryDevice* device);
    const char* GetRealClassName() const override { return "MarchTest"; }
};

class RandomAddressTest : public MemoryTestOf<RandomAddressTest> {
public:
    RandomAddressTest() = default;
    explicit RandomAddressTest(MemoryDevice* device);
    const char* GetRealClassName() const override { return "RandomAddressTest"; }
    // Streams the base part, then seed, then invertData. Reading and writing share this one
    // sequence, so changing the order makes data already written unreadable.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    void SetUniqueParmsXml(XmlObject& element) const override;
    void SetUniqueParms(const XmlObject& run) override;
    // Accepts at most 1024 blocks: 4 GB in steps of 4 MB is exactly 1024 and passes, while 2 MB
    // steps give 2048 and fail. A step of 0 passes before the division.
    bool AreUniqueParmsOk() override;
    void SetUniqueMemDataParms(qhxMemData* request) override;

    uint32_t seed = 0;
    bool invertData = false;
};

// A test without parameters of its own.
class MemoryTestWithoutParms : public MemoryTest {
public:
    using MemoryTest::MemoryTest;
    // Only the descriptions are emptied; the hooks that take values from a run stay as MemoryTest
    // has them.
    void SetAddressParmsXml(XmlObject&) const override {}
    void SetStepParmXml(XmlObject&) const override {}
    void SetUniqueParmsXml(XmlObject&) const override {}
};

class CacheTest : public MemoryTestOf<CacheTest, MemoryTestWithoutParms> {
public:
    CacheTest() = default;
    explicit CacheTest(MemoryDevice* device);
    const char* GetRealClassName() const override { return "CacheTest"; }
    bool DoRun(const XmlObject& run) override;
    // Relies on the range and step that DoRun sets first. It stops at the first code that leaves
    // an error.
    void DoTest() override;
};

class ReadTest : public MemoryTestOf<ReadTest, MemoryTestWithoutParms> {
public:
    ReadTest() = default;
    explicit ReadTest(MemoryDevice* device);
    const char* GetRealClassName() const override { return "ReadTest"; }
};

class EccTest : public MemoryTestOf<EccTest, MemoryTestWithoutParms> {
public:
    EccTest() = default;
    explicit EccTest(MemoryDevice* device);
    const char* GetRealClassName() const override { return "EccTest"; }
    // Ignores the run's attributes and passes only if DoTest leaves errorCode at memNoError.
    bool DoRun(const XmlObject& run) override;
    void DoTest() override;
};
