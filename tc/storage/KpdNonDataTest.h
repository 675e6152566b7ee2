// The generic firmware test: asks the diagnostic firmware to run one of its
// numbered tests and reports whether it passed. Three ids need more: 57 has
// the operator watch the LCD panel, 97 has the operator press the UID button
// and confirm its light, 78 waits forty seconds after the power-down.
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdNonDataTest : public KpdBaseTest {
public:
    static const unsigned short lcdPanelId = 57;
    static const unsigned short uidId = 97;
    static const unsigned short powerDownId = 78;

    KpdNonDataTest();
    KpdNonDataTest(Device* device, unsigned short testId, const std::string& name, const std::string& caption,
                   const std::string& description);
    KpdNonDataTest(const KpdNonDataTest& other);
    ~KpdNonDataTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdNonDataTest"; }
    Persistent* CreateCopy() const override { return new KpdNonDataTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;

    unsigned short GetTestId() const { return testId; }

private:
    unsigned short testId = 0xFFFF;
};
