// The LED test's run and its decision between the operator's answer and the
// mode the firmware reports.
#include "tc/storage/KpdLEDTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

// Lets one class serve different LED checks, with the test id, prompt and question given to the
// constructor and carried along by streaming and copying. A run prompts the operator, sends the
// packet, checks the return code and then asks what the LED did. Disagreement looks up the reply
// and the reported mode in a table and returns the failure text, or null for a pass. Prompt and
// question are stored as given and translated when they are shown.
static ClassRegistrar<KpdLEDTest> KpdLEDTestClassRegistrar;

namespace {

const int defaultTimeout = 120;

// The values are the button positions in DoRun's PromptUser call, so buttons and enumerators must
// keep the same order.
enum Answer { Solid = 0, Blink = 1, NoActivity = 2 };
enum Mode { SolidMode = 0, BlinkMode = 1 };

// One row per answer: the failure for mode 0 and for mode 1 (null: pass).
// Any other mode, and any other answer, passes.
struct DecisionRow {
    int answer;
    const char* solidMode;
    const char* blinkMode;
};
const DecisionRow decisionRows[] = {
    {Solid, nullptr, "LED was expected to blink but instead it turn On solid."},
    {Blink, "LED was expected to turn On solid but instead it blinked.", nullptr},
    {NoActivity, "LED was expected to turn On solid but instead the LED state did not change.",
     "LED was expected to blink but instead the LED state did not change."},
};

}  // namespace

// Blink with mode 0 gives the "instead it blinked" text, and Blink with mode 1 gives null. A mode
// of 2 matches neither column, so the loop runs out and the result is null as well.
const char* KpdLEDTest::Disagreement(int answer, unsigned char mode) {
    for (const DecisionRow& row : decisionRows) {
        if (row.answer != answer)
            continue;
        if (mode == SolidMode)
            return row.solidMode;
        if (mode == BlinkMode)
            return row.blinkMode;
    }
    return nullptr;
}

KpdLEDTest::KpdLEDTest() = default;

KpdLEDTest::KpdLEDTest(Device* device, unsigned short id, const std::string& name, const std::string& caption,
                       const std::string& description, const std::string& operatorPrompt,
                       const std::string& operatorQuestion)
    : KpdBaseTest(name, device), testId(id), prompt(operatorPrompt), question(operatorQuestion) {
    SetCaption(Translate(caption));
    SetDescription(Translate(description));
    SetFirmwareFlags(true);
}

// Fields are listed by hand, so a new one has to be added here and in ReadAndWrite, or copies and
// stored tests lose it.
KpdLEDTest::KpdLEDTest(const KpdLEDTest& other)
    : KpdBaseTest(other),
      testId(other.testId),
      prompt(other.prompt),
      question(other.question),
      expectedReturnCode(other.expectedReturnCode) {}

KpdLEDTest::~KpdLEDTest() = default;

// Reading and writing go through the same calls, which makes their order the stored format; moving
// a line would misread existing data.
void KpdLEDTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    Test::ReadAndWrite(stream, dir, 0);
    StreamField(stream, dir, testId);
    StreamField(stream, dir, prompt);
    StreamField(stream, dir, question);
    StreamField(stream, dir, expectedReturnCode);
}

Persistent* KpdLEDTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdLEDTest::OwnParameters() const { return {TimeoutParameter("120")}; }

bool KpdLEDTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    ExchangeRules rules;
    return RunOnLink([&](KpdFwOsi& link) {
        if (!PromptedExchange(link, testId, Translate(prompt), rules, timeout))
            return false;
        unsigned short code = GetReturnCode(receiveBuffer);
        dbgprintf("Return Code is %d\n", code);
        // The verdict rests on the return code matching expectedReturnCode, not on the error count
        // that OperatorJudgedRun uses.
        if (code != expectedReturnCode)
            ProcessKpdErrorCode(code);
        // One zeroed byte more than is requested; the decision below uses the first byte, the
        // mode.
        unsigned char data[17] = {};
        GetReturnData(receiveBuffer, data, 16);
        int answer =
            PromptUser(Translate(question), Translate("Solid"), Translate("Blink"), Translate("No Activity"), "");
        // Null means that the operator and the firmware agree, or that the table has no verdict
        // for the pair; both pass.
        if (const char* failure = Disagreement(answer, data[0]))
            throw JvrError(Translate(failure), "");
        return true;
    });
}
