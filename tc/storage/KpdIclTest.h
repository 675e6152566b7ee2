// The inter-controller link test: the active and the standby controller of
// a redundant pair, each on its own serial port, both receive firmware test
// 56 and set up and exercise the link between them; only the controller on
// the test's own port is listened to. The second port is the name of
// another device of the component, given in `secPort`.
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdIclTest : public KpdBaseTest {
public:
    KpdIclTest();
    explicit KpdIclTest(Device* device);
    KpdIclTest(const KpdIclTest& other);
    ~KpdIclTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdIclTest"; }
    Persistent* CreateCopy() const override { return new KpdIclTest(*this); }

    // The second port's offered default is the test's own device, which
    // the run refuses: the user has to choose the partner.
    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;
};
