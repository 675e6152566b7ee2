// IPMB framing: the packet header and the three request forms byte for byte
// with their checksums, the wrapping of a request past the local controller
// into Send Message, the 64-byte limit, and the debug printers' text.
#include "tc/rack/TZKCHIF/ipmb/TzkCiIpmb.h"
#include "platform/tzkci/TzkCiTesting.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t ownAddress = 0x81;

// A shared record holding the own address, as the handshake leaves it.
class Framing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, setup_shared_memory(1));
        shm->fromSa = ownAddress;
        shm->fromLun = 0;
    }
    void TearDown() override { destroy_shared_memory(); }

    // Declared before state because members are constructed in declaration order and state takes
    // scratch.path. Both exist before SetUp calls setup_shared_memory.
    ScratchDir scratch;
    ScopedEnv state{"SENTRID_STATE_DIR", scratch.path};
};

Bytes Message(const ipmb_buffer& packet) { return Bytes(packet.buffer + 8, packet.buffer + packet.length); }

// The status is the builder's return value: 1 for a plain frame, 3 for one wrapped in Send
// Message.
struct RequestCase {
    const char* name;
    std::function<int(ipmb_buffer*)> build;
    int status;
    Bytes message;  // after the 8-byte header
};

TEST_F(Framing, RequestPacketsByteForByte) {
    const Bytes twoBytes = {0x00, 0x01};
    const Bytes one = {0xAA};
    // Worked from the first case: 6 << 2 gives 0x18, and 0x00 + 0x18 + 0xE8 wraps to 0; 5 << 2
    // gives 0x14, and 0x81 + 0x14 + 0x32 + 0x00 + 0x01 is 0xC8, which 0x38 completes to 0x100. In
    // the first Send Message case the inner frame already sums to 0, so the outer checksum depends
    // only on 0x81 + 0x1C + 0x34 + 0x00 = 0xD1 and is 0x2F.
    const RequestCase cases[] = {
        {"two data bytes to the local controller",
         [&](ipmb_buffer* b) { return mk_ipmb_request(b, 5, 0x00, 6, 0, 0x32, twoBytes.data(), 2); },
         1,
         {0x00, 0x18, 0xE8, 0x81, 0x14, 0x32, 0x00, 0x01, 0x38}},
        {"the own address is the local controller",
         [&](ipmb_buffer* b) { return mk_ipmb_request(b, 5, ownAddress, 6, 0, 0x01, nullptr, 0); },
         1,
         {0x81, 0x18, 0x67, 0x81, 0x14, 0x01, 0x6A}},
        {"another address goes inside Send Message, channel 0, requester LUN 2",
         [&](ipmb_buffer* b) { return mk_ipmb_request(b, 7, 0x20, 6, 0, 0x01, nullptr, 0); },
         3,
         {0x00, 0x18, 0xE8, 0x81, 0x1C, 0x34, 0x00, 0x20, 0x18, 0xC8, 0x81, 0x1E, 0x01, 0x60, 0x2F}},
        {"the bridge address goes high byte first",
         [&](ipmb_buffer* b) { return mk_ipmb_br_request(b, 3, 0x00, 0, 0x1234, 0x05, one.data(), 1); },
         1,
         {0x00, 0x08, 0xF8, 0x81, 0x0C, 0x20, 0x12, 0x34, 0x05, 0xAA, 0x5E}},
        {"double-bridged",
         [&](ipmb_buffer* b) { return mk_ipmb_br_br_request(b, 4, 0x00, 0, 0x1234, 0x30, 1, 0x0A, 0x11, nullptr, 0); },
         1,
         {0x00, 0x08, 0xF8, 0x81, 0x10, 0x20, 0x12, 0x34, 0x20, 0x30, 0x29, 0x11, 0x7F}},
        {"bridged past the local controller",
         [&](ipmb_buffer* b) { return mk_ipmb_br_request(b, 9, 0x20, 0, 0xABCD, 0x07, nullptr, 0); },
         3,
         {0x00, 0x18, 0xE8, 0x81, 0x24, 0x34, 0x00, 0x20, 0x08, 0xD8, 0x81, 0x26, 0x20, 0xAB, 0xCD, 0x07, 0xBA, 0x27}},
    };
    for (const RequestCase& test : cases) {
        SCOPED_TRACE(test.name);
        ipmb_buffer packet;
        memset(&packet, 0xEE, sizeof packet);
        EXPECT_EQ(test.status, test.build(&packet));
        // Fatal on mismatch, because Message copies up to packet.length. The first case gives 8 +
        // 9 = 17.
        ASSERT_EQ(int(8 + test.message.size()), packet.length);
        EXPECT_EQ(Bytes({uint8_t(packet.length), 0, 0, 0, 0, 0, 1, 0}), Bytes(packet.buffer, packet.buffer + 8));
        EXPECT_EQ(test.message, Message(packet));
        // Checksum 1 closes bytes 0-2, checksum 2 bytes 3 to the end.
        uint8_t first = 0, second = 0;
        for (size_t i = 0; i < test.message.size(); ++i)
            (i < 3 ? first : second) = uint8_t((i < 3 ? first : second) + test.message[i]);
        EXPECT_EQ(0, first);
        EXPECT_EQ(0, second);
    }
}

TEST_F(Framing, TheSixtyFourByteLimitRefusesWithTheExcess) {
    Bytes data(60, 0x5A);
    struct LimitCase {
        const char* name;
        std::function<int(ipmb_buffer*)> build;
        int result;
    };
    // The first argument is the offset at which writing starts; the result is offset + overhead +
    // data - 64, or 0 if it fits. Overhead is 7 bytes direct, 10 bridged and 13 double-bridged: 8
    // + 7 + 50 = 65 gives 1, 8 + 10 + 49 = 67 gives 3, 8 + 13 + 44 = 65 gives 1. The header alone
    // takes 8, so from offset 60 it ends at 68, 4 over.
    const LimitCase cases[] = {
        {"direct, one byte over",
         [&](ipmb_buffer* b) { return mk_ipmb_req_ex(8, b, 0, 1, 0, 6, 0, 1, data.data(), 50); }, 1},
        {"direct, exactly 64", [&](ipmb_buffer* b) { return mk_ipmb_req_ex(0, b, 0, 1, 0, 6, 0, 1, data.data(), 57); },
         0},
        {"bridged, three over",
         [&](ipmb_buffer* b) { return mk_ipmb_br_req_ex(8, b, 0, 1, 0, 0, 0x1234, 1, data.data(), 49); }, 3},
        {"double-bridged, one over",
         [&](ipmb_buffer* b) { return mk_ipmb_br_br_req_ex(8, b, 0, 1, 0, 0, 0x1234, 0x30, 6, 0, 1, data.data(), 44); },
         1},
        {"header past the end", [&](ipmb_buffer* b) { return mk_chif_req(60, b, 0); }, 4},
    };
    for (const LimitCase& test : cases) {
        SCOPED_TRACE(test.name);
        ipmb_buffer packet;
        memset(&packet, 0xEE, sizeof packet);
        // Set after the memset, which covers length too. No frame that fits in 64 bytes has length
        // 99, so finding it again shows that a refusal leaves the packet untouched.
        packet.length = 99;
        EXPECT_EQ(test.result, test.build(&packet));
        if (test.result > 0) {
            EXPECT_EQ(99, packet.length);
            EXPECT_EQ(Bytes(64, 0xEE), Bytes(packet.buffer, packet.buffer + 64));
        } else {
            EXPECT_EQ(64, packet.length);
        }
    }
}

TEST_F(Framing, ChecksumHelpersMendMessagesInPlace) {
    ipmb_buffer packet{};
    const uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(0, mk_ipmb_br_br_req_ex(0, &packet, 0, 1, 0x20, 0, 0x0102, 0x30, 6, 0, 9, data, 3));
    Bytes good(packet.buffer, packet.buffer + packet.length);
    // Bytes 2 and 15 are the two checksums: 13 bytes of overhead and 3 of data put the last one at
    // index 15. The helper is given the data count, not the frame length. The direct frame below
    // has 7 + 3 bytes, hence index 9.
    packet.buffer[2] = packet.buffer[15] = 0;
    checksum_ipmb_br_br_req(packet.buffer, 3);
    EXPECT_EQ(good, Bytes(packet.buffer, packet.buffer + packet.length));

    ASSERT_EQ(0, mk_ipmb_req_ex(0, &packet, 0, 1, 0x20, 6, 0, 9, data, 3));
    good.assign(packet.buffer, packet.buffer + packet.length);
    packet.buffer[2] = packet.buffer[9] = 0;
    checksum_ipmb_req(packet.buffer, 3);
    EXPECT_EQ(good, Bytes(packet.buffer, packet.buffer + packet.length));
    EXPECT_EQ(0x100 - 6, checksum(data, 3));
}

TEST_F(Framing, PrintersText) {
    ipmb_buffer direct{}, bridged{}, doubled{};
    const uint8_t two[] = {0x00, 0x01};
    const uint8_t one[] = {0xAA};
    // Built at offset 0, without the 8-byte header, because the printers take a pointer to the
    // message itself.
    mk_ipmb_req_ex(0, &direct, 0, 5, 0x00, 6, 0, 0x32, two, 2);
    mk_ipmb_br_req_ex(0, &bridged, 0, 3, 0x00, 0, 0x1234, 0x05, one, 1);
    mk_ipmb_br_br_req_ex(0, &doubled, 0, 4, 0x00, 0, 0x1234, 0x30, 0x0A, 1, 0x11, nullptr, 0);
    // The sequence number is 0x14 >> 2 = 5. The count passed for this answer is 1, yet c1 and ab
    // are both printed, so byte 6 comes on top of the count. The final 0x00 does not balance the
    // sum, and the text appears all the same.
    const uint8_t answer[] = {0x81, 0x1C, 0x63, 0x00, 0x14, 0x32, 0xC1, 0xAB, 0x00};
    tzkci::OutputCapture capture;
    print_ipmb_req(2, direct.buffer, 2);
    print_ipmb_resp(2, answer, 1);
    print_ipmb_br_req(2, bridged.buffer, 1);
    print_ipmb_br_br_req(2, doubled.buffer, 0);
    EXPECT_EQ(
        "Q 5:  0 0  6 32  0  1\n"
        "A 5: c1 ab\n"
        "Q 3  0 0 1234  2  5 aa\n"
        "Q 4:  0 0 1234  130  a 11\n",
        capture.Text());
}

TEST_F(Framing, BufferDump) {
    // Ten bytes make one full row of 8 and a rest of 2. The hex row has a gap after the fourth
    // byte, the character row has none; 0x20 prints as itself, while 0x00, 0x0A, 0x80 and 0xFF
    // become dots.
    const uint8_t bytes[] = {0x00, 0x41, 0x7E, 0x80, 0x20, 0x7A, 0x0A, 0xFF, 0x42, 0x43};
    tzkci::OutputCapture capture;
    print_buffer(2, bytes, sizeof bytes);
    EXPECT_EQ(
        "0000:\t00 41 7e 80   20 7a 0a ff \n"
        "0000:\t .  A  ~  .     z  .  . \n"
        "0008:\t42 43 \n"
        "0008:\t B  C \n"
        "\n",
        capture.Text());
}

}  // namespace
