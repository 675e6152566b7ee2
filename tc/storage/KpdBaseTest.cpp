// The firmware packets and the base exchange.
#include "tc/storage/KpdBaseTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/storage/KpdFwOsi.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "tc/storage/SerialDevice.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"

#include <cstring>

// Builds a 19-byte do-test packet, sends it over a serial link and passes once an ACK and then a
// test-done packet arrive intact. DoRun drives this inside RunOnLink, using the packet, buffers
// and byteCount that derived tests inherit. GetCRC serves both directions: CreateDoTestPacket
// stores its result, and the two validity checks compare it with the end of a response. The ACK
// must be read and checked before the test-done packet, because both land in the same receive
// buffer.
static ClassRegistrar<KpdBaseTest> KpdBaseTestClassRegistrar;

namespace {

const unsigned char typeAck = 0x64;
const unsigned char typeTestDone = 0x80;
const unsigned short baseTestId = 2;

// Very short answers are refused first, since n - 2 is unsigned and would wrap for n below 2. For
// a 13-byte ACK the CRC runs over bytes 1 to 10 and is compared with bytes 11 and 12, low byte
// first.
bool IsValidResponse(const unsigned char* buffer, unsigned int n, unsigned char type) {
    if (n < 3 || buffer[7] != type)
        return false;
    return KpdBaseTest::GetCRC(buffer, n - 2) == (buffer[n - 2] | (buffer[n - 1] << 8));
}

}  // namespace

int addcrc(int byte, int crc) {
    crc ^= byte << 8;
    // The register may grow past 16 bits while shifting; only bit 15 steers a step, and the final
    // mask drops the excess. Byte 0x01 into register 0 reaches 0x8000 after seven steps, and the
    // eighth leaves 0x1021.
    for (int i = 0; i < 8; ++i)
        crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    return crc & 0xFFFF;
}

KpdBaseTest::KpdBaseTest() = default;

KpdBaseTest::KpdBaseTest(const std::string& name, Device* device) : Test(name, device) {}

KpdBaseTest::KpdBaseTest(Device* device) : Test(kpdxml::KpdBaseTest, device) {
    SetCaption(Translate("Diagnostic firmware test"));
    SetDescription(Translate("Launches a firmware diagnostics test"));
    requiresEquipment = true;
    complete = true;
    fieldtest = true;
}

void KpdBaseTest::SetFirmwareFlags(bool operatorTest) {
    requiresEquipment = true;
    complete = true;
    fieldtest = true;
    interactive = operatorTest;
    singleThread = operatorTest;
}

KpdBaseTest::KpdBaseTest(const KpdBaseTest& other) : Test(other), packet(other.packet) {}

KpdBaseTest::~KpdBaseTest() = default;

void KpdBaseTest::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Test::ReadAndWrite(stream, dir, 0);
    (void)version;
    StreamField(stream, dir, byteCount);
    // The packet is streamed as its raw bytes after the byte count, so a change to the packed
    // layout or to this order makes earlier streamed data unreadable.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&packet);
    for (size_t i = 0; i < sizeof packet; ++i)
        StreamField(stream, dir, bytes[i]);
}

Persistent* KpdBaseTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

unsigned short KpdBaseTest::GetCRC(const unsigned char* buffer, unsigned int length) {
    int crc = 0;
    for (unsigned int i = 1; i < length; ++i)
        crc = addcrc(buffer[i], crc);
    return static_cast<unsigned short>(crc);
}

void KpdBaseTest::CreateDoTestPacket(do_test_packet& packet, unsigned short testId) {
    packet.header.start = 0x02;
    packet.header.address = 0x08;
    packet.header.addressComplement = static_cast<uint8_t>(~0x08);
    packet.header.word3 = 0x0040;
    packet.header.word5 = 0x0007;
    packet.header.type = 0x70;
    packet.header.length = sizeof(data_header);
    packet.header.count = 0x01;
    packet.data.word11 = 0x0001;
    packet.data.word13 = 0x0001;
    packet.data.testId = testId;
    // Must come last: it covers bytes 1 to 16, so a field set afterwards would no longer match it.
    packet.crc = GetCRC(reinterpret_cast<const unsigned char*>(&packet), sizeof packet - 2);
}

bool KpdBaseTest::IsValidACK(const unsigned char* buffer, unsigned int n) {
    return IsValidResponse(buffer, n, typeAck);
}

bool KpdBaseTest::IsValidTestDone(const unsigned char* buffer, unsigned int n) {
    return IsValidResponse(buffer, n, typeTestDone);
}

void KpdBaseTest::GetReturnData(const unsigned char* buffer, unsigned char* destination, unsigned short count) {
    std::memset(destination, 0, count);
    // The data starts at byte 16, so for the 1024-byte receive buffer count may be at most 1008.
    std::memcpy(destination, buffer + 16, count);
}

bool KpdBaseTest::DoRun(const XmlObject&) {
    return RunOnLink([&](KpdFwOsi& link) {
        CreateDoTestPacket(packet, baseTestId);

        byteCount = bufferSize;
        // Takes in what an earlier exchange left waiting, so that it is not mistaken for the ACK;
        // the clearing below discards it.
        link.RecvBytes(receiveBuffer, &byteCount, bufferSize);

        std::memset(sendBuffer, 0, sizeof sendBuffer);
        std::memset(receiveBuffer, 0, sizeof receiveBuffer);
        std::memcpy(sendBuffer, &packet, sizeof packet);
        dbgprintf("struct struct_header packet size %d\n", static_cast<int>(sizeof(struct_header)));
        dbgprintf("struct data_header packet size %d\n", static_cast<int>(sizeof(data_header)));
        dbgprintf("do_test_packet size is %d\n", static_cast<int>(sizeof(do_test_packet)));
        byteCount = sizeof packet;
        dbgprintf("Sending do test command\n");
        link.SendBytes(sendBuffer, &byteCount);

        std::memset(receiveBuffer, 0, sizeof receiveBuffer);
        // Reset before each read, because the check afterwards takes byteCount as the number of
        // bytes received.
        byteCount = bufferSize;
        link.RecvBytes(receiveBuffer, &byteCount, ackSize);
        if (!IsValidACK(receiveBuffer, byteCount))
            throw JvrError("No valid ACK received", "");

        std::memset(receiveBuffer, 0, sizeof receiveBuffer);
        byteCount = bufferSize;
        link.RecvBytes(receiveBuffer, &byteCount, testDoneSize);
        if (!IsValidTestDone(receiveBuffer, byteCount))
            throw JvrError("Did not recieve valid response", "");
        return true;
    });
}
