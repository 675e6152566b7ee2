// The admission of a job in the engine, with the real sample component: a
// value outside its test's published bounds refuses the whole job before
// any of it starts, for the administrator as well, and leaves a job that
// runs alone; the tests only the administrator runs are named by test.
#include "ai/JobAdmission.h"
#include "ai/tests/SchedulerFixture.h"
#include "framework/NumberForms.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

// A given value is taken only in a form that the components read as the
// number the check reads: every plain value taken reads the same through
// the readers the components use (atoi, strtol in base 10 and in the base
// the text chooses, a stream that chooses the base, strtoull); every form
// some reader reads otherwise is refused. Sizes add the memory tests' units
// and hexadecimal before an H; prefixed hexadecimal the CMOS tests' 0x.
TEST(JobAdmission, AGivenValueIsTakenOnlyInAFormItsTestReadsAlike) {
    struct Case {
        const char* text;
        const char* form;
        bool taken;
        long double value;
    } cases[] = {
        {"0", "", true, 0},
        {"57", "", true, 57},
        {"-1", "", true, -1},
        {"123456789012345678", "", true, 123456789012345678.0L},
        {"0x10", "", false, 0},   // 16 for a stream or strtol base 0, 0 for atoi
        {"0X1f", "", false, 0},
        {"010", "", false, 0},    // 8 for base 0, 10 for atoi
        {"10h", "", false, 0},    // 16 for the check's bounds, 10 for atoi
        {"4M", "", false, 0},     // 4194304 as a size, 4 for atoi
        {"12abc", "", false, 0},  // 12 for atoi
        {" 12", "", false, 0},
        {"12 ", "", false, 0},
        {"+12", "", false, 0},
        {"--1", "", false, 0},
        {"-", "", false, 0},
        {"", "", false, 0},
        {"1.5", "", false, 0},
        {"1e3", "", false, 0},
        {"1234567890123456789", "", false, 0},  // beyond some reader's range
        {"18446744073709551626", "", false, 0},
        {"4M", numberform::sizes, true, 4194304},
        {"1k", numberform::sizes, true, 1024},
        {"64G", numberform::sizes, true, 68719476736.0L},
        {"ffffh", numberform::sizes, true, 65535},
        {"0FFH", numberform::sizes, true, 255},
        {"57", numberform::sizes, true, 57},
        {"0x10", numberform::sizes, false, 0},  // the memory tests read no 0x
        {"01K", numberform::sizes, false, 0},
        {"K", numberform::sizes, false, 0},
        {"H", numberform::sizes, false, 0},
        {"1KH", numberform::sizes, false, 0},
        {"4MB", numberform::sizes, false, 0},
        {" 4M", numberform::sizes, false, 0},
        {"0x39", numberform::prefixedHexadecimal, true, 57},
        {"0X1f", numberform::prefixedHexadecimal, true, 31},
        {"-0x10", numberform::prefixedHexadecimal, true, -16},
        {"57", numberform::prefixedHexadecimal, true, 57},
        {"0x", numberform::prefixedHexadecimal, false, 0},
        {"0x1g", numberform::prefixedHexadecimal, false, 0},
        {"010", numberform::prefixedHexadecimal, false, 0},  // octal for the C library
        {"39h", numberform::prefixedHexadecimal, false, 0},
    };
    for (const Case& c : cases) {
        long double value = 0;
        EXPECT_EQ(ReadGivenParameterNumber(c.text, c.form, value), c.taken) << c.text;
        if (!c.taken)
            continue;
        EXPECT_EQ(value, c.value) << c.text;
        if (std::string(c.form) == numberform::sizes &&
            !std::isdigit(static_cast<unsigned char>(std::string(c.text).back())))
            continue;
        if (std::string(c.form) == numberform::prefixedHexadecimal) {
            // The reading of the tests that take this form.
            long streamed = 0;
            std::istringstream in(c.text);
            in.unsetf(std::ios::dec);
            in >> streamed;
            EXPECT_EQ(static_cast<long double>(streamed), value) << c.text;
            continue;
        }
        long long streamed = 0;
        std::istringstream in(c.text);
        in.unsetf(std::ios::dec);
        in >> streamed;
        EXPECT_EQ(static_cast<long double>(streamed), value) << c.text;
        EXPECT_EQ(static_cast<long double>(std::strtoll(c.text, nullptr, 0)), value) << c.text;
        EXPECT_EQ(static_cast<long double>(std::strtoll(c.text, nullptr, 10)), value) << c.text;
        if (value >= 0) {
            EXPECT_EQ(static_cast<long double>(std::strtoull(c.text, nullptr, 10)), value) << c.text;
        }
        if (value <= 2147483647 && value >= -2147483647) {
            EXPECT_EQ(static_cast<long double>(std::atoi(c.text)), value) << c.text;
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
        // The framework reads the leading digits: a sign or a base of the
        // text's own would be read as another count than the check's.
        {"-1", "Parameter value out of range"},
        {"03", "Parameter value is not a number"},
        {"0x3", "Parameter value is not a number"},
        {"3abc", "Parameter value is not a number"},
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
