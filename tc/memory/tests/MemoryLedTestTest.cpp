// The memory LED tests on the cartridge machine: which identification offers
// them, and their dialogues with scripted answers, the direction drawn from
// an injected source, every register write checked against the bits the
// test may touch and the seven LED registers as they were after every run.
#include "tc/memory/tests/MemoryComponentRun.h"

#include "platform/jvrcommon/machine/MachineState.h"
#include "tc/memory/MemoryLedTests.h"
#include "platform/jvrcommon/qhx.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

using memorytest::ComponentRun;
using memorytest::Named;
using memorytest::Names;
using memorytest::Profile;
using memorytest::Window;

namespace {

// Scripted operator: each prompt takes the next answer (button number or
// text); the prompts' texts are kept.
std::deque<std::string> answers;
std::vector<std::string> prompts;
// When set, the prompt of that number (from 1) cancels the run; from then on
// every prompt goes unanswered, as the engine leaves the prompts of a
// canceled job, until a run that keeps asking is ended by "1".
size_t cancelAtPrompt = 0;
std::function<void()> cancelRun;

char* Operator(const char* text) {
    XmlObject event{std::string(text)};
    if (event.CompareTag(xmldef::diagPrompt) != 0)
        return stringdup("<ACK/>");
    prompts.push_back(event.GetContent());
    std::string answer;
    if (cancelAtPrompt != 0 && prompts.size() >= cancelAtPrompt) {
        if (prompts.size() == cancelAtPrompt)
            cancelRun();
        answer = prompts.size() > cancelAtPrompt + 20 ? "1" : "";
    } else if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    XmlObject reply;
    reply.SetTag("PromptResponse");
    reply.AddAttribute(xmldef::value, answer);
    return stringdup(reply.GetXmlString().c_str());
}

std::deque<long> draws;
long NextDraw() {
    long value = draws.empty() ? 0 : draws.front();
    if (!draws.empty())
        draws.pop_front();
    return value;
}
void NoPause(short) {}

// The seven LED registers of the controller.
struct LedRegisters {
    uint16_t cartridge[5];
    uint32_t dimm32;
    uint8_t dimm8;
    bool operator==(const LedRegisters& other) const {
        return std::equal(std::begin(cartridge), std::end(cartridge), std::begin(other.cartridge)) &&
               dimm32 == other.dimm32 && dimm8 == other.dimm8;
    }
};

LedRegisters ReadLeds() {
    LedRegisters leds{};
    for (int c = 0; c < 5; ++c)
        leds.cartridge[c] = qhxGetPciConfig16(0, 16, 0, static_cast<unsigned char>(0x94 + 2 * c));
    leds.dimm32 = qhxGetPciConfig32(0, 16, 0, 0xC8);
    leds.dimm8 = qhxGetPciConfig8(0, 16, 0, 0xCC);
    return leds;
}

struct Write {
    unsigned reg;
    unsigned bits;
    uint32_t value;
};

// The controller's writes logged so far.
std::vector<Write> LoggedWrites() {
    std::vector<Write> writes;
    std::string text;
    if (!ReadMachineStateFile("pci-writes.log", text))
        return writes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        char device[16] = {};
        Write write{};
        if (std::sscanf(line.c_str(), "%15s %x %u %x", device, &write.reg, &write.bits, &write.value) == 4 &&
            std::string(device) == "00:10.0")
            writes.push_back(write);
    }
    return writes;
}

// Bits each test may change: the cartridge LEDs (bits 5 to 8), the DIMM
// status fields.
const uint32_t cartridgeLedBits = 0x01E0;
const uint32_t lowDimmBits = (3u << 3) | (3u << 9) | (3u << 11) | (3u << 13);

struct Allowed {
    uint32_t cartridgeReg;
    uint32_t dimm32;
    uint32_t dimm8;
};

// Replays the writes of one run over the registers before it: each write
// before the final restore changes only allowed bits; the restore is the
// seven registers' old values.
void CheckWrites(const std::vector<Write>& writes, const LedRegisters& before, const Allowed& allowed) {
    std::map<unsigned, uint32_t> value;
    for (int c = 0; c < 5; ++c)
        value[0x94 + 2 * c] = before.cartridge[c];
    value[0xC8] = before.dimm32;
    value[0xCC] = before.dimm8;
    ASSERT_GE(writes.size(), 7u);
    for (size_t i = 0; i + 7 < writes.size(); ++i) {
        const Write& w = writes[i];
        ASSERT_TRUE(value.count(w.reg)) << std::hex << w.reg;
        uint32_t mask = w.reg == 0xC8 ? allowed.dimm32 : w.reg == 0xCC ? allowed.dimm8 : allowed.cartridgeReg;
        EXPECT_EQ((value[w.reg] ^ w.value) & ~mask, 0u) << "write " << i << " to 0x" << std::hex << w.reg;
        value[w.reg] = w.value;
    }
    const unsigned restoreOrder[] = {0x94, 0x96, 0x98, 0x9A, 0x9C, 0xC8, 0xCC};
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(writes[writes.size() - 7 + k].reg, restoreOrder[k]);
}

class MemoryLeds : public ::testing::Test {
protected:
    void SetUp() override {
        run.UseDriver(Window(0, 2048));
        run.component.SetCallback(&Operator);
        UseMemoryLedRandomSource(&NextDraw);
        UseMemoryLedPause(&NoPause);
        identified = run.Identify();
        answers.clear();
        prompts.clear();
        draws.clear();
    }
    void TearDown() override {
        cancelAtPrompt = 0;
        cancelRun = nullptr;
        UseMemoryLedRandomSource(nullptr);
        UseMemoryLedPause(nullptr);
    }

    struct Outcome {
        std::string status;
        std::string caption;
    };
    Outcome Run(const std::string& test) {
        size_t logged = LoggedWrites().size();
        LedRegisters before = ReadLeds();
        XmlObject reply(run.component.ExecuteXMLCommand("<runTest device='memory0' retries='0' test='" + test + "'/>"));
        EXPECT_EQ(ReadLeds(), before) << test;
        std::vector<Write> all = LoggedWrites();
        runWrites.assign(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end());
        runBefore = before;
        Outcome outcome;
        outcome.status = reply.GetAttributeValue(xmldef::currentState, "");
        if (const XmlObject* error = reply.FindFirstMatch(xmldef::error, ""))
            outcome.caption = error->GetAttributeValue(xmldef::caption, "");
        return outcome;
    }

    // The cartridges whose LEDs were switched on, in order.
    std::vector<int> LitCartridges() const {
        std::vector<int> lit;
        for (size_t i = 0; i + 7 < runWrites.size(); ++i)
            if (runWrites[i].reg >= 0x94 && runWrites[i].reg <= 0x9C && (runWrites[i].value & 0xA0) == 0xA0)
                lit.push_back(static_cast<int>((runWrites[i].reg - 0x94) / 2 + 1));
        return lit;
    }

    ComponentRun run{Profile("cartridge")};
    XmlObject identified;
    std::vector<Write> runWrites;
    LedRegisters runBefore{};
};

const char* const observeCartridges = "Observe the memory cartridge LEDs after clicking OK";
const char* const direction = "Which direction did the LEDs light up from (1, 5, Fail, Retest) ? Just enter ";

TEST_F(MemoryLeds, OfferedBetweenTheReadAndTheEccTest) {
    const XmlObject* total = Named(identified, xmldef::device, "memory0");
    ASSERT_NE(total, nullptr);
    std::vector<std::string> tests = Names(*total, xmldef::test);
    EXPECT_EQ(tests,
              (std::vector<std::string>{"readTest", "cartridgeLedTest", "dimmLedTest", "randomLedTest", "eccTest"}));
    const XmlObject* led = Named(*total, xmldef::test, "dimmLedTest");
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->GetAttributeValue("interactive", ""), "1");
    EXPECT_EQ(Named(*led, xmldef::parameter, "startAddress"), nullptr);
    EXPECT_EQ(Named(*led, xmldef::parameter, "stepStart"), nullptr);
}

TEST_F(MemoryLeds, NotOfferedWithoutTheDriverOrTheController) {
    run.UseDriver(OvqhxkdProfile());
    EXPECT_EQ(Names(*Named(run.Identify(), xmldef::device, "memory0"), xmldef::test),
              (std::vector<std::string>{"readTest", "eccTest"}));

    // Another device in the controller's place.
    run.UseDriver(Window(0, 2048));
    std::ifstream file(std::string(MACHINE_PROFILES) + "/cartridge/pci/00:10.0", std::ios::binary);
    std::string space((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(space.size(), 4u);
    space[2] = '\x01';  // device id 0xB201
    ASSERT_TRUE(WriteMachineStateFile("pci-00:10.0", space));
    EXPECT_EQ(Names(*Named(run.Identify(), xmldef::device, "memory0"), xmldef::test),
              (std::vector<std::string>{"readTest", "eccTest"}));
}

struct DirectionCase {
    const char* what;
    std::vector<long> draws;
    std::vector<std::string> answers;
    const char* status;
    size_t observations;  // observation prompts
};

TEST_F(MemoryLeds, CartridgeAndDimmDirectionDialogues) {
    const DirectionCase cases[] = {
        {"ascending, 1", {1}, {"0", "1"}, "passed", 1},
        {"descending, 5", {2}, {"0", "5"}, "passed", 1},
        {"ascending, 5", {3}, {"0", "5"}, "failed", 1},
        {"descending, 1", {4}, {"0", "1x"}, "failed", 1},
        {"fail", {1}, {"0", "f"}, "failed", 1},
        {"retest, new direction", {1, 2}, {"0", "R", "0", "5"}, "passed", 2},
        {"other, then yes", {1, 1}, {"0", "?", "0", "0", "1"}, "passed", 2},
        {"other, then no", {1}, {"0", "x", "1"}, "passed", 1},
    };
    for (const char* test : {"cartridgeLedTest", "dimmLedTest"}) {
        for (const DirectionCase& c : cases) {
            SCOPED_TRACE(std::string(test) + ": " + c.what);
            draws.assign(c.draws.begin(), c.draws.end());
            answers.assign(c.answers.begin(), c.answers.end());
            prompts.clear();
            Outcome outcome = Run(test);
            EXPECT_EQ(outcome.status, c.status);
            if (std::string(c.status) == "failed") {
                EXPECT_EQ(outcome.caption, "Memory LEDs are not functional");
            }
            EXPECT_TRUE(answers.empty());
            size_t observed = 0;
            for (const std::string& prompt : prompts)
                observed += prompt.rfind("Observe the ", 0) == 0;
            EXPECT_EQ(observed, c.observations);
            bool cartridge = std::string(test) == "cartridgeLedTest";
            CheckWrites(runWrites, runBefore,
                        cartridge ? Allowed{cartridgeLedBits, 0, 0} : Allowed{lowDimmBits, 0xFFFFFFFF, 0xFF});
        }
    }
}

TEST_F(MemoryLeds, CartridgeLedsLightInTheDrawnDirection) {
    draws = {1};
    answers = {"0", "1"};
    ASSERT_EQ(Run("cartridgeLedTest").status, "passed");
    EXPECT_EQ(LitCartridges(), (std::vector<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
    ASSERT_GE(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], observeCartridges);
    EXPECT_EQ(prompts[1].rfind(direction, 0), 0u) << prompts[1];

    draws = {2};
    answers = {"0", "5"};
    ASSERT_EQ(Run("cartridgeLedTest").status, "passed");
    EXPECT_EQ(LitCartridges(), (std::vector<int>{5, 4, 3, 2, 1, 5, 4, 3, 2, 1}));
}

TEST_F(MemoryLeds, RandomTestAsksForEachLitCartridge) {
    // Draws of 0 shuffle 1..5 into 2, 3, 4, 5, 1.
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        const char* status;
        size_t questions;
    } cases[] = {
        {"every cartridge named", {"2", "3", "4", "5", "1"}, "passed", 5},
        {"wrong digit fails at once", {"7"}, "failed", 1},
        {"0 and letters asked again", {"0", "a", "", "2", "3", "4", "5", "1"}, "passed", 8},
        {"wrong later", {"2", "3", "9"}, "failed", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draws = {0, 0, 0, 0, 0};
        answers.assign(c.answers.begin(), c.answers.end());
        prompts.clear();
        Outcome outcome = Run("randomLedTest");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(prompts.size(), c.questions);
        // The event's text loses the question's trailing blanks.
        if (!prompts.empty()) {
            EXPECT_EQ(prompts[0], "Which cartridge has both LEDs and all 8 DIMM status LEDs lit (1-5) ?");
        }
        CheckWrites(runWrites, runBefore, Allowed{cartridgeLedBits | lowDimmBits, 0xFFFFFFFF, 0xFF});
    }
}

// A cancel while a LED test waits for the operator ends the test at its
// next question without an answer: no question is asked again, the run
// reports "canceled", and the LEDs end as they were (checked by Run).
TEST_F(MemoryLeds, CancelDuringADialogueEndsTheTest) {
    struct Case {
        const char* test;
        std::vector<std::string> answers;  // before the cancel
        size_t cancelAt;
        size_t questions;  // all the prompts of the run
    } cases[] = {
        {"cartridgeLedTest", {}, 1, 2},  // at the observation: the direction question ends it
        {"cartridgeLedTest", {"0"}, 2, 2}, {"dimmLedTest", {"0"}, 2, 2},
        {"randomLedTest", {}, 1, 1},       {"randomLedTest", {"2", "3"}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.test) + " canceled at prompt " + std::to_string(c.cancelAt));
        draws = {0, 0, 0, 0, 0};  // the random order 2, 3, 4, 5, 1
        answers.assign(c.answers.begin(), c.answers.end());
        prompts.clear();
        std::string test = c.test;
        cancelAtPrompt = c.cancelAt;
        cancelRun = [this, test] {
            run.component.ExecuteXMLCommand("<cancelTest device='memory0' test='" + test + "'/>");
        };
        Outcome outcome = Run(c.test);
        EXPECT_EQ(outcome.status, "canceled");
        EXPECT_EQ(prompts.size(), c.questions);
    }
}

}  // namespace
