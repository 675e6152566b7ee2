// The data-display test's run.
#include "tc/storage/KpdDataDisplayTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <vector>

// Runs a firmware test that returns a data block and shows the block to the operator as
// hexadecimal text. The constructor looks up the return code that means delivery for the test id,
// and DoRun compares the firmware's answer with it before touching the data. Any other code ends
// the run with that code's explanation. The data length is checked both on construction and on
// reading from a stream, because it sizes the read into the fixed receive buffer.
static ClassRegistrar<KpdDataDisplayTest> KpdDataDisplayTestClassRegistrar;

namespace {

// Keep equal to the "120" that OwnParameters offers; this one applies when the command's time-out
// does not start with a digit.
const int defaultTimeout = 120;

struct DeliveredRow {
    unsigned short testId;
    unsigned short code;
};
const DeliveredRow deliveredRows[] = {{13, 0xF4}, {32, 0xF4}, {34, 0xF4}, {36, 0xF4}, {38, 0xF4},
                                      {46, 0xF4}, {81, 0xF4}, {83, 0xF4}, {85, 0xF4}, {87, 0xF4},
                                      {90, 0xF4}, {71, 0xF5}, {68, 0xF6}};

void CheckDataLength(unsigned short length) {
    if (length > KpdDataDisplayTest::longestData)
        throw JvrError("Invalid data length", std::to_string(length));
}

}  // namespace

unsigned short KpdDataDisplayTest::DeliveredCode(unsigned short id) {
    for (const DeliveredRow& row : deliveredRows)
        if (row.testId == id)
            return row.code;
    // An id without a row expects return code 0; id 71, for example, has one and gives 0xF5.
    return 0;
}

KpdDataDisplayTest::KpdDataDisplayTest() = default;

KpdDataDisplayTest::KpdDataDisplayTest(Device* device, unsigned short id, unsigned short length,
                                       const std::string& name, const std::string& caption,
                                       const std::string& description)
    : KpdBaseTest(name, device), testId(id), expectedReturnCode(DeliveredCode(id)), dataLength(length) {
    CheckDataLength(length);
    SetCaption(Translate(caption));
    SetDescription(Translate(description));
    SetFirmwareFlags(true);
}

KpdDataDisplayTest::KpdDataDisplayTest(const KpdDataDisplayTest& other)
    : KpdBaseTest(other),
      testId(other.testId),
      expectedReturnCode(other.expectedReturnCode),
      dataLength(other.dataLength) {}

KpdDataDisplayTest::~KpdDataDisplayTest() = default;

void KpdDataDisplayTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    // Calls Test directly, so the base's byte count and packet are not in this class's stream; the
    // exchange builds the packet anew.
    Test::ReadAndWrite(stream, dir, 0);
    StreamField(stream, dir, testId);
    StreamField(stream, dir, expectedReturnCode);
    // Read into a local first, so that a refused length never reaches dataLength.
    unsigned short length = dataLength;
    StreamField(stream, dir, length);
    CheckDataLength(length);
    dataLength = length;
}

Persistent* KpdDataDisplayTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdDataDisplayTest::OwnParameters() const { return {TimeoutParameter("120")}; }

bool KpdDataDisplayTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    // The extra byte keeps the vector from being empty when dataLength is 0.
    std::vector<unsigned char> data(static_cast<size_t>(dataLength) + 1, 0);
    ExchangeRules rules;
    // A block of 256 bytes asks for 290; the longest, 990, asks for exactly the buffer's 1024.
    rules.testDoneSize = dataLength + testDoneSize;
    return RunOnLink([&](KpdFwOsi& link) {
        if (!DoTestExchange(link, testId, rules, timeout))
            return false;
        unsigned short code = GetReturnCode(receiveBuffer);
        dbgprintf("Return Code is %d\n", code);
        if (code != expectedReturnCode) {
            dbgprintf("Calling ProcessKpdErrorCode()");
            // Does not return, so the data below is handled only after the expected code.
            ProcessKpdErrorCode(code);
        }
        dbgprintf("Processing return data for display\n");
        GetReturnData(receiveBuffer, data.data(), dataLength);
        std::string text;
        // Bytes 0x0A and 0xFF become "0A FF ", with a space after the last one too.
        for (unsigned short i = 0; i < dataLength; ++i)
            text += strprintf("%02X ", data[i]);
        PromptUser(text, Translate("Ok"), "", "", "");
        return true;
    });
}
