// The cache-size test: firmware test 74 reports the cache DIMMs present and
// their sizes, checked against the expected number and size.
#pragma once

#include "tc/storage/KpdBaseTest.h"

class KpdVerCacheSizeTest : public KpdBaseTest {
public:
    KpdVerCacheSizeTest();
    explicit KpdVerCacheSizeTest(Device* device);
    KpdVerCacheSizeTest(const KpdVerCacheSizeTest& other);
    ~KpdVerCacheSizeTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdVerCacheSizeTest"; }
    Persistent* CreateCopy() const override { return new KpdVerCacheSizeTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;

private:
    // The data of the last reply: two 8-byte DIMM records, slot 0 first.
    unsigned char dimmData[16] = {};
};
