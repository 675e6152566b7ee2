// The revision test's run.
#include "tc/storage/KpdVerFwRevTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"
#include "xml/xmldef.h"

// Asks the firmware for one revision and compares the returned text with the revision in the
// command. One class serves a set of firmware tests: the constructor fixes the test id, DoRun
// sends it, and SuccessCode maps the same id to the return code that counts as success. The id is
// therefore object state that has to survive copying and streaming.
static ClassRegistrar<KpdVerFwRevTest> KpdVerFwRevTestClassRegistrar;

namespace {

const int defaultTimeout = 10;
const size_t longestRevision = 4;

struct SuccessRow {
    unsigned short testId;
    unsigned short code;
};
// The backplane revisions (100, 101) answer like their neighbours.
const SuccessRow successRows[] = {{2, 0xF0},   {7, 0xF1},   {45, 0xFC},  {77, 0xFC},  {79, 0xFC},
                                  {80, 0xFC},  {98, 0xFC},  {99, 0xFC},  {100, 0xFC}, {101, 0xFC},
                                  {102, 0xFC}, {103, 0xFC}, {104, 0xFC}, {105, 0xFC}};

}  // namespace

// Linear search by id: 2 gives 0xF0, 7 gives 0xF1 and 45 gives 0xFC. A new revision test needs a
// row here as well as its id in the constructor call.
unsigned short KpdVerFwRevTest::SuccessCode(unsigned short id) {
    for (const SuccessRow& row : successRows)
        if (row.testId == id)
            return row.code;
    return 0;
}

KpdVerFwRevTest::KpdVerFwRevTest() = default;

KpdVerFwRevTest::KpdVerFwRevTest(Device* device, unsigned short id, const std::string& name, const std::string& caption,
                                 const std::string& description)
    : KpdBaseTest(name, device), testId(id) {
    SetCaption(caption);
    SetDescription(description);
    dbgprintf("testid=%d settestvalue=%d\n", id, id);
    SetFirmwareFlags(false);
}

// The copy is written out by hand, so a new field has to be added here and in ReadAndWrite, or
// copies and restored objects keep its default.
KpdVerFwRevTest::KpdVerFwRevTest(const KpdVerFwRevTest& other) : KpdBaseTest(other), testId(other.testId) {}

KpdVerFwRevTest::~KpdVerFwRevTest() = default;

void KpdVerFwRevTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    Test::ReadAndWrite(stream, dir, 0);
    // The id follows the base data in both directions; moving it would make streams written
    // earlier unreadable.
    StreamField(stream, dir, testId);
}

Persistent* KpdVerFwRevTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdVerFwRevTest::OwnParameters() const {
    return {TimeoutParameter("10"),
            ParameterElement(kpdxml::fwRev, Translate("Firmware revision"),
                             Translate("Specify the firmware revision for comparision"), "dword", "0000")};
}

bool KpdVerFwRevTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    std::string expected = command.GetAttributeValue(kpdxml::fwRev, "");
    // One to four characters are accepted; a missing attribute reads as empty and is refused
    // before any exchange.
    if (expected.empty() || expected.size() > longestRevision)
        throw JvrError("Ivalid argument", "");
    ExchangeRules rules;
    rules.timeoutPast = true;
    return RunOnLink([&](KpdFwOsi& link) {
        // A failed exchange becomes the test's result, and the receive buffer is not evaluated.
        if (!DoTestExchange(link, testId, rules, timeout))
            return false;
        unsigned short code = GetReturnCode(receiveBuffer);
        if (code != SuccessCode(testId)) {
            dbgprintf("Calling ProcessKpdErrorCode()");
            ProcessKpdErrorCode(code);
        }
        std::string revision = ReturnedText(16);
        dbgprintf("FW Rev : %s\n", revision.c_str());
        // The texts have to be identical: "1.0" does not match "1.00".
        if (revision != expected)
            throw JvrError("Expected value did not match actual value read from the UUT",
                           "Expected=" + expected + " " + "Actual=" + revision);
        return true;
    });
}
