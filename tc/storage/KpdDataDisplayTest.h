// The data-display tests: a firmware test that returns a block of data (an
// NVRAM's contents), shown to the operator as hexadecimal text.
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdDataDisplayTest : public KpdBaseTest {
public:
    // The longest data block: the test-done packet of dataLength + 34 bytes
    // is read into the 1024-byte receive buffer.
    static const unsigned short longestData = bufferSize - testDoneSize;

    KpdDataDisplayTest();
    // Raises "Invalid data length" for a length above longestData.
    KpdDataDisplayTest(Device* device, unsigned short testId, unsigned short dataLength, const std::string& name,
                       const std::string& caption, const std::string& description);
    KpdDataDisplayTest(const KpdDataDisplayTest& other);
    ~KpdDataDisplayTest() override;

    // Reading refuses a data length above longestData ("Invalid data
    // length").
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdDataDisplayTest"; }
    Persistent* CreateCopy() const override { return new KpdDataDisplayTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;

    unsigned short GetTestId() const { return testId; }
    unsigned short GetExpectedReturnCode() const { return expectedReturnCode; }
    unsigned short GetDataLength() const { return dataLength; }
    // The return code that means the data was delivered, by firmware test id.
    static unsigned short DeliveredCode(unsigned short testId);

private:
    unsigned short testId = 0xFFFF;
    unsigned short expectedReturnCode = 0;
    unsigned short dataLength = 0;
};
