// The generic firmware test's run and its operator prompts.
#include "tc/storage/KpdNonDataTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"
#include "xml/xmldef.h"

#include <cstring>

// Sends one numbered firmware test over the controller link and turns the reply's error count into
// a pass or a failure. The id given at construction, or streamed in by ReadAndWrite, selects both
// the packet and the extra operator steps in DoRun. Prompts that tell the operator what to do or
// watch come before the exchange; the question about what was seen and the power-down wait come
// after it, all inside the callback given to RunOnLink.
static ClassRegistrar<KpdNonDataTest> KpdNonDataTestClassRegistrar;

namespace {

// Used when the command carries no timeout; OwnParameters offers the same 120 as text, so change
// the two together.
const int defaultTimeout = 120;
const char* const defaultUidPrompt = "Please press the UID button";
const int powerDownSeconds = 40;

}  // namespace

KpdNonDataTest::KpdNonDataTest() = default;

KpdNonDataTest::KpdNonDataTest(Device* device, unsigned short id, const std::string& name, const std::string& caption,
                               const std::string& description)
    : KpdBaseTest(name, device), testId(id) {
    SetCaption(Translate(caption));
    SetDescription(Translate(description));
    SetFirmwareFlags(false);
}

KpdNonDataTest::KpdNonDataTest(const KpdNonDataTest& other) : KpdBaseTest(other), testId(other.testId) {}

KpdNonDataTest::~KpdNonDataTest() = default;

// The id follows the Test fields in both directions, so this order is the stored layout. A
// default-constructed object holds 0xFFFF until a read fills in the id.
void KpdNonDataTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    Test::ReadAndWrite(stream, dir, 0);
    StreamField(stream, dir, testId);
}

Persistent* KpdNonDataTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdNonDataTest::OwnParameters() const {
    std::vector<XmlObject> parameters{TimeoutParameter("120")};
    if (testId == uidId)
        parameters.push_back(
            ParameterElement(kpdxml::uidtestprompt, "UID test prompt",
                             Translate("Please enter the prompt that will be displayed to the operator"), "dword",
                             defaultUidPrompt));
    return parameters;
}

bool KpdNonDataTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    ExchangeRules rules;
    rules.progress = true;
    return RunOnLink([&](KpdFwOsi& link) {
        CreateDoTestPacket(packet, testId);
        DrainLine(link);
        dbgprintf("struct struct_header packet size %d\n", static_cast<int>(sizeof(struct_header)));
        dbgprintf("struct data_header packet size %d\n", static_cast<int>(sizeof(data_header)));
        dbgprintf("do_test_packet size is %d\n", static_cast<int>(sizeof(do_test_packet)));
        if (testId == lcdPanelId)
            PromptUser(Translate("Please look at the LCD display and press the button accordingly"), Translate("Ok"),
                       "", "", "");
        if (testId == uidId)
            PromptUser(Translate(command.GetAttributeValue(kpdxml::uidtestprompt, defaultUidPrompt)), Translate("Ok"),
                       "", "", "");
        if (!SendAndWait(link, &packet, sizeof packet, rules, timeout))
            return false;
        // The error count alone decides whether the test failed; the return code is consulted only
        // once that count is nonzero.
        if (GetNoOffErrors(receiveBuffer) != 0)
            ProcessKpdErrorCode(GetReturnCode(receiveBuffer));
        // Answer 1 is the second button, No. The question has to follow the exchange, since it
        // asks about a light that has already gone off.
        if (testId == uidId &&
            PromptUser(Translate("Did you see the UID light get turned on for few seconds and then go off?"),
                       Translate("Yes"), Translate("No"), "", "") == 1)
            throw JvrError("No UID light was seen by the user", "");
        if (testId == powerDownId) {
            // Counting from 1 lets the progress end at 40 of 40, after the last sleep.
            for (int second = 1; second <= powerDownSeconds; ++second) {
                SleepMS(1000);
                SetProgress(static_cast<unsigned>(second), powerDownSeconds);
            }
        }
        return true;
    });
}
