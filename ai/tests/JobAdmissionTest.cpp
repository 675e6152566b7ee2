// The admission of a job in the engine, with the real sample component:
// the tests only the administrator runs are named by test, and a value the
// job gives a test reaches the test as it stands, for every caller, to be
// read there as the test reads it.
#include "ai/JobAdmission.h"
#include "ai/tests/SchedulerFixture.h"

namespace {

TEST(JobAdmission, TheTestsOnlyTheAdministratorRunsAreNamedByTest) {
    for (const char* name : {"SpawnTest", "spawntest", "FILEEXISTSTEST", "KpdReadWWNTest", "KpdWriteWWNTest"})
        EXPECT_TRUE(IsAdministratorTest(name)) << name;
    for (const char* name : {"PromptTest", "CmosWriteTest", "SpawnTestX", "", "pass"})
        EXPECT_FALSE(IsAdministratorTest(name)) << name;
}

}  // namespace

// The framework's retries reach the run as the job gives them: a count
// runs that many more tries whatever the published bounds (7: eight tries),
// a text that does not start with a digit takes the default of two, and
// only the leading digits count. The sample test passes on the try it is
// told, so the try that ran last shows how many ran.
TEST_F(SchedulerFixture, RetriesRunAsTheFrameworkReadsThemForEveryCaller) {
    struct Case {
        const char* retries;
        int tries;  // how many tries the run makes before it fails
    } cases[] = {
        {"7", 8},  {"6", 7}, {"0", 1}, {"x", 3}, {"-1", 3}, {"03", 4}, {"0x3", 1}, {"3abc", 4}, {"", 3},
    };
    for (CommandCaller caller : {CommandCaller::Anyone, CommandCaller::Administrator}) {
        for (const Case& c : cases) {
            for (int passOnTry : {c.tries, c.tries + 1}) {
                std::string job = "<diagRun><runTest component='libchecksample.so' device='sample1' test='fail' "
                                  "mode='false' passOnTry='" +
                                  std::to_string(passOnTry) + "' retries='" + c.retries + "'/></diagRun>";
                XmlObject reply(Run(job, caller));
                ASSERT_EQ(reply.GetAttributeValue("currentState", ""), "running")
                    << c.retries << ": " << reply.GetXmlString();
                WaitForJobEnd();
                EXPECT_EQ(EntryState("sample1", "fail"), passOnTry == c.tries ? "passed" : "failed")
                    << "retries='" << c.retries << "' passOnTry=" << passOnTry;
            }
        }
    }
}
