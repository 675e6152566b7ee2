// The download test, first of every port's catalogue: resets the controller,
// sends it the diagnostic firmware image "DIAG.BIN" over XMODEM, switches it
// into diagnostics mode and checks that the new firmware acknowledges a
// do-test packet.
#pragma once

#include "framework/Test.h"

class KpdFwTest : public Test {
public:
    KpdFwTest();
    explicit KpdFwTest(Device* device);
    KpdFwTest(const KpdFwTest& other);
    ~KpdFwTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdFwTest"; }
    Persistent* CreateCopy() const override { return new KpdFwTest(*this); }

    bool DoRun(const XmlObject& command) override;
};
