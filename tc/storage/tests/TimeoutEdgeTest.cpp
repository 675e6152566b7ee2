// The time-out edge of every firmware test class, with a time-out of three
// polls: a reply in the third poll passes only the revision test (which
// times out once more polls than the time-out were made); a reply in the
// second poll is examined by all.
#include "tc/storage/tests/FirmwareRun.h"

#include <gtest/gtest.h>

#include <fstream>

using storagetest::Answer;
using storagetest::FirmwareRun;
using storagetest::Outcome;

namespace {

struct ClassCase {
    const char* test;
    unsigned short id;
    const char* more;
    int pollsBefore;  // polls the run makes before it waits for this reply
    bool pastRule;
};

const ClassCase classCases[] = {
    {"KpdCheckEMUStatusTest", 44, "", 0, false},
    {"KpdVerDiagFwRevTest", 2, "fwRev='0100'", 0, true},
    {"KpdVerDriveMapTest", 40, "ch0='0000' ch1='0000' ch2='0000' ch3='0000'", 0, false},
    {"KpdGetBPMP1NvramTest", 13, "", 0, false},
    {"KpdVerCacheSizeTest", 74, "", 0, false},
    {"KpdReadSNTest", 89, "", 0, false},
    {"KpdWriteSNTest", 89, "", 1, false},
    {"KpdReadWWNTest", 8, "", 0, false},
    {"KpdWriteWWNTest", 12, "fileName='wwid.txt'", 0, false},
    {"KpdTestPowerSupplies", 96, "", 0, false},
    {"KpdFRUFanSpeeds", 95, "", 0, false},
    {"KpdLCDLEDTest", 23, "", 0, false},
    {"KpdBaseTest", 21, "", 0, false},
};

class TimeoutEdge : public ::testing::TestWithParam<ClassCase> {};

TEST_P(TimeoutEdge, ReplyInTheLastPollsOfThree) {
    const ClassCase& c = GetParam();
    for (int poll : {3, 2}) {
        SCOPED_TRACE("reply in poll " + std::to_string(poll));
        FirmwareRun run;
        std::ofstream(run.WorkFile("wwidlist.xml")) << "<WWIDList><WWID WWIDBlock='50014380'/></WWIDList>";
        std::ofstream(run.WorkFile("wwid.txt")) << "5001438012345678\n";
        CallbackRecorder::SetPromptReply("<PromptResponse value=\"SN12345678\"/>");
        kpdsim::Answer answer = Answer(c.id, poll - c.pollsBefore);
        if (c.id == 89) {
            answer.returnCode = 0xF2;
            answer.data = kpdsim::initialSerialNumber;
            answer.data.resize(16);
        } else if (c.id == 8) {
            answer.returnCode = 0xF3;
            answer.data = kpdsim::initialWwn;
            answer.data.resize(16);
        }
        run.port.simulator.SetAnswer(c.id, answer);
        Outcome outcome = run.Run(c.test, std::string("timeout='3' ") + c.more);
        bool examined = poll < 3 || c.pastRule;
        EXPECT_EQ(outcome.status, examined ? "passed" : "failed") << outcome.caption << " " << outcome.details;
        EXPECT_EQ(outcome.caption, examined ? "" : "Timeout");
        EXPECT_EQ(run.PausesOf(1000), static_cast<size_t>(poll));
        EXPECT_EQ(run.BytesLeft(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryClass, TimeoutEdge, ::testing::ValuesIn(classCases),
                         [](const ::testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.test); });

}  // namespace
