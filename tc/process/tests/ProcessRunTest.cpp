// Runs of the process tests through the component's exports: the CMOS tests
// on a profile's CMOS image, and the prompt, spawn and file tests with the
// callback answering and fake programs first in PATH.
#include "tc/process/tests/ErrorDetails.h"
#include "tc/process/tests/ProcessComponentFixture.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/qhx.h"
#include "testsupport/FullDescriptorTable.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <chrono>

using namespace processtest;

namespace {

// Runs the component's tests by XML command and checks the reply together with what the run left
// outside it: the CMOS image in the state directory, text on stderr, the prompts the callback
// received, or a file written by a started program. The runs name process0, so an identification
// comes first, and again after a restart. The cases of a table share one component, so the loops
// clear or capture such traces case by case. The last test starts a run in a second thread and
// cancels it from the first.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The test's attribute for a text, left out when there is none.
std::string Attribute(const char* name, const std::optional<std::string>& value) {
    // No value gives no text at all, while an empty value gives name='' and reaches the test as an
    // attribute. The trailing space lets several results be joined.
    return value ? std::string(name) + "='" + *value + "' " : std::string();
}

}  // namespace

TEST_F(ProcessComponent, CmosWriteTestWritesTheLowBitsOfItsNumbers) {
    // The value keeps its low 8 bits: 256 is written as 0 and -1 as 0xFF. The address is not cut
    // down in the same way: 0x10F is 271, beyond the 256 bytes, and the run is refused. Without an
    // attribute the published defaults hold, 63 and 170, but an empty attribute is no number and
    // fails.
    struct Case {
        std::optional<std::string> address;
        std::optional<std::string> value;
        int index;  // -1: nothing may be written
        unsigned char written;
        const char* failure;  // the error caption of a refused run
    } cases[] = {
        {"63", "170", 63, 0xAA, nullptr},
        {"1", "256", 1, 0x00, nullptr},
        {"2", "-1", 2, 0xFF, nullptr},
        {"0x70", "5", 112, 5, nullptr},
        {"010", "0X1F", 8, 0x1F, nullptr},
        {" 3", "63abc", 3, 63, nullptr},
        {std::nullopt, std::nullopt, 63, 0xAA, nullptr},  // the published defaults
        {std::nullopt, "0x55", 63, 0x55, nullptr},
        {"64", std::nullopt, 64, 0xAA, nullptr},
        {"", "1", -1, 0, "Invalid number"},
        {"63", "", -1, 0, "Invalid number"},
        {"abc", "1", -1, 0, "Invalid number"},
        {"0x10F", "1", -1, 0, "CMOS index out of range"},
    };
    Identify();
    for (const Case& c : cases) {
        std::string label = c.address.value_or("<none>") + "/" + c.value.value_or("<none>");
        // A file left by the case before would hold its byte as well, and would hide that a
        // refused run writes nothing.
        std::filesystem::remove(state.File("cmos.bin"));
        XmlObject result = Run("CmosWriteTest", Attribute("cmosWriteTestAddress", c.address) +
                                                    Attribute("cmosWriteTestValue", c.value) + "retries='1'");
        if (c.index < 0) {
            EXPECT_EQ(Attr(result, "currentState"), "failed") << label;
            ASSERT_NE(ErrorOf(result), nullptr) << label;
            EXPECT_EQ(Attr(*ErrorOf(result), "caption"), c.failure) << label;
            EXPECT_EQ(Attr(*ErrorOf(result), "errorCode"), std::string(c.failure) == "Invalid number" ? "7" : "8")
                << label;
            EXPECT_FALSE(std::filesystem::exists(state.File("cmos.bin"))) << label;
            continue;
        }
        EXPECT_EQ(Attr(result, "currentState"), "passed") << label << ": " << result.GetXmlString();
        std::string image = ReadAll(state.File("cmos.bin"));
        ASSERT_EQ(image.size(), 256u) << label;
        // The profile has no CMOS image in this test, and the bytes not written come out as 0xFF.
        // The cast to unsigned char matters where char is signed, since 0xFF would otherwise
        // compare as -1.
        for (size_t i = 0; i < image.size(); ++i)  // the one byte, and no other
            ASSERT_EQ(static_cast<unsigned char>(image[i]), static_cast<int>(i) == c.index ? c.written : 0xFF)
                << label << " at " << i;
    }
}

TEST_F(ProcessComponent, CmosByteVerificationComparesOneByte) {
    WriteCmos({{0x0F, 0x0F}, {63, 0x00}, {64, 0xAA}});
    // Debug output on, so that what the test writes there is seen.
    Library().uninitialize(nullptr);
    Start("<diagConfig language='en' component='checksys' debugEnabled='1'/>");
    Identify();
    // Unlike the write test, this one cuts the address to its low 8 bits too: 0x10F becomes 0x0F,
    // where the image holds 15. The expected value is cut the same way, so 0x10F there also
    // matches 15.
    struct Case {
        const char* address;
        const char* expected;
        const char* caption;  // null: passes
    } cases[] = {
        {"0x10F", "15", nullptr},  // the low 8 bits of the address
        {"64", "0xAA", nullptr},
        {"63", "170", "CMOS byte mismatch, 170 != 0"},
        {"0x0F", "0x10F", nullptr},  // the low 8 bits of the expected value
        {"0x0F", "14", "CMOS byte mismatch, 14 != 15"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        XmlObject result = Run("CmosByteVerificationTest",
                               std::string("CmosAddress='") + c.address + "' ExpectedValue='" + c.expected + "'");
        std::string debug = testing::internal::GetCapturedStderr();
        std::string label = std::string(c.address) + "/" + c.expected;
        if (!c.caption) {
            EXPECT_EQ(Attr(result, "currentState"), "passed") << label << ": " << result.GetXmlString();
            EXPECT_EQ(debug.find("CMOS byte mismatch"), std::string::npos) << label << ": " << debug;
            continue;
        }
        EXPECT_EQ(Attr(result, "currentState"), "failed") << label;
        ASSERT_NE(ErrorOf(result), nullptr) << label;
        // The caption gives the expected value first and the byte read second, both in decimal:
        // 170 expected at 63, where the image holds 0, is 170 != 0.
        EXPECT_EQ(Attr(*ErrorOf(result), "caption"), c.caption) << label;
        EXPECT_EQ(ErrorDetails(*ErrorOf(result)), "") << label;
        EXPECT_NE(debug.find(std::string(c.caption) + "\n"), std::string::npos) << label << ": " << debug;
    }
    EXPECT_FALSE(std::filesystem::exists(state.File("cmos.bin")));  // nothing written

    // A run without the two attributes (an unattended test) takes the
    // defaults, byte 0 expected to be 0; an empty value is still no number.
    for (const auto& c :
         std::vector<std::pair<std::string, const char*>>{{"", "CMOS byte mismatch, 0 != 48"},
                                                          {"CmosAddress='0x0F' ExpectedValue='15'", nullptr},
                                                          {"CmosAddress='' ExpectedValue='0'", "Invalid number"}}) {
        // Byte 0 holds 0x30, which is 48, so the run with default attributes fails as 0 != 48.
        // This shows that the defaults are compared and not skipped.
        WriteCmos({{0x00, 0x30}, {0x0F, 0x0F}});
        XmlObject result = Run("CmosByteVerificationTest", c.first);
        if (!c.second) {
            EXPECT_EQ(Attr(result, "currentState"), "passed") << c.first;
            continue;
        }
        EXPECT_EQ(Attr(result, "currentState"), "failed") << c.first;
        ASSERT_NE(ErrorOf(result), nullptr) << c.first;
        EXPECT_EQ(Attr(*ErrorOf(result), "caption"), c.second) << c.first;
    }
    WriteCmos({{0x00, 0x00}});
    EXPECT_EQ(Attr(Run("CmosByteVerificationTest", ""), "currentState"), "passed");
}

// A CMOS image that cannot be read for want of descriptors fails the run
// with that cause: no byte of 0xFF is compared, no mismatch reported.
TEST_F(ProcessComponent, CmosByteVerificationWithAnUnreadableImageIsAnError) {
    // The image would match the expected 0 if it could be read, and a substitute of 0xFF would
    // give a mismatch; the run has to end in neither way.
    WriteCmos({{0x00, 0x00}});
    Identify();
    // The lambda answers with a number that tells which check failed: 1 for the state or a missing
    // error, 2 for the caption, 3 for the details, 0 when all hold.
    int code = InFullDescriptorTable([&] {
        XmlObject result = Run("CmosByteVerificationTest", "CmosAddress='0' ExpectedValue='0'");
        const XmlObject* error = ErrorOf(result);
        if (Attr(result, "currentState") != "failed" || !error)
            return 1;
        if (Attr(*error, "caption") != "Machine data unreadable")
            return 2;
        if (ErrorDetails(*error) != state.File("cmos.bin") + ": Too many open files")
            return 3;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// The prompt, spawn and file tests: the run's attributes, the operator's
// answer, and what the run ends with.
TEST_F(ProcessComponent, PromptSpawnAndFileRuns) {
    ScratchDir bin;
    ScopedEnv path("PATH", bin.path + ":/usr/bin:/bin");
    auto fake = [&bin](const std::string& name, const std::string& body) {
        std::string file = bin.Write(name, "#!/bin/sh\n" + body + "\n");
        chmod(file.c_str(), 0755);
    };
    // Brackets around each argument show where the words were divided, which spaces alone would
    // not.
    fake("recorder", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$RECORD\"; exit 0");
    fake("exits-one", "exit 1");
    ScopedEnv record("RECORD", dir.File("record"));
    std::string present = dir.Write("present.txt", "here");
    std::string missing = dir.File("missing.txt");
    std::string fifo = dir.File("fifo");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a test that
    // opened the file that way would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // clang-format off
    struct Case {
        const char* what;
        const char* test;
        // Values are matched by exact spelling: yesno shows the single OK button, and a condition
        // of fail acts like Pass. With Fail the outcome turns round, so a missing file passes.
        std::string attributes;
        // 0 stands for the first button and 1 for the second, so 1 answers No to a YesNo prompt.
        const char* answer;        // the operator's button, as the reply's value
        const char* question;      // the prompt shown, when one is
        std::vector<std::string> buttons;
        const char* state;
        const char* caption;       // the error's caption, when it has one
        std::string details;
        // An empty text is found in every output, so it checks nothing.
        const char* output;        // part of the output text
    } cases[] = {
        {"yes passes", "PromptTest", "prompt='Is the lid shut?' buttonType='YesNo'", "0", "Is the lid shut?",
         {"Yes", "No"}, "passed", nullptr, "", ""},
        {"no with a detail fails with it", "PromptTest",
         "prompt='Lid?' buttonType='YesNo' errorDetail='lid open'", "1", "Lid?", {"Yes", "No"}, "failed",
         "User answered NO to prompt", "lid open", ""},
        {"no without a detail fails with no message", "PromptTest", "prompt='Lid?' buttonType='YesNo'", "1", "Lid?",
         {"Yes", "No"}, "failed", nullptr, "", ""},
        {"Ok shows one button", "PromptTest", "prompt='Press OK' buttonType='Ok'", "0", "Press OK", {"OK"},
         "passed", nullptr, "", ""},
        {"yesno in small letters shows OK", "PromptTest", "prompt='Q' buttonType='yesno'", "0", "Q", {"OK"},
         "passed", nullptr, "", ""},
        {"no prompt attribute asks 0", "PromptTest", "", "0", "0", {"OK"}, "passed", nullptr, "", ""},
        {"a program that exits 0", "SpawnTest", "path=\"recorder 'two words' $HOME;x *\"", "", nullptr, {},
         "passed", nullptr, "", "Exit status 0"},
        {"a program that exits 1 ran", "SpawnTest", "path='exits-one'", "", nullptr, {}, "passed", nullptr, "",
         "Exit status 1"},
        {"a program that does not exist", "SpawnTest", "path='no-such-program --flag'", "", nullptr, {}, "failed",
         "Program could not be started", "no-such-program --flag", ""},
        {"an open quote", "SpawnTest", "path='recorder \"open'", "", nullptr, {}, "failed", "Invalid command line",
         "recorder \"open", ""},
        {"an empty command", "SpawnTest", "path=' '", "", nullptr, {}, "failed", "Invalid command line", "", ""},
        {"found, condition Pass", "FileExistsTest", "path='" + present + "' condition='Pass'", "", nullptr, {},
         "passed", nullptr, "", ""},
        {"found, no condition", "FileExistsTest", "path='" + present + "'", "", nullptr, {}, "passed", nullptr, "",
         ""},
        {"found, condition fail in small letters", "FileExistsTest", "path='" + present + "' condition='fail'", "",
         nullptr, {}, "passed", nullptr, "", ""},
        {"found, condition Fail, detail", "FileExistsTest",
         "path='" + present + "' condition='Fail' errorDetail='stale lock'", "", nullptr, {}, "failed",
         "File found", "stale lock", ""},
        {"found, condition Fail, no detail", "FileExistsTest", "path='" + present + "' condition='Fail'", "",
         nullptr, {}, "failed", nullptr, "", "Found "},
        {"missing, condition Fail", "FileExistsTest", "path='" + missing + "' condition='Fail'", "", nullptr, {},
         "passed", nullptr, "", ""},
        {"missing, condition Pass, detail", "FileExistsTest",
         "path='" + missing + "' condition='Pass' errorDetail='no license file'", "", nullptr, {}, "failed",
         "File not found", "no license file", ""},
        {"missing, no condition, no detail", "FileExistsTest", "path='" + missing + "'", "", nullptr, {}, "failed",
         nullptr, "", "No such file or directory"},
        {"a FIFO answers at once", "FileExistsTest", "path='" + fifo + "' condition='Pass'", "", nullptr, {},
         "passed", nullptr, "", ""},
    };
    // clang-format on
    Identify();
    for (const Case& c : cases) {
        CallbackRecorder::Reset();
        CallbackRecorder::SetPromptReply(std::string("<PromptResponse value=\"") + c.answer + "\"/>");
        // Without retries a failing run is not repeated, which the check for exactly one prompt
        // below depends on.
        XmlObject result = Run(c.test, c.attributes + " retries='0'");
        EXPECT_EQ(Attr(result, "currentState"), c.state) << c.what << ": " << result.GetXmlString();
        const XmlObject* error = ErrorOf(result);
        if (c.caption) {
            ASSERT_NE(error, nullptr) << c.what;
            EXPECT_EQ(Attr(*error, "caption"), c.caption) << c.what;
            EXPECT_EQ(ErrorDetails(*error), c.details) << c.what;
        }
        EXPECT_NE(OutputOf(result).find(c.output), std::string::npos) << c.what << ": " << OutputOf(result);
        std::vector<XmlObject> prompts = CallbackRecorder::Messages("diagPrompt");
        if (!c.question) {
            EXPECT_TRUE(prompts.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(prompts.size(), 1u) << c.what;
        EXPECT_EQ(prompts[0].GetContent(), c.question) << c.what;
        std::vector<std::string> buttons;
        for (const XmlObject* option : Children(prompts[0], "option"))
            buttons.push_back(Attr(*option, "caption"));
        EXPECT_EQ(buttons, c.buttons) << c.what;
    }
    // Each word reached the program as it was written: nothing expanded.
    EXPECT_EQ(ReadAll(dir.File("record")), "[two words][$HOME;x][*]");
}

// A cancel ends the program the spawn test waits for.
TEST_F(ProcessComponent, ACancelEndsTheSpawnedProgram) {
    ScratchDir bin;
    // The system directories stay in PATH because the script calls touch and sleep.
    ScopedEnv path("PATH", bin.path + ":/usr/bin:/bin");
    // The marker file tells that the program is running. The sleep is far longer than the 60
    // seconds allowed below for the start, so the program is still there when the cancel comes.
    std::string file = bin.Write("waits", "#!/bin/sh\ntouch \"$STARTED\"\nsleep 600\n");
    chmod(file.c_str(), 0755);
    ScopedEnv started("STARTED", dir.File("started"));
    Identify();
    XmlObject result;
    // Run returns when the test has ended, so it needs a thread of its own for the cancel to
    // arrive meanwhile. The thread writes result, which must not be read before join.
    std::thread run([&result] { result = Run("SpawnTest", "path='waits'"); });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dir.File("started")) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // An ASSERT here would return with the thread still joinable, and its destructor would end the
    // whole program.
    EXPECT_TRUE(std::filesystem::exists(dir.File("started"))) << "the program did not start";
    Execute("<cancelTest device='process0' test='SpawnTest' component='checksys'/>");
    run.join();
    EXPECT_EQ(Attr(result, "currentState"), "canceled") << result.GetXmlString();
}
