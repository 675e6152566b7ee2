// The revision tests: one revision-reporting firmware test, its returned
// revision text compared with the revision the user gives. The firmware
// test id picks the return code that means success.
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdVerFwRevTest : public KpdBaseTest {
public:
    KpdVerFwRevTest();
    // Caption and description are stored as given (already translated).
    KpdVerFwRevTest(Device* device, unsigned short testId, const std::string& name, const std::string& caption,
                    const std::string& description);
    KpdVerFwRevTest(const KpdVerFwRevTest& other);
    ~KpdVerFwRevTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdVerFwRevTest"; }
    Persistent* CreateCopy() const override { return new KpdVerFwRevTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;

    unsigned short GetTestId() const { return testId; }
    // The return code that means success for a firmware test id; 0 for an
    // id that reports no revision.
    static unsigned short SuccessCode(unsigned short testId);

private:
    unsigned short testId = 0xFFFF;
};
