// The serial-number tests' runs and the serial-number packet.
#include "tc/storage/KpdSerialNumberTests.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "platform/jvrcommon/base/StringParseUtility.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"
#include "xml/xmldef.h"

#include <cstring>

// Writes and reads the chassis serial number through the firmware, with operator entry and a byte
// comparison around the exchanges. The write run validates the entry completely before it opens
// the link, sends a packet of its own layout, then requests the number again and compares it with
// what was sent. The read run makes only the second request and either shows the result or
// compares it with an entry taken beforehand. Both share the length check, the reply decoding and
// the comparison, which work on zero-padded buffers.
static ClassRegistrar<KpdWriteSNTest> KpdWriteSNTestClassRegistrar;
static ClassRegistrar<KpdReadSNTest> KpdReadSNTestClassRegistrar;

namespace {

const unsigned short writeSerialId = 5;
const unsigned short readSerialId = 89;
const unsigned short serialValid = 0xF2;
const unsigned short serialBogus = 0xFB;
const int defaultTimeout = 120;
const int defaultDigits = 10;
const size_t shortestSerial = 10;
const size_t longestSerial = 12;
// One configuration code is four characters long, so a shorter parameter cannot hold even one.
const size_t shortestConfigCode = 4;
const unsigned int serialReplySize = 46;
// The returned serial number is shown with at most this many characters:
// the data bytes carry no terminator of their own.
const unsigned short returnedSerialLimit = 16;
const char* const serialPrompt = "Please Enter Chassis Serial Number";

// Both runs wait with these rules, so the write's answer, the read-back and the plain read share
// one test-done size.
ExchangeRules SerialRules() {
    ExchangeRules rules;
    rules.testDoneSize = serialReplySize;
    return rules;
}

// The entered number; Test::PromptUserText asks for it.
std::string AskSerialNumber(Test& test) {
    std::vector<std::string> none;
    return test.PromptUserText(serialPrompt, none, "text", "500", "200");
}

// Both limits are inclusive: 10, 11 and 12 characters pass. The callers copy the number into
// 13-byte buffers straight afterwards and rely on this check to keep the copy in bounds.
void CheckSerialLength(const std::string& serial) {
    if (serial.size() < shortestSerial || serial.size() > longestSerial)
        throw JvrError(Translate("Invalid serial number was entered"), serial);
}

// The written number against the returned bytes over at most 12 characters,
// stopping where both hold a zero byte.
bool SameSerial(const unsigned char* written, const unsigned char* returned) {
    // For a ten-character number, indexes 0 to 9 must match and index 10 must be zero on both
    // sides, which ends the comparison as equal. A returned number with an eleventh character
    // differs at index 10 and fails.
    for (size_t i = 0; i < longestSerial; ++i) {
        if (written[i] != returned[i])
            return false;
        if (written[i] == 0)
            return true;
    }
    // Reached only when twelve nonzero characters all matched; no terminator is needed at that
    // length.
    return true;
}

// The serial number of the read-back reply into `returned` (16 bytes) and
// its text; another return code than the two of a serial number is the
// firmware's error.
std::string TakeSerialReply(const unsigned char* reply, unsigned char* returned) {
    // Both serial-number codes lead on to the data, so a number the firmware calls bogus is still
    // returned to the caller to be shown or compared.
    unsigned short code = KpdBaseTest::GetReturnCode(reply);
    if (code == serialBogus)
        dbgprintf("Bogus serial number returned\n");
    else if (code == serialValid)
        dbgprintf("Valid serial number returned\n");
    else
        KpdBaseTest::ProcessKpdErrorCode(code);
    KpdBaseTest::GetReturnData(reply, returned, 16);
    const char* text = reinterpret_cast<const char*>(returned);
    // strnlen stops at the first zero byte or after 16 characters, so a reply that fills the
    // buffer is not read past its end.
    return std::string(text, strnlen(text, returnedSerialLimit));
}

}  // namespace

// ---- write ----

KpdWriteSNTest::KpdWriteSNTest() = default;

KpdWriteSNTest::KpdWriteSNTest(Device* device) : KpdBaseTest(kpdxml::KpdWriteSNTest, device) {
    SetCaption(Translate("Write chassis serial number"));
    SetDescription(
        Translate("Writes the serial number and updates the checksum of the back plane NVRAM and EMU NVRAM"));
    SetFirmwareFlags(true);
}

KpdWriteSNTest::KpdWriteSNTest(const KpdWriteSNTest& other) : KpdBaseTest(other) {}

KpdWriteSNTest::~KpdWriteSNTest() = default;

void KpdWriteSNTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdWriteSNTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdWriteSNTest::OwnParameters() const {
    return {TimeoutParameter("120"),
            ParameterElement(kpdxml::digits, "Digits", Translate("Specify number of digits"), "int", "10", "10", "12"),
            ParameterElement(kpdxml::configCode, "Cofig code", Translate("Specify Cofig Code"), "dword", "")};
}

void KpdWriteSNTest::CreateWriteSNPacket(serial_number_packet& packet, const unsigned char* serialNumber,
                                         unsigned short length) {
    // A plain test packet is built first and its header and data parts are borrowed, so this
    // packet differs from an ordinary request only in the length, the serial number and the
    // checksum.
    do_test_packet head{};
    CreateDoTestPacket(head, writeSerialId);
    packet.header = head.header;
    // The length counts the data header and the 12 serial bytes, but neither the leading header
    // nor the trailing CRC.
    packet.header.length = sizeof(data_header) + sizeof packet.serialNumber;
    packet.data = head.data;
    // Clearing first gives shorter numbers their zero padding; a length above 12 leaves the field
    // all zeros.
    std::memset(packet.serialNumber, 0, sizeof packet.serialNumber);
    if (length <= sizeof packet.serialNumber)
        std::memcpy(packet.serialNumber, serialNumber, length);
    // This must come last, since it covers the first 29 of the 31 bytes; a later change to a field
    // would leave the checksum stale.
    packet.crc = GetCRC(reinterpret_cast<const unsigned char*>(&packet), sizeof packet - 2);
}

// Each candidate starts five characters after the previous one. For "ABCD,EFGH" the size 9 gives 9
// / 5 + 1 = 2 candidates, at offsets 0 and 5, and the serial number "1234EFGH90" matches the
// second. The separator itself is not examined, and the comparison is case-sensitive.
bool KpdWriteSNTest::ConfigCodeMatches(const std::string& configCode, const std::string& serialNumber) {
    std::string part = serialNumber.size() > 4 ? serialNumber.substr(4, 4) : std::string();
    size_t candidates = configCode.size() / 5 + 1;
    for (size_t i = 0; i < candidates; ++i)
        if (configCode.substr(i * 5, 4) == part)
            return true;
    return false;
}

bool KpdWriteSNTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    int digits = CountParameter(command, kpdxml::digits, defaultDigits);
    std::string configCode = StringParseUtility::Trim(command.GetAttributeValue(kpdxml::configCode, ""));
    if (!configCode.empty() && configCode.size() < shortestConfigCode)
        throw JvrError(Translate("Invalid config code specified"), configCode);
    std::string serial = StringParseUtility::Trim(AskSerialNumber(*this));
    // The entry must have exactly the configured number of characters: with digits set to 12, a
    // ten-character number is refused although CheckSerialLength would accept it.
    if (serial.size() != static_cast<size_t>(digits))
        throw JvrError("Serial number length does not match with the specified digits parameter", "");
    CheckSerialLength(serial);
    // Zero-filled, so the bytes after a short number are the padding that both the packet and
    // SameSerial depend on.
    unsigned char written[longestSerial + 1] = {};
    std::memcpy(written, serial.data(), serial.size());
    // An empty configuration code skips the match altogether.
    if (!configCode.empty()) {
        if (!ConfigCodeMatches(configCode, serial))
            throw JvrError(Translate("Config code did not match serial number"),
                           "Serial no: " + serial + ", Config code:" + configCode);
        dbgprintf("Config code matched with the serial number\n");
        dbgprintf("Config code =%s, Serial Number =%s\n", configCode.c_str(), serial.c_str());
    }
    ExchangeRules rules = SerialRules();
    return RunOnLink([&](KpdFwOsi& link) {
        serial_number_packet snPacket{};
        // The full 12 bytes are passed whatever the number's real length, so the zero padding
        // travels with it.
        CreateWriteSNPacket(snPacket, written, longestSerial);
        DrainLine(link);
        dbgprintf("snPacket size is %d\n", static_cast<int>(sizeof snPacket));
        SendPacket(link, &snPacket, sizeof snPacket, rules);
        // One counter is handed to both waits without a reset, and CheckTestDone receives it after
        // the second.
        int polls = 0;
        if (!PollTestDone(link, rules, timeout, polls))
            return false;
        CreateDoTestPacket(packet, readSerialId);
        // The buffers still hold the write exchange; clearing them keeps its bytes from being
        // taken for the number read back.
        std::memset(sendBuffer, 0, sizeof sendBuffer);
        std::memset(receiveBuffer, 0, sizeof receiveBuffer);
        SendPacket(link, &packet, sizeof packet, rules);
        if (!PollTestDone(link, rules, timeout, polls))
            return false;
        CheckTestDone(rules, timeout, polls);
        unsigned char returned[16];
        std::string readBack = TakeSerialReply(receiveBuffer, returned);
        // The comparison uses the raw bytes; the text in readBack serves only the messages.
        if (!SameSerial(written, returned))
            throw JvrError(Translate("Mismatch in serial number"), "Original: " + serial + ", read back: " + readBack);
        dbgprintf("serial number written: %s\n", serial.c_str());
        dbgprintf("serial number read back: %s\n", readBack.c_str());
        return true;
    });
}

// ---- read ----

KpdReadSNTest::KpdReadSNTest() = default;

KpdReadSNTest::KpdReadSNTest(Device* device) : KpdBaseTest(kpdxml::KpdReadSNTest, device) {
    SetCaption(Translate("Read chassis serial number"));
    SetDescription(
        Translate("Reads the serial number, optionally it will verify the serial number against a specified value"));
    SetFirmwareFlags(true);
}

KpdReadSNTest::KpdReadSNTest(const KpdReadSNTest& other) : KpdBaseTest(other) {}

KpdReadSNTest::~KpdReadSNTest() = default;

void KpdReadSNTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdReadSNTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdReadSNTest::OwnParameters() const {
    return {TimeoutParameter("120"),
            ParameterElement(kpdxml::verSerialNumber, "Verify",
                             Translate("Specify if the serial number would be verified against an user entered value "),
                             "bool", "No")};
}

bool KpdReadSNTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    bool verify = command.GetAttributeValue(kpdxml::verSerialNumber, "0") == "1";
    std::string entered;
    unsigned char expected[longestSerial + 1] = {};
    // The operator is asked before the link is opened, and a number of the wrong length ends the
    // run without any exchange.
    if (verify) {
        entered = AskSerialNumber(*this);
        CheckSerialLength(entered);
        std::memcpy(expected, entered.data(), entered.size());
    }
    ExchangeRules rules = SerialRules();
    return RunOnLink([&](KpdFwOsi& link) {
        if (!DoTestExchange(link, readSerialId, rules, timeout))
            return false;
        unsigned char returned[16];
        std::string readBack = TakeSerialReply(receiveBuffer, returned);
        // Without verification the number is only shown, and the button pressed does not affect
        // the result.
        if (!verify)
            PromptUser(readBack, Translate("Ok"), "", "", "");
        else if (!SameSerial(expected, returned))
            throw JvrError(Translate("Mismatch in serial number"), "Expected: " + entered + ", read back: " + readBack);
        dbgprintf("serial number written: %s\n", entered.c_str());
        dbgprintf("serial number read back: %s\n", readBack.c_str());
        return true;
    });
}
