// The base of every firmware test: the do-test packet and the buffers of one
// exchange with the controller's diagnostic firmware, and the operations that
// build, check and take apart its packets. Its own run is the plainest
// exchange: one do-test packet for firmware test 2, its ACK and its
// test-done packet.
//
// Packets are little-endian; byte 0 (0x02) starts every packet and the last
// two bytes hold the CRC-16/XMODEM of the bytes between, low byte first. A
// response is read into the cleared receive buffer: byte 7 its type (0x64
// ACK, 0x80 test-done), byte 13 the error count, bytes 14-15 the return code,
// the data from byte 16.
#pragma once

#include "Test.h"

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct struct_header {
    uint8_t start;            // 0x02
    uint8_t address;          // 0x08
    uint8_t addressComplement;  // 0xF7
    uint16_t word3;           // 0x0040
    uint16_t word5;           // 0x0007
    uint8_t type;             // 0x70 do-test
    uint16_t length;          // of the data header: 6
    uint8_t count;            // 0x01
};
struct data_header {
    uint16_t word11;  // 0x0001
    uint16_t word13;  // 0x0001
    uint16_t testId;
};
struct do_test_packet {
    struct_header header;
    data_header data;
    uint16_t crc;
};
#pragma pack(pop)
static_assert(sizeof(struct_header) == 11 && sizeof(data_header) == 6 && sizeof(do_test_packet) == 19,
              "the packets' layout on the line");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the packets' numbers are written in host order");

// One CRC-16/XMODEM step (polynomial 0x1021) of a byte into the register.
int addcrc(int byte, int crc);

// The explanation of a firmware return code; empty for an unknown code.
std::string KpdReturnCodeText(unsigned short code);

class KpdBaseTest : public Test {
public:
    static const unsigned int bufferSize = 1024;
    static const unsigned int ackSize = 13;
    static const unsigned int testDoneSize = 34;

    KpdBaseTest();
    KpdBaseTest(const std::string& name, Device* device);
    explicit KpdBaseTest(Device* device);
    // Copies the Test part and the do-test packet; every run sets the
    // buffers and the byte count before use.
    KpdBaseTest(const KpdBaseTest& other);
    ~KpdBaseTest() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "KpdBaseTest"; }
    Persistent* CreateCopy() const override { return new KpdBaseTest(*this); }

    bool DoRun(const XmlObject& command) override;

    // CRC of bytes 1 to length - 1.
    static unsigned short GetCRC(const unsigned char* buffer, unsigned int length);
    static void CreateDoTestPacket(do_test_packet& packet, unsigned short testId);
    static bool IsValidACK(const unsigned char* buffer, unsigned int n);
    static bool IsValidTestDone(const unsigned char* buffer, unsigned int n);
    static unsigned char GetNoOffErrors(const unsigned char* buffer) { return buffer[13]; }
    static unsigned short GetReturnCode(const unsigned char* buffer) {
        return static_cast<unsigned short>(buffer[14] | (buffer[15] << 8));
    }
    static bool IsValidReturnCode(const unsigned char* buffer, unsigned short code) {
        return GetReturnCode(buffer) == code;
    }
    static void GetReturnData(const unsigned char* buffer, unsigned char* destination, unsigned short count);
    // Never returns: raises the explanation of the return code.
    [[noreturn]] static void ProcessKpdErrorCode(unsigned short code);

    const do_test_packet& GetPacket() const { return packet; }

protected:
    do_test_packet packet{};
    unsigned char sendBuffer[bufferSize] = {};
    unsigned char receiveBuffer[bufferSize] = {};
    unsigned int byteCount = 0;
};
