// The chassis serial-number tests: the write test asks the operator for the
// serial number, checks its length and configuration code, writes it with a
// serial-number packet (firmware test 5) and reads it back with firmware
// test 89; the read test reads it and shows it or compares it with one the
// operator enters.
#pragma once

#include "tc/storage/KpdBaseTest.h"

#pragma pack(push, 1)
struct serial_number_packet {
    struct_header header;
    data_header data;
    unsigned char serialNumber[12];
    uint16_t crc;
};
#pragma pack(pop)
static_assert(sizeof(serial_number_packet) == 31, "the serial-number packet's layout on the line");

class KpdWriteSNTest : public KpdBaseTest {
public:
    KpdWriteSNTest();
    explicit KpdWriteSNTest(Device* device);
    KpdWriteSNTest(const KpdWriteSNTest& other);
    ~KpdWriteSNTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdWriteSNTest"; }
    Persistent* CreateCopy() const override { return new KpdWriteSNTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;

    // The packet for firmware test 5; the serial number is copied only when
    // `length` is at most 12.
    static void CreateWriteSNPacket(serial_number_packet& packet, const unsigned char* serialNumber,
                                    unsigned short length);
    // Whether characters 5 to 8 of the serial number equal one of the
    // configuration code's four-character codes (each followed by one
    // separator character).
    static bool ConfigCodeMatches(const std::string& configCode, const std::string& serialNumber);
};

class KpdReadSNTest : public KpdBaseTest {
public:
    KpdReadSNTest();
    explicit KpdReadSNTest(Device* device);
    KpdReadSNTest(const KpdReadSNTest& other);
    ~KpdReadSNTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdReadSNTest"; }
    Persistent* CreateCopy() const override { return new KpdReadSNTest(*this); }

    std::vector<XmlObject> OwnParameters() const override;
    bool DoRun(const XmlObject& command) override;
};
