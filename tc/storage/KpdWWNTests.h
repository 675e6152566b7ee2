// The world-wide-name tests: the read test asks firmware test 8 for the
// controller's WWN and looks for its block (first four bytes) in a WWN list
// file; the write test sends the WWN of a text file's first word with
// firmware test 12 in a packet of its own.
//
// The file names come with the run request; only a bare name in the
// program's directory is taken (a leading "./" dropped, then no "/" and no
// ".."), anything else is "File not found".
#pragma once

#include "tc/storage/KpdBaseTest.h"

#pragma pack(push, 1)
struct wwn_packet {
    struct_header header;
    data_header data;
    unsigned char wwn[8];
    uint16_t crc;
};
#pragma pack(pop)
static_assert(sizeof(wwn_packet) == 27, "the WWN packet's layout on the line");

// The file the run request names, as a bare name in the program's
// directory; false for anything else.
bool BareFileName(const std::string& requested, std::string& bare);

class KpdReadWWNTest : public KpdBaseTest {
public:
    KpdReadWWNTest();
    explicit KpdReadWWNTest(Device* device);
    KpdReadWWNTest(const KpdReadWWNTest& other);
    ~KpdReadWWNTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdReadWWNTest"; }
    Persistent* CreateCopy() const override { return new KpdReadWWNTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;
};

class KpdWriteWWNTest : public KpdBaseTest {
public:
    KpdWriteWWNTest();
    explicit KpdWriteWWNTest(Device* device);
    KpdWriteWWNTest(const KpdWriteWWNTest& other);
    ~KpdWriteWWNTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdWriteWWNTest"; }
    Persistent* CreateCopy() const override { return new KpdWriteWWNTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;

    // The packet for firmware test 12; the WWN bytes are copied only when
    // `length` is at most 8.
    static void CreateWriteWWNPacket(wwn_packet& packet, const unsigned char* data, unsigned short length);
};
