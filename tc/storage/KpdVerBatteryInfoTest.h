// The battery-information test: firmware test 21 checks that the cache
// batteries are installed and charged. Its reply is read the other way round
// from the generic test's: a zero error count means no charge, a nonzero
// one with a return code up to 100 a charged battery. The test keeps the
// name its base gives it, "KpdBaseTest".
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdVerBatteryInfoTest : public KpdBaseTest {
public:
    KpdVerBatteryInfoTest();
    explicit KpdVerBatteryInfoTest(Device* device);
    KpdVerBatteryInfoTest(const KpdVerBatteryInfoTest& other);
    ~KpdVerBatteryInfoTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdVerBatteryInfoTest"; }
    Persistent* CreateCopy() const override { return new KpdVerBatteryInfoTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;
};
