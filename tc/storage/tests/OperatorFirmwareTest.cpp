// The firmware tests the operator judges (power supplies, fan speeds, LED
// groups) and the battery test, run through runTest against the simulated
// controller: when the packet leaves, how the firmware's error count, the
// LED mode and the operator's answer decide, what a cancel skips, and the
// texts under another language.
#include "tc/storage/tests/FirmwareRun.h"

#include "tc/storage/KpdLEDTest.h"
#include "xml/Persistent.h"
#include "testsupport/ScratchDir.h"
#include "xml/Translator.h"

#include <gtest/gtest.h>

#include <memory>

using storagetest::Answer;
using storagetest::FirmwareRun;
using storagetest::Outcome;
using storagetest::RoundTrip;

namespace {

const unsigned short powerSupplyId = 96;
const unsigned short fanSpeedId = 95;
const unsigned short lcdLedId = 23;
const unsigned short batteryId = 21;
const char* const code223 =
    "The firmware is not able to allocate memory needed for Fiber Manager initialization. (2 Gbit)";

std::string Reply(int answer) { return "<PromptResponse value=\"" + std::to_string(answer) + "\"/>"; }

// The callback of the engine that also notes, at every prompt, how many
// packets the controller had taken by then.
class PacketsAtPrompts {
public:
    explicit PacketsAtPrompts(FirmwareRun& run) {
        current = &run;
        counts.clear();
        run.component.SetCallback(&Callback);
    }
    ~PacketsAtPrompts() { current = nullptr; }
    PacketsAtPrompts(const PacketsAtPrompts&) = delete;
    PacketsAtPrompts& operator=(const PacketsAtPrompts&) = delete;

    static inline std::vector<size_t> counts;

private:
    static char* Callback(const char* message) {
        if (current && XmlObject(std::string(message)).CompareTag(xmldef::diagPrompt) == 0)
            counts.push_back(current->port.simulator.TestIds().size());
        return CallbackRecorder::Callback(message);
    }
    static inline FirmwareRun* current = nullptr;
};

// The language of the translator for the life of the object, with a
// catalog of the component in that language written to a scratch folder.
class CatalogLanguage {
public:
    CatalogLanguage(const char* code, const std::vector<std::pair<std::string, std::string>>& entries) {
        std::string text = "<catalog>";
        for (const auto& entry : entries)
            text += "<entry><key>" + entry.first + "</key><value>" + entry.second + "</value></entry>";
        dir.Write(std::string("checkbay.") + code + ".xml", text + "</catalog>");
        TranslatorInitialize(code);
        TranslatorAddCatalog(dir.File("checkbay"));
    }
    ~CatalogLanguage() { TranslatorInitialize("en"); }
    CatalogLanguage(const CatalogLanguage&) = delete;
    CatalogLanguage& operator=(const CatalogLanguage&) = delete;

private:
    ScratchDir dir;
};

TEST(PowerSupplyTest, PacketLeavesOnlyAfterTheFirstPrompt) {
    FirmwareRun run;
    PacketsAtPrompts watch(run);
    Outcome outcome = run.Run("KpdTestPowerSupplies");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
    EXPECT_EQ(PacketsAtPrompts::counts, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(run.port.simulator.TestIds(), std::vector<unsigned short>{powerSupplyId});
    EXPECT_EQ(FirmwareRun::Prompts(),
              (std::vector<std::string>{"Please verify that each power supply LED goes OFF and ON.",
                                        "Did each power supply LED shutdown once?"}));
    EXPECT_TRUE(FirmwareRun::Progress().size() == 2u) << "begin and pass, nothing from the polls";
}

// The error count, the operator's answer and a cancel, for the power-supply
// and the fan-speed test alike.
TEST(OperatorJudgedTests, ErrorCountAnswerAndCancelDecide) {
    struct Class {
        const char* test;
        unsigned short id;
        const char* question;
        const char* failure;
    } classes[] = {
        {"KpdTestPowerSupplies", powerSupplyId, "Did each power supply LED shutdown once?",
         "Failed to verify that all power supply can be shut off by the PFI board."},
        {"KpdFRUFanSpeeds", fanSpeedId,
         "Did the fans on the power supply and fan control module FRU's changed to their maximum and then set back "
         "to default speed?.",
         "Failed to verify that the fans on the power supply and fan control module FRU's are able to function at "
         "their maximum speed."},
    };
    struct Case {
        const char* what;
        unsigned char errors;
        int answer;
        bool cancel;
        const char* status;
        bool failure;  // the class's failure caption
        bool asked;    // the question came
    } cases[] = {
        {"yes", 0, 0, false, "passed", false, true},
        {"no", 0, 1, false, "failed", true, true},
        {"an answer no button offers", 0, 2, false, "passed", false, true},
        {"firmware error, no asked for nothing", 1, 1, false, "failed", false, false},
        {"cancel while polling", 0, 1, true, "canceled", false, false},
    };
    for (const Class& k : classes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.test) + ": " + c.what);
            FirmwareRun run;
            CallbackRecorder::SetPromptReply(Reply(c.answer));
            kpdsim::Answer answer = Answer(k.id, c.cancel ? -1 : 0);
            answer.errorCount = c.errors;
            answer.returnCode = 223;
            run.port.simulator.SetAnswer(k.id, answer);
            if (c.cancel)
                run.CancelAtSecondPause(2);
            Outcome outcome = run.Run(k.test, "timeout='5'");
            EXPECT_EQ(outcome.status, c.status);
            // (A translation turns apostrophes into backquotes.)
            EXPECT_EQ(outcome.caption, c.failure ? Translate(k.failure) : c.errors ? code223 : "");
            EXPECT_EQ(outcome.details, "");
            std::vector<std::string> prompts = FirmwareRun::Prompts();
            ASSERT_EQ(prompts.size(), c.asked ? 2u : 1u);
            if (c.asked) {
                EXPECT_EQ(prompts[1], Translate(k.question));
            }
            EXPECT_EQ(run.BytesLeft(), 0u);
        }
    }
}

TEST(FanSpeedTest, FirstPromptStaysEnglishUnderAnotherLanguage) {
    CatalogLanguage french(
        "fr", {{"Ok", "Valider"},
               {"Yes", "Oui"},
               {"No", "Non"},
               {"Please verify that the fans on the power supply and fan control module FRU's are able to function at "
                "their maximum speed.",
                "Verifiez les ventilateurs."},
               {"Did the fans on the power supply and fan control module FRU's changed to their maximum and then set "
                "back to default speed?.",
                "Les ventilateurs ont-ils change de vitesse ?"},
               {"Failed to verify that the fans on the power supply and fan control module FRU's are able to function "
                "at their maximum speed.",
                "Ventilateurs non verifies."}});
    FirmwareRun run;
    CallbackRecorder::SetPromptReply(Reply(1));
    Outcome outcome = run.Run("KpdFRUFanSpeeds");
    EXPECT_EQ(outcome.caption, "Ventilateurs non verifies.");
    std::vector<XmlObject> prompts = CallbackRecorder::Messages(xmldef::diagPrompt);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].GetContent(),
              "Please verify that the fans on the power supply and fan control module FRU's are able to function at "
              "their maximum speed.  You can verify this action either by listening to the fan speed pitch/volume "
              "or by placing a hand in front of the blower.");
    EXPECT_EQ(prompts[1].GetContent(), "Les ventilateurs ont-ils change de vitesse ?");
    std::vector<std::string> buttons;
    for (const XmlObject& prompt : prompts)
        for (const XmlObject* option : prompt.FindObjects(xmldef::option))
            buttons.push_back(option->GetAttributeValue(xmldef::caption, ""));
    EXPECT_EQ(buttons, (std::vector<std::string>{"Valider", "Oui", "Non"}));
}

TEST(PowerSupplyTest, FailureCaptionIsTranslated) {
    CatalogLanguage german("de", {{"Failed to verify that all power supply can be shut off by the PFI board.",
                                   "Netzteile nicht geprueft."},
                                  {"Please verify that each power supply LED goes OFF and ON.", "Bitte pruefen."}});
    FirmwareRun run;
    CallbackRecorder::SetPromptReply(Reply(1));
    EXPECT_EQ(run.Run("KpdTestPowerSupplies").caption, "Netzteile nicht geprueft.");
    EXPECT_EQ(FirmwareRun::Prompts().front(), "Bitte pruefen.");
}

// The LED test: the operator's answer against the mode the firmware
// reports in the first data byte.
TEST(LEDTest, AnswerAgainstTheReportedMode) {
    const char* expectedBlink = "LED was expected to blink but instead it turn On solid.";
    const char* expectedSolid = "LED was expected to turn On solid but instead it blinked.";
    const char* solidUnchanged = "LED was expected to turn On solid but instead the LED state did not change.";
    const char* blinkUnchanged = "LED was expected to blink but instead the LED state did not change.";
    // clang-format off
    struct Case {
        int answer;
        unsigned char mode;
        const char* failure;  // empty: passes
    } cases[] = {
        {0, 0, ""},           {0, 1, expectedBlink}, {0, 2, ""},
        {1, 0, expectedSolid}, {1, 1, ""},            {1, 2, ""},
        {2, 0, solidUnchanged}, {2, 1, blinkUnchanged}, {2, 2, ""},
        {3, 0, ""},           {3, 1, ""},            {3, 2, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("answer " + std::to_string(c.answer) + ", mode " + std::to_string(c.mode));
        FirmwareRun run;
        CallbackRecorder::SetPromptReply(Reply(c.answer));
        kpdsim::Answer answer = Answer(lcdLedId);
        answer.data[0] = c.mode;
        answer.errorCount = 1;  // the error count plays no part
        run.port.simulator.SetAnswer(lcdLedId, answer);
        Outcome outcome = run.Run("KpdLCDLEDTest");
        EXPECT_EQ(outcome.status, *c.failure ? "failed" : "passed");
        EXPECT_EQ(outcome.caption, c.failure);
        EXPECT_EQ(outcome.details, "");
    }
}

TEST(LEDTest, PromptsQuestionAndButtons) {
    FirmwareRun run;
    PacketsAtPrompts watch(run);
    EXPECT_EQ(run.Run("KpdLCDLEDTest").status, "passed");
    EXPECT_EQ(PacketsAtPrompts::counts, (std::vector<size_t>{0, 1}));
    std::vector<XmlObject> prompts = CallbackRecorder::Messages(xmldef::diagPrompt);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].GetContent(),
              "Please verify that all LCD LEDs either turn ON, blink or no activity is detected.");
    EXPECT_EQ(prompts[1].GetContent(), "Did all LCD LEDs either turn ON, blink or no activity was detected.?.");
    std::vector<std::string> buttons;
    for (const XmlObject* option : prompts[1].FindObjects(xmldef::option))
        buttons.push_back(option->GetAttributeValue(xmldef::caption, ""));
    EXPECT_EQ(buttons, (std::vector<std::string>{"Solid", "Blink", "No Activity"}));
}

TEST(LEDTest, NonzeroReturnCodeIsExplainedBeforeTheQuestion) {
    struct Case {
        unsigned char errors;
        unsigned short code;
        const char* caption;
    } cases[] = {{0, 223, code223}, {1, 223, code223}, {0, 0x0999, "Unknown return code"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FirmwareRun run;
        kpdsim::Answer answer = Answer(lcdLedId);
        answer.errorCount = c.errors;
        answer.returnCode = c.code;
        run.port.simulator.SetAnswer(lcdLedId, answer);
        Outcome outcome = run.Run("KpdLCDLEDTest");
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(FirmwareRun::Prompts().size(), 1u) << "no question";
        EXPECT_EQ(run.BytesLeft(), 0u);
    }
}

TEST(LEDTest, EveryGroupSendsItsOwnId) {
    struct Case {
        const char* test;
        unsigned short id;
    } cases[] = {{"KpdCorvikLEDTest", 15},      {"KpdGlobalServLEDTest", 22}, {"KpdLCDLEDTest", 23},
                 {"KpdHDriveLEDTest", 25},      {"KpdFibreLEDTest", 24},      {"KpdFrontBezelLEDTest", 93},
                 {"KpdBackPanelFRULEDTest", 94}};
    FirmwareRun run;
    std::vector<unsigned short> sent;
    for (const Case& c : cases) {
        EXPECT_EQ(run.Run(c.test).status, "passed") << c.test;
        sent.push_back(c.id);
    }
    EXPECT_EQ(run.port.simulator.TestIds(), sent);
}

// A test made by the default constructor asks for firmware test 0xFFFF; a
// stream and a copy keep an LED test's id and texts, and the streamed one
// runs its own id on a port.
TEST(LEDTest, DefaultIdStreamsAndCopies) {
    FirmwareRun run;
    KpdLEDTest made;
    EXPECT_EQ(made.GetTestId(), 0xFFFF);
    auto loadedDefault = RoundTrip<KpdLEDTest>(made, run.WorkFile("default.bin"));
    ASSERT_NE(loadedDefault, nullptr);
    EXPECT_EQ(loadedDefault->GetTestId(), 0xFFFF);
    EXPECT_EQ(loadedDefault->GetPrompt(), "");

    LinuxSerialDevice port(std::string("commPort0"));
    KpdLEDTest fibre(&port, 24, "KpdFibreLEDTest", "Test Fibre LEDs", "Fibre", "Watch the fibre LEDs.",
                     "How did they look?");
    std::unique_ptr<KpdLEDTest> copy(static_cast<KpdLEDTest*>(fibre.CreateCopy()));
    EXPECT_EQ(copy->GetTestId(), 24);
    EXPECT_EQ(copy->GetQuestion(), "How did they look?");
    auto loaded = RoundTrip<KpdLEDTest>(fibre, run.WorkFile("fibre.bin"));
    ASSERT_NE(loaded, nullptr);
    std::unique_ptr<Device> device(loaded->GetDevice());
    auto* serial = dynamic_cast<LinuxSerialDevice*>(device.get());
    ASSERT_NE(serial, nullptr);
    serial->SetDevName("/dev/ttyS0");
    EXPECT_EQ(loaded->GetTestId(), 24);
    EXPECT_EQ(loaded->GetPrompt(), "Watch the fibre LEDs.");
    EXPECT_EQ(loaded->GetQuestion(), "How did they look?");
    XmlObject result = loaded->RunForResult(XmlObject("<runTest test='KpdFibreLEDTest' retries='0'/>"));
    EXPECT_EQ(result.GetAttributeValue(xmldef::currentState, ""), "passed") << result.GetXmlString();
    EXPECT_EQ(run.port.simulator.TestIds(), std::vector<unsigned short>{24});
    EXPECT_EQ(FirmwareRun::Prompts(), (std::vector<std::string>{"Watch the fibre LEDs.", "How did they look?"}));
}

TEST(BatteryTest, ErrorCountAndReturnCodeDecide) {
    struct Case {
        unsigned char errors;
        unsigned short code;
        const char* caption;  // empty: passes
    } cases[] = {
        {0, 0, "Battery has no charge"},
        {0, 101, "Battery has no charge"},
        {0, 223, "Battery has no charge"},
        {1, 0, ""},
        {1, 100, ""},
        {255, 100, ""},
        {1, 101,
         "This indicates a difference between the actual and expected data. Depending upon the test, the data "
         "buffers may be in shared RAM, Traxa SDRAM or both."},
        {1, 223, code223},
        {1, 0x0999, "Unknown return code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.errors) + "/" + std::to_string(c.code));
        FirmwareRun run;
        kpdsim::Answer answer = Answer(batteryId);
        answer.errorCount = c.errors;
        answer.returnCode = c.code;
        run.port.simulator.SetAnswer(batteryId, answer);
        Outcome outcome = run.Run("KpdBaseTest");
        std::string caption = c.caption;
        EXPECT_EQ(outcome.status, caption.empty() ? "passed" : "failed");
        EXPECT_EQ(outcome.caption, caption);
        EXPECT_EQ(outcome.details, "");
        EXPECT_EQ(run.port.simulator.TestIds(), std::vector<unsigned short>{batteryId});
        EXPECT_EQ(run.BytesLeft(), 0u);
    }
}

TEST(BatteryTest, ControllerDefaultIsACharge) {
    FirmwareRun run;
    Outcome outcome = run.Run("KpdBaseTest");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
    EXPECT_TRUE(FirmwareRun::Prompts().empty());
}

TEST(BatteryTest, CancelWhilePollingEndsWithoutAnError) {
    FirmwareRun run;
    run.port.simulator.SetAnswer(batteryId, Answer(batteryId, -1));
    run.CancelAtSecondPause(3);
    Outcome outcome = run.Run("KpdBaseTest", "timeout='9'");
    EXPECT_EQ(outcome.status, "canceled");
    EXPECT_EQ(run.PausesOf(1000), 3u);
}

}  // namespace
