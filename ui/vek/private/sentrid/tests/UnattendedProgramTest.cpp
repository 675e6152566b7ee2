// The unattended jobs of the command line as a user runs them, inside the
// namespaces of DaemonProgramFixture.h (so that no other daemon of this
// program is seen): surveys, quick tests and compares with the real engine
// and the sample component in the program's directory and no daemon; the
// same through a running daemon; and the scheduling options on a stand-in
// crontab.
#include "DaemonProgramFixture.h"
#include "FakeCrontab.h"

#include "XmlObject.h"
#include "xmldef.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

namespace {

using namespace daemontest;
namespace fs = std::filesystem;

class UnattendedProgram : public DaemonProgram {
protected:
    // The engine the build makes, with the sample component beside it.
    void UseRealEngine() {
        fs::create_symlink(binDirectory + "/libjvri.so", program + "/libjvri.so");
        for (const char* name : {"libchecksample.so", "checksample.en.xml", "checksample.err.xml"})
            fs::create_symlink(std::string(SAMPLE_COMPONENT_DIR) + "/" + name, program + "/" + name);
    }
    // The program directory's files whose names match the pattern.
    std::vector<std::string> Files(const std::string& pattern) const {
        std::vector<std::string> found;
        std::regex name(pattern);
        for (const auto& entry : fs::directory_iterator(program))
            if (std::regex_match(entry.path().filename().string(), name))
                found.push_back(entry.path().filename().string());
        return found;
    }
    static bool HasTest(const XmlObject& element) {
        for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
            if (child->CompareTag(xmldef::test) == 0 || HasTest(*child))
                return true;
        return false;
    }
    // A survey as the command line writes it: no test, no progress.
    static void ExpectSurvey(const std::string& text, const std::string& what) {
        XmlObject survey(text);
        EXPECT_EQ(survey.GetAttributeValue(xmldef::type), "idResult") << what;
        EXPECT_EQ(survey.FindAttribute(xmldef::percentComplete), nullptr) << what;
        EXPECT_EQ(survey.FindAttribute(xmldef::currentComponent), nullptr) << what;
        EXPECT_GT(survey.GetNumberOfObjects(), 0u) << what;
        EXPECT_FALSE(HasTest(survey)) << what;
        EXPECT_NE(text.find("Sample"), std::string::npos) << what;
    }
};

const std::string stamp = "\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.xml";

TEST_F(UnattendedProgram, SurveysAndComparesWithTheEngineInTheProgram) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    ChildResult terminal = Run({"-t"});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    ExpectSurvey(terminal.out, "-t");

    // The engine keeps its own copy of each finished identification under
    // the same name; the program's file replaces it.
    for (const std::string& name : Files("survey.*"))
        fs::remove(program + "/" + name);
    ChildResult saved = Run({});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(saved.out, "");
    std::vector<std::string> surveys = Files("survey" + stamp);
    ASSERT_EQ(surveys.size(), 1u);
    ExpectSurvey(Read(program + "/" + surveys[0]), "the default name");

    ASSERT_EQ(Run({"-o", "s.xml", "-v", "1"}).exitCode, 0);
    std::string summary = Read(program + "/s.xml");
    EXPECT_NE(summary.find("<category"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("<property"), std::string::npos) << "level 1 keeps no property";

    // A compare with a new survey: marked, named after the first file as
    // typed, no mark on the root; its default name begins with "compare".
    ChildResult compared = Run({"-c", surveys[0], "-t"});
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    XmlObject marks(compared.out);
    EXPECT_EQ(marks.GetAttributeValue(xmldef::type), "compareResult");
    EXPECT_EQ(marks.GetAttributeValue(xmldef::compareFile1), surveys[0]);
    EXPECT_EQ(marks.FindAttribute(xmldef::compareResult), nullptr);
    EXPECT_NE(compared.out.find("compareResult=\"same\""), std::string::npos) << compared.out;
    // (-v after the file: the fixture's last word would be taken as FILE2.)
    ASSERT_EQ(Run({"-c", surveys[0], "-v", "5"}).exitCode, 0);
    EXPECT_EQ(Files("compare" + stamp).size(), 1u);

    // -o with -f replaces the file, without -f refuses it.
    scratch.Write("program/out.xml", "old");
    ChildResult refused = Run({"-c", surveys[0], "-o", "out.xml"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(Read(program + "/out.xml"), "old");
    ASSERT_EQ(Run({"-c", surveys[0], "-o", "out.xml", "-f"}).exitCode, 0);
    EXPECT_EQ(XmlObject(Read(program + "/out.xml")).GetAttributeValue(xmldef::compareFile1), surveys[0]);
}

TEST_F(UnattendedProgram, QuickTestsWithTheEngineInTheProgram) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    ChildResult terminal = Run({"-rq", "-t"});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    XmlObject status(terminal.out);
    EXPECT_EQ(status.GetAttributeValue(xmldef::type), "jobStatus") << terminal.out;
    EXPECT_EQ(status.GetAttributeValue(xmldef::percentComplete), "100") << terminal.out;
    EXPECT_TRUE(Files("quicktest.*").empty());

    ASSERT_EQ(Run({"-rq", "-o", "r.xml"}).exitCode, 0);
    EXPECT_EQ(XmlObject(Read(program + "/r.xml")).GetAttributeValue(xmldef::type), "jobStatus");

    // The default name: the local time of the run, in the program's
    // directory; a file of that name is replaced. Files for every second
    // of the next minute are there beforehand.
    std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t <= now + 60; ++t) {
        char name[64];
        std::tm local = {};
        localtime_r(&t, &local);
        std::strftime(name, sizeof name, "quicktest%Y-%m-%d-%H-%M-%S.xml", &local);
        scratch.Write(std::string("program/") + name, "old");
    }
    ChildResult named = Run({"-rq"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "");
    std::vector<std::string> results = Files("quicktest" + stamp);
    EXPECT_EQ(results.size(), 61u) << "no other name";
    int replaced = 0;
    for (const std::string& name : results)
        if (Read(program + "/" + name) != "old") {
            ++replaced;
            EXPECT_EQ(XmlObject(Read(program + "/" + name)).GetAttributeValue(xmldef::type), "jobStatus");
        }
    EXPECT_EQ(replaced, 1);
}

TEST_F(UnattendedProgram, ComparesOfTwoFiles) {
    RUN_INSIDE_NAMESPACES();
    scratch.Write("program/a.xml", "<diagOutput type='idResult' timeStamp='100' timeStampCaption='then' "
                                   "compareResult='same'><category name='c'><property name='p' value='1'/>"
                                   "<property name='gone'/></category></diagOutput>");
    scratch.Write("program/b.xml", "<diagOutput type='idResult' timeStamp='200' timeStampCaption='now'>"
                                   "<category name='c'><property name='p' value='2'/></category></diagOutput>");
    // A test mode and the compare's files: the files win; no engine is needed.
    ChildResult terminal = Run({"-rq", "-c", "a.xml", "b.xml", "-t"});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    XmlObject marked(terminal.out);
    EXPECT_EQ(marked.GetAttributeValue(xmldef::type), "compareResult");
    EXPECT_EQ(marked.GetAttributeValue(xmldef::compareFile1), "a.xml");
    EXPECT_EQ(marked.GetAttributeValue(xmldef::compareFile2), "b.xml");
    EXPECT_EQ(marked.FindAttribute(xmldef::compareResult), nullptr);
    EXPECT_EQ(marked.FindAttribute(xmldef::timeStamp), nullptr);
    EXPECT_NE(terminal.out.find("<property name=\"p\" value=\"2\" compareResult=\"changed\"/>"), std::string::npos)
        << terminal.out;
    EXPECT_NE(terminal.out.find("<property compareResult=\"removed\"/>"), std::string::npos) << terminal.out;

    // No engine beside the program: the loader's message, then the error.
    ChildResult noEngine = Run({"-rq", "-t"});
    EXPECT_EQ(1, noEngine.exitCode);
    const std::string error = "Unable to Initialize Diagnostics\nError: cannot load shared library: ./libjvri.so\n";
    ASSERT_GE(noEngine.err.size(), error.size()) << noEngine.err;
    EXPECT_EQ(error, noEngine.err.substr(noEngine.err.size() - error.size()));
    EXPECT_EQ("", noEngine.out);

    // The default name tells when the compare was made.
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(Run({"-c", "a.xml", "b.xml"}).exitCode, 0);
    std::vector<std::string> results = Files("compare" + stamp);
    ASSERT_EQ(results.size(), 1u);
    char year[8];
    std::tm local = {};
    localtime_r(&before, &local);
    std::strftime(year, sizeof year, "%Y", &local);
    EXPECT_EQ(results[0].substr(7, 4), year) << results[0];
}

TEST_F(UnattendedProgram, ThroughTheRunningDaemon) {
    RUN_INSIDE_NAMESPACES();
    UseRealEngine();
    ASSERT_EQ(Run({"-w"}).exitCode, 0);
    ChildResult survey = Run({"-t"});
    EXPECT_EQ(survey.exitCode, 0) << survey.err;
    ExpectSurvey(survey.out, "through the daemon");
    ChildResult test = Run({"-rq", "-t"});
    EXPECT_EQ(test.exitCode, 0) << test.err;
    EXPECT_EQ(XmlObject(test.out).GetAttributeValue(xmldef::percentComplete), "100") << test.out;
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

TEST_F(UnattendedProgram, ABlockedSurveyWritesNothing) {
    RUN_INSIDE_NAMESPACES();
    // From the engine in the program, then from the daemon's engine.
    UseScriptedEngine("<script percentComplete='100' idStatus='blocked'/>");
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_EQ(Run({"-w"}).exitCode, 0);
        }
        for (std::vector<std::string> arguments : {std::vector<std::string>{"-t"}, std::vector<std::string>{}}) {
            ChildResult blocked = Run(arguments);
            EXPECT_EQ(blocked.exitCode, 1) << round;
            EXPECT_EQ(blocked.err, "busy\n") << round;
            EXPECT_EQ(blocked.out, "") << round;
        }
        EXPECT_TRUE(Files("survey.*").empty()) << round;
    }
    ASSERT_EQ(Run({"-k"}).exitCode, 0);
}

TEST_F(UnattendedProgram, ScheduledRunsInTheCrontab) {
    RUN_INSIDE_NAMESPACES();
    std::string table = scratch.File("crontab");
    WriteFakeCrontab(scratch.File("bin"), table, scratch.File("crontab.log"));
    extra["PATH"] = scratch.File("bin") + ":/usr/bin:/bin";
    const std::string others = "# kept\n0 4 * * * /usr/sbin/rotate\t--all \n";
    std::ofstream(table) << others;
    ASSERT_EQ(Run({"-s", "3002***", "-rq"}).exitCode, 0);
    ASSERT_EQ(Run({"-s", "3002***", "-rq"}).exitCode, 0);
    ASSERT_EQ(Run({"-s", "0001**01", "-rq", "-o", "x.xml"}).exitCode, 0);
    std::string quick = "30 2 * * * (cd " + program + "; ./sentrid -rq >/dev/null)\n";
    std::string withFile = "0 1 * * 1 (cd " + program + "; ./sentrid -rq -o x.xml -f >/dev/null)\n";
    EXPECT_EQ(Read(table), others + quick + quick + withFile);
    ChildResult removed = Run({"-u"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(Read(table), others + withFile);
}

}  // namespace
