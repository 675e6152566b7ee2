// The drive-map test: firmware test 40 returns the controller's drive map,
// eight bytes, compared with the map the user gives as four channels of
// four hexadecimal digits.
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdVerDriveMapTest : public KpdBaseTest {
public:
    KpdVerDriveMapTest();
    explicit KpdVerDriveMapTest(Device* device);
    KpdVerDriveMapTest(const KpdVerDriveMapTest& other);
    ~KpdVerDriveMapTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdVerDriveMapTest"; }
    Persistent* CreateCopy() const override { return new KpdVerDriveMapTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;
};
