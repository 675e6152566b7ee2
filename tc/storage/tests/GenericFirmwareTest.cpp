// The generic firmware test and the download test run through runTest
// against the simulated controller: passes, firmware errors, silence and
// garbled acknowledgements, the time-out parameter, cancels, the operator
// prompts of tests 57 and 97, the wait after test 78, and the line left
// clean for the next run.
#include "tc/storage/tests/FirmwareRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using storagetest::Answer;
using storagetest::FirmwareRun;
using storagetest::Outcome;

namespace {

const char* const emuStatus = "KpdCheckEMUStatusTest";  // firmware test 44
const unsigned short emuStatusId = 44;

TEST(GenericFirmwareTest, PassesOnTheFirmwaresAnswer) {
    FirmwareRun run;
    Outcome outcome = run.Run(emuStatus);
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
    EXPECT_EQ(run.port.simulator.TestIds(), std::vector<unsigned short>{emuStatusId});
    EXPECT_EQ(run.BytesLeft(), 0u);
}

TEST(GenericFirmwareTest, ErrorCountDecidesAndTheCodeIsExplained) {
    struct Case {
        unsigned char errors;
        unsigned short code;
        const char* caption;
    } cases[] = {
        {1, 223, "The firmware is not able to allocate memory needed for Fiber Manager initialization. (2 Gbit)"},
        {1, 0x0999, "Unknown return code"},
        {0, 223, ""},
        {0, 0x0999, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.errors) + "/" + std::to_string(c.code));
        FirmwareRun run;
        kpdsim::Answer answer = Answer(emuStatusId);
        answer.errorCount = c.errors;
        answer.returnCode = c.code;
        run.port.simulator.SetAnswer(emuStatusId, answer);
        Outcome outcome = run.Run(emuStatus);
        EXPECT_EQ(outcome.status, *c.caption ? "failed" : "passed");
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(outcome.details, "");
    }
}

TEST(GenericFirmwareTest, SilenceCostsTenTransmissionsAndAGarbledAckOne) {
    struct Case {
        kpdsim::AckKind ack;
        size_t transmissions;
    } cases[] = {{kpdsim::AckKind::Missing, 10}, {kpdsim::AckKind::Garbled, 1}};
    for (const Case& c : cases) {
        FirmwareRun run;
        kpdsim::Answer answer = Answer(emuStatusId);
        answer.ack = c.ack;
        run.port.simulator.SetAnswer(emuStatusId, answer);
        Outcome outcome = run.Run(emuStatus);
        EXPECT_EQ(outcome.caption, "No valid ACK received");
        EXPECT_EQ(run.port.simulator.TestIds().size(), c.transmissions);
        EXPECT_EQ(run.PausesOf(20), c.transmissions - 1) << "20 ms between transmissions";
        EXPECT_EQ(run.PausesOf(2000), c.transmissions);
        // The garbled ACK's test-done packet was drained with the error.
        EXPECT_EQ(run.BytesLeft(), 0u);
    }
}

TEST(GenericFirmwareTest, TimeoutParameterCountsPolls) {
    // The reply comes in the second poll; the progress after each poll is
    // poll * 100 / T.
    struct Case {
        const char* timeout;
        std::vector<int> progress;
    } cases[] = {
        {"timeout='abc'", {0, 1}}, {"timeout=''", {0, 1}}, {"timeout='-5'", {0, 1}}, {"", {0, 1}},
        {"timeout='30s'", {3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        FirmwareRun run;
        run.port.simulator.SetAnswer(emuStatusId, Answer(emuStatusId, 2));
        Outcome outcome = run.Run(emuStatus, c.timeout);
        EXPECT_EQ(outcome.status, "passed") << outcome.caption;
        std::vector<int> progress = FirmwareRun::Progress();
        // Begin's 0 first, the pass's 100 last.
        ASSERT_EQ(progress.size(), 4u);
        EXPECT_EQ(std::vector<int>(progress.begin() + 1, progress.end() - 1), c.progress);
    }
}

TEST(GenericFirmwareTest, TimeoutZeroPollsOnceAndTimesOut) {
    FirmwareRun run;
    run.port.simulator.SetAnswer(emuStatusId, Answer(emuStatusId, 1));
    Outcome outcome = run.Run(emuStatus, "timeout='0'");
    EXPECT_EQ(outcome.caption, "Timeout");
    EXPECT_EQ(run.PausesOf(1000), 1u);
    EXPECT_EQ(run.BytesLeft(), 0u) << "the reply of that poll is drained";
}

TEST(GenericFirmwareTest, CancelWhilePollingEndsWithoutAnError) {
    FirmwareRun run;
    run.port.simulator.SetAnswer(emuStatusId, Answer(emuStatusId, -1));
    run.CancelAtSecondPause(2);
    Outcome outcome = run.Run(emuStatus, "timeout='5'");
    EXPECT_EQ(outcome.status, "canceled");
    EXPECT_EQ(outcome.caption, "");
    EXPECT_EQ(run.PausesOf(1000), 2u);
}

TEST(GenericFirmwareTest, LcdPanelPromptsAndIgnoresTheAnswer) {
    FirmwareRun run;
    CallbackRecorder::SetPromptReply("<PromptResponse value=\"1\"/>");
    Outcome outcome = run.Run("KpdLCDPanelTest");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
    EXPECT_EQ(FirmwareRun::Prompts(),
              std::vector<std::string>{"Please look at the LCD display and press the button accordingly"});
    EXPECT_EQ(run.port.simulator.TestIds(), std::vector<unsigned short>{57});
}

TEST(GenericFirmwareTest, UidTestAsksTheOperator) {
    struct Case {
        const char* answer;
        const char* status;
        const char* caption;
    } cases[] = {{"0", "passed", ""}, {"1", "failed", "No UID light was seen by the user"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        FirmwareRun run;
        CallbackRecorder::SetPromptReply(std::string("<PromptResponse value=\"") + c.answer + "\"/>");
        Outcome outcome = run.Run("KpdUIDTest", "uidtestprompt='Press the UID button now'");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(
            FirmwareRun::Prompts(),
            (std::vector<std::string>{"Press the UID button now",
                                      "Did you see the UID light get turned on for few seconds and then go off?"}));
    }
}

TEST(GenericFirmwareTest, PowerDownWaitsFortySeconds) {
    FirmwareRun run;
    Outcome outcome = run.Run("KpdPowerDownTest");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
    EXPECT_EQ(run.PausesOf(1000), 41u) << "one poll and forty seconds";
    std::vector<int> progress = FirmwareRun::Progress();
    // Begin, the poll, forty seconds (2, 5, ..., 100) and the pass.
    ASSERT_EQ(progress.size(), 43u);
    EXPECT_EQ(progress[2], 2);
    EXPECT_EQ(progress[41], 100);
}

TEST(GenericFirmwareTest, NoStaleByteReachesTheNextRun) {
    FirmwareRun run;
    kpdsim::Answer late = Answer(emuStatusId);
    late.ack = kpdsim::AckKind::Garbled;
    run.port.simulator.SetAnswer(emuStatusId, late);
    EXPECT_EQ(run.Run(emuStatus).caption, "No valid ACK received");
    run.port.simulator.SetAnswer(emuStatusId, Answer(emuStatusId));
    EXPECT_EQ(run.Run(emuStatus).status, "passed");
    EXPECT_EQ(run.port.simulator.TestIds().size(), 2u);
}

// The download: reset, the image over XMODEM, diagnostics mode, test 0.
class Download : public ::testing::Test {
protected:
    static kpdsim::Options Boot(const kpdsim::Bytes& image) {
        kpdsim::Options options;
        options.bootMode = false;
        options.expectedImage = image;
        options.startIntervalMs = 50;
        return options;
    }
    static kpdsim::Bytes Image() {
        kpdsim::Bytes image;
        for (int i = 0; i < 3000; ++i)
            image.push_back(static_cast<unsigned char>(i * 7));
        return image;
    }
    static void WriteImage(FirmwareRun& run, const kpdsim::Bytes& image) {
        std::ofstream out(run.WorkFile("DIAG.BIN"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
};

TEST_F(Download, ResetsSendsTheImageAndSeesTheAcknowledgement) {
    kpdsim::Bytes image = Image();
    FirmwareRun run(Boot(image));
    WriteImage(run, image);
    Outcome outcome = run.Run("kpdfwTest");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
    kpdsim::Bytes received = run.port.simulator.Image();
    ASSERT_GE(received.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), received.begin())) << "the image intact";
    EXPECT_FALSE(run.port.simulator.InBootMode());
    std::vector<std::string> lines = run.port.simulator.ModemLineLog();
    std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"DTR on", "RTS on", "DTR off", "DTR off", "RTS on"}))
        << "reset, then diagnostics mode";
    EXPECT_EQ(run.port.simulator.TestIds(), std::vector<unsigned short>{0});
    EXPECT_EQ(run.PausesOf(5000), 1u);
    EXPECT_EQ(run.PausesOf(10000), 1u);
}

TEST_F(Download, FailuresOfTheTransferAndTheAcknowledgement) {
    struct Case {
        const char* what;
        bool image;
        kpdsim::AckKind ack;
        int testDone;  // test 0's test-done packet: -1 none
        const char* caption;
    } cases[] = {
        {"no image file", false, kpdsim::AckKind::Valid, -1, "Download incomplete"},
        {"no ACK", true, kpdsim::AckKind::Missing, -1, "No valid ACK received"},
        {"ACK with output behind it", true, kpdsim::AckKind::Valid, 0, "No valid ACK received"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareRun run(Boot(Image()));
        if (c.image)
            WriteImage(run, Image());
        kpdsim::Answer answer = Answer(0, c.testDone);
        answer.ack = c.ack;
        run.port.simulator.SetAnswer(0, answer);
        Outcome outcome = run.Run("kpdfwTest");
        EXPECT_EQ(outcome.status, "failed");
        EXPECT_EQ(outcome.caption, c.caption);
    }
}

}  // namespace
