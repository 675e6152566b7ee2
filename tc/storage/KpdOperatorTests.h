// The power-supply and fan-speed tests: the diagnostic firmware switches the
// power supplies off and on again (firmware test 96), or drives the fans of
// the power-supply and fan-control FRUs to full speed and back (95), while
// the operator watches; the operator's answer decides.
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdPowerSupplyTest : public KpdBaseTest {
public:
    KpdPowerSupplyTest();
    explicit KpdPowerSupplyTest(Device* device);
    KpdPowerSupplyTest(const KpdPowerSupplyTest& other);
    ~KpdPowerSupplyTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdPowerSupplyTest"; }
    Persistent* CreateCopy() const override { return new KpdPowerSupplyTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;
};

class KpdFRUFanSpeeds : public KpdBaseTest {
public:
    KpdFRUFanSpeeds();
    explicit KpdFRUFanSpeeds(Device* device);
    KpdFRUFanSpeeds(const KpdFRUFanSpeeds& other);
    ~KpdFRUFanSpeeds() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdFRUFanSpeeds"; }
    Persistent* CreateCopy() const override { return new KpdFRUFanSpeeds(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;
};
