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

#include "framework/Test.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct struct_header {
    uint8_t start;              // 0x02
    uint8_t address;            // 0x08
    uint8_t addressComplement;  // 0xF7
    uint16_t word3;             // 0x0040
    uint16_t word5;             // 0x0007
    uint8_t type;               // 0x70 do-test
    uint16_t length;            // of the data header: 6
    uint8_t count;              // 0x01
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

class KpdFwOsi;
class SerialDevice;

// A second line that hears every packet of an exchange; what comes back on
// it is read so that it does not pile up, and never examined.
struct PartnerLine {
    KpdFwOsi& link;
    unsigned char* buffer;  // bufferSize bytes
    unsigned int count = 0;
};

// What differs between the firmware tests' exchanges with the controller.
struct ExchangeRules {
    // The pause before every transmission of the packet but the first.
    short resendPauseMs = 20;
    // The bytes asked for in each poll for the test-done packet.
    unsigned int testDoneSize = 34;
    // true: the time-out strikes once more polls than the time-out were
    // made; false: once the time-out's number of polls is reached.
    bool timeoutPast = false;
    // Progress (poll, time-out) after every poll.
    bool progress = false;
    // A cancel ends the polling.
    bool cancel = true;
};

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
    // The base <test> element with the test's own parameters appended,
    // built as a tree: the catalogue adds it to the device as it is.
    std::string GetXmlString() const final { return GetXmlElement().GetXmlString(); }
    XmlObject GetXmlElement() const final;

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

    // A parameter element for the test's XML: name, caption, description,
    // min, max, type and defaultValue, in this order; texts as given.
    static XmlObject ParameterElement(const std::string& name, const std::string& caption,
                                      const std::string& description, const char* type, const std::string& defaultValue,
                                      const char* min = "", const char* max = "");
    // The "timeout" parameter with its default.
    static XmlObject TimeoutParameter(const char* defaultValue);

protected:
    // The flags of every firmware test: needs the controller, complete and
    // field test; an operator test is interactive and single-threaded too.
    void SetFirmwareFlags(bool operatorTest);

    // A count parameter of the run command: its leading decimal number when
    // its first character is a digit (capped at 1000000), else `fallback`.
    static int CountParameter(const XmlObject& command, const char* name, int fallback);

    // The parameter elements a test takes beyond the base ones; none here.
    virtual std::vector<XmlObject> OwnParameters() const;

    // Clears both buffers, makes the link on the test's serial port, opens
    // it, sets diagnostics mode and runs the exchange. Every JvrError raised
    // on the way drains the line first, so that a late answer does not reach
    // the next run.
    bool RunOnLink(const std::function<bool(KpdFwOsi& link)>& exchange);
    // The same with a second link on `second` beside the test's own: both
    // are opened (own first), both set to diagnostics mode, and an error
    // drains both lines.
    bool RunOnLinks(SerialDevice& second, const std::function<bool(KpdFwOsi& link, KpdFwOsi& partner)>& exchange);
    // Either: the partner's link is null without a second device.
    bool RunOnLinks(SerialDevice* second, const std::function<bool(KpdFwOsi& link, KpdFwOsi* partner)>& exchange);
    // Reads and discards what waits on the line, then clears both buffers.
    void DrainLine(KpdFwOsi& link);
    // Sends the packet, up to 10 transmissions while no answer comes; raises
    // "No valid ACK received" unless a valid ACK came.
    // With a partner, every transmission goes to the partner's line too and
    // each read of the own line is followed by one of the partner's; only
    // the own line's answers count.
    void SendPacket(KpdFwOsi& link, const void* bytes, unsigned int size, const ExchangeRules& rules,
                    PartnerLine* partner = nullptr);
    // Polls once a second for the test-done packet, carrying the poll count
    // on; false when the test was canceled (and the rules honour a cancel).
    bool PollTestDone(KpdFwOsi& link, const ExchangeRules& rules, int timeout, int& polls,
                      PartnerLine* partner = nullptr);
    // Raises "Timeout" when the polls ran out and "Did not recieve valid
    // response" for anything but a valid test-done packet.
    void CheckTestDone(const ExchangeRules& rules, int timeout, int polls);
    // SendPacket, PollTestDone and CheckTestDone; false when canceled.
    bool SendAndWait(KpdFwOsi& link, const void* bytes, unsigned int size, const ExchangeRules& rules, int timeout);
    // The do-test packet for the test id built, the line drained, then
    // SendAndWait; false when canceled.
    bool DoTestExchange(KpdFwOsi& link, unsigned short testId, const ExchangeRules& rules, int timeout);
    // The do-test packet for the test id built and the line drained; the
    // operator is shown the prompt with one button, "Ok", and only after the
    // answer goes the packet out (SendAndWait); false when canceled.
    bool PromptedExchange(KpdFwOsi& link, unsigned short testId, const std::string& prompt, const ExchangeRules& rules,
                          int timeout);
    // The run of a test that the operator judges: the prompted exchange for
    // the test id, the firmware's explanation of a nonzero error count, then
    // the question with the buttons "Yes" and "No"; "No" raises `failure`
    // (translated). True when passed, false when canceled.
    bool OperatorJudgedRun(const XmlObject& command, unsigned short testId, const std::string& prompt,
                           const char* question, const char* failure);
    // The returned text of the test-done packet: the data bytes up to the
    // first zero byte, at most `limit` characters.
    std::string ReturnedText(unsigned short limit) const;

    do_test_packet packet{};
    unsigned char sendBuffer[bufferSize] = {};
    unsigned char receiveBuffer[bufferSize] = {};
    unsigned int byteCount = 0;
};
