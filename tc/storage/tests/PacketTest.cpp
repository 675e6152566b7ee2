// The firmware packets: the do-test packet byte for byte, the CRC, and which
// responses count as a valid ACK or test-done packet.
#include "tc/storage/KpdBaseTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes are read straight from the struct's memory, so padding or a reordered field in
// do_test_packet would show up in the comparison as well as a wrong value.
Bytes Packet(unsigned short id) {
    do_test_packet packet{};
    KpdBaseTest::CreateDoTestPacket(packet, id);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&packet);
    return Bytes(bytes, bytes + sizeof packet);
}

// The head is the 15 bytes that do not depend on the id. The tail is the id, low byte first, then
// the CRC, also low byte first: id 57 gives 0x39 0x00 and the CRC 0x5612 as 0x12 0x56.
TEST(DoTestPacket, ByteForByte) {
    const Bytes head = {0x02, 0x08, 0xF7, 0x40, 0x00, 0x07, 0x00, 0x70, 0x06, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00};
    struct Case {
        unsigned short id;
        Bytes tail;
    } cases[] = {
        {2, {0x02, 0x00, 0x7D, 0x8F}},
        {0, {0x00, 0x00, 0x1F, 0xE9}},
        {57, {0x39, 0x00, 0x12, 0x56}},
    };
    for (const Case& c : cases) {
        Bytes expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Packet(c.id), expected) << "id " << c.id;
    }
}

// 0x31C3 is the published check value of the CRC-16 with polynomial 0x1021 and initial value 0
// (XMODEM). The length passed is 10, counting the skipped byte 0, so nine bytes are summed.
TEST(PacketCrc, CheckValueOfTheStandardString) {
    unsigned char buffer[10] = {0xAA};
    std::memcpy(buffer + 1, "123456789", 9);
    EXPECT_EQ(KpdBaseTest::GetCRC(buffer, sizeof buffer), 0x31C3);
    buffer[0] = 0x00;  // byte 0 is outside the CRC
    EXPECT_EQ(KpdBaseTest::GetCRC(buffer, sizeof buffer), 0x31C3);
}

// A response of the type with its CRC, as the firmware sends it.
Bytes Response(unsigned char type, size_t length) {
    Bytes bytes(length, 0);
    bytes[0] = 0x02;
    // The bound is written i + 2 < length to leave the last two bytes for the CRC. The filler
    // differs from byte to byte, so the payload is not a run of zeros.
    for (size_t i = 1; i + 2 < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    // Byte 7 is a payload byte only when the CRC starts after it. At length 9 it would be the
    // CRC's low byte, so short responses carry no type.
    if (length > 9)
        bytes[7] = type;
    // The type must be in place before this, since the CRC covers it. The count length - 2
    // includes byte 0, so bytes 1 to length - 3 are summed; a length under 2 would wrap around.
    unsigned short crc = KpdBaseTest::GetCRC(bytes.data(), static_cast<unsigned>(length - 2));
    bytes[length - 2] = static_cast<unsigned char>(crc & 0xFF);
    bytes[length - 1] = static_cast<unsigned char>(crc >> 8);
    return bytes;
}

// What the receive buffer holds: the bytes read, zeros after them.
bool Valid(bool ack, const Bytes& read) {
    // The zeros matter for short reads: with 7 bytes read, byte 7 is 0 and matches neither type. A
    // read must not be longer than bufferSize; the longest here is 34.
    unsigned char buffer[KpdBaseTest::bufferSize] = {};
    if (!read.empty())
        std::memcpy(buffer, read.data(), read.size());
    unsigned n = static_cast<unsigned>(read.size());
    return ack ? KpdBaseTest::IsValidACK(buffer, n) : KpdBaseTest::IsValidTestDone(buffer, n);
}

TEST(ResponseValidity, TableOfResponses) {
    for (bool ack : {true, false}) {
        unsigned char type = ack ? 0x64 : 0x80;
        size_t length = ack ? 13 : 34;
        Bytes good = Response(type, length);
        EXPECT_TRUE(Valid(ack, good));
        EXPECT_FALSE(Valid(!ack, good)) << "the other type";
        for (size_t n : {0, 1, 2})
            EXPECT_FALSE(Valid(ack, Bytes(good.begin(), good.begin() + static_cast<long>(n)))) << n << " bytes";
        for (size_t n = 3; n <= 7; ++n)
            EXPECT_FALSE(Valid(ack, Response(type, n))) << n << " bytes: byte 7 reads 0";
        // Each payload byte gets one flipped bit while the stored CRC stays as it was. A 16-bit
        // CRC catches every single-bit error, so each flip must be refused, the one in type byte 7
        // included.
        for (size_t byte = 1; byte + 2 < length; ++byte) {
            Bytes flipped = good;
            flipped[byte] ^= 0x10;
            EXPECT_FALSE(Valid(ack, flipped)) << "flipped bit in byte " << byte;
        }
        Bytes wrongStart = good;
        wrongStart[0] = 0x55;
        EXPECT_TRUE(Valid(ack, wrongStart)) << "byte 0 is not checked";
    }
}

// The fields are overwritten after the CRC was stored, and it is not renewed: these getters read
// by offset alone. The return code is two bytes at 14, low byte first, so 0xDF 0x00 is 223. The
// data starts at 16.
TEST(ResponseFields, FixedOffsets) {
    Bytes done = Response(0x80, 20);
    done[13] = 3;
    done[14] = 0xDF;
    done[15] = 0x00;
    done[16] = 0xAB;
    done[17] = 0xCD;
    EXPECT_EQ(KpdBaseTest::GetNoOffErrors(done.data()), 3);
    EXPECT_EQ(KpdBaseTest::GetReturnCode(done.data()), 223);
    EXPECT_TRUE(KpdBaseTest::IsValidReturnCode(done.data(), 223));
    unsigned char data[4] = {9, 9, 9, 9};
    KpdBaseTest::GetReturnData(done.data(), data, 2);
    EXPECT_EQ(data[0], 0xAB);
    EXPECT_EQ(data[1], 0xCD);
    // The 9 left in place shows that no more than the two requested bytes are copied.
    EXPECT_EQ(data[2], 9);
}

}  // namespace
