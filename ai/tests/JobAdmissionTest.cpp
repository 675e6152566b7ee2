// The admission of a job in the engine, with the real sample component: a
// value outside its test's published bounds refuses the whole job before
// any of it starts, for the administrator as well, and leaves a job that
// runs alone; the tests only the administrator runs are named by test.
#include "ai/JobAdmission.h"
#include "ai/tests/SchedulerFixture.h"

#include <fstream>

using enginetest::Children;

namespace {

TEST(JobAdmission, ParameterNumbersReadAsTheTestsPublishThem) {
    struct Case {
        const char* text;
        bool number;
        long double value;
    } cases[] = {
        {"0", true, 0},          {"1759", true, 1759},        {"0x39", true, 57},   {"0X1f", true, 31},
        {"ffffh", true, 65535},  {"100000h", true, 1048576},  {"1K", true, 1024},   {"4M", true, 4194304},
        {"64G", true, 68719476736.0L},                        {"-1", true, -1},     {"", false, 0},
        {"h", false, 0},         {"0x", false, 0},            {"12abc", false, 0},  {" 1", false, 0},
        {"1.5", false, 0},       {"--1", false, 0},           {"99999999999999999999", false, 0},
        {"K", false, 0},         {"0xfffffffffffffffff", false, 0},
    };
    for (const Case& c : cases) {
        long double value = 0;
        EXPECT_EQ(ReadParameterNumber(c.text, value), c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(JobAdmission, TheTestsOnlyTheAdministratorRunsAreNamedByTest) {
    for (const char* name : {"SpawnTest", "spawntest", "FILEEXISTSTEST", "KpdReadWWNTest", "KpdWriteWWNTest"})
        EXPECT_TRUE(IsAdministratorTest(name)) << name;
    for (const char* name : {"PromptTest", "CmosWriteTest", "SpawnTestX", "", "pass"})
        EXPECT_FALSE(IsAdministratorTest(name)) << name;
}

}  // namespace

// The framework's retries parameter publishes 1 to 5: 0 (no repeat) and 5
// are taken, 6 and text are refused with what the test allows, for any
// caller, and a refusal while a job runs leaves that job running.
TEST_F(SchedulerFixture, AValueOutsideItsBoundsRefusesTheWholeJob) {
    struct Case {
        const char* retries;
        const char* caption;  // null: taken
    } cases[] = {
        {"6", "Parameter value out of range"},
        {"x", "Parameter value is not a number"},
        {"0", nullptr},
        {"5", nullptr},
    };
    for (CommandCaller caller : {CommandCaller::Anyone, CommandCaller::Administrator}) {
        for (const Case& c : cases) {
            std::string job = "<diagRun>" + Sample("sample0", "pass") +
                              "<runTest component='libchecksample.so' device='sample1' test='pass' retries='" +
                              c.retries + "'/></diagRun>";
            XmlObject reply(Run(job, caller));
            if (!c.caption) {
                EXPECT_EQ(reply.GetAttributeValue("currentState", ""), "running") << c.retries;
                WaitForJobEnd();
                continue;
            }
            EXPECT_EQ(reply.GetAttributeValue("type", ""), RefusedJobType) << c.retries;
            std::vector<const XmlObject*> errors = Children(reply, "error");
            ASSERT_EQ(errors.size(), 1u) << reply.GetXmlString();
            EXPECT_EQ(errors[0]->GetAttributeValue("caption", ""), c.caption);
            EXPECT_EQ(errors[0]->GetContent(), std::string("sample1 pass: retries=") + c.retries +
                                                  " (allowed: at most 5)");
            EXPECT_FALSE(AIScheduler.JobActive()) << c.retries;
        }
    }

    // A job that runs stays as it is when the next one is refused.
    XmlObject running(Run("<diagRun caption='held'>" + Sample("sample0", "pass", "untilFile='go'") + "</diagRun>"));
    ASSERT_EQ(running.GetAttributeValue("currentState", ""), "running");
    XmlObject refused(
        Run("<diagRun><runTest component='libchecksample.so' device='sample1' test='pass' retries='9'/></diagRun>"));
    EXPECT_EQ(refused.GetAttributeValue("type", ""), RefusedJobType);
    XmlObject status = JobStatus();
    EXPECT_EQ(status.GetAttributeValue("caption", ""), "held");
    EXPECT_EQ(status.GetAttributeValue("currentState", ""), "running");
    std::ofstream("go") << "";
    WaitForJobEnd();
}
