// Test scripts and the station list, byte for byte, from a profile
// document of two profiles over the survey that the real engine saved in
// factory mode ("act_cfg.xml" as the engine wrote it).
#include "Utils/plancast/tests/PlancastStation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using plancasttest::ReadFile;
using plancasttest::Station;

namespace {

// Runs a discovery to its end with the engine loaded by the driver program
// in a scratch directory, with the sample component and the floppy
// stand-in, and keeps the factory survey it saves.
class EngineSurvey : public testing::Test {
protected:
    // gtest calls this once before the first test of the suite, so the slow engine run is not
    // repeated for each test. The scratch directory is local to this function, so whatever the
    // tests need is copied into the static strings before it returns.
    static void SetUpTestSuite() {
        ScratchDir engine;
        // Creating a link throws if the name is already taken, but not if the target is absent. A
        // library that was not built therefore shows up only later, in what the engine does.
        auto link = [&engine](const std::string& directory, const std::string& name) {
            std::filesystem::create_symlink(directory + "/" + name, engine.File(name));
        };
        for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so"})
            link(ENGINE_BIN_DIR, name);
        for (const char* name : {"libchecksample.so", "checksample.en.xml", "checksample.err.xml"})
            link(SAMPLE_COMPONENT_DIR, name);
        link(FLOPPY_COMPONENT_DIR, "libcheckfloppy.so");
        std::filesystem::create_directories(engine.File("child"));
        EnvironmentChanges environment = {{"FACTORY", std::string("1")},
                                          {"SENTRID_MACHINE", std::string(ENGINE_BIN_DIR) + "/machines/default"}};
        ChildResult run =
            RunChild(std::string(ENGINE_BIN_DIR) + "/enginedriver",
                     {"enginedriver", "<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>"},
                     engine.path, environment, engine.File("child"), 240);
        // Nothing is asserted about the run here. The test checks that the survey is not empty
        // and, if it is, prints this joined output to show what the driver said.
        driverOutput = new std::string(run.out + run.err);
        survey = new std::string(ReadFile(engine.File("act_cfg.xml")));
    }
    // Deleting a null pointer does nothing, so this also works when the setup threw before it had
    // set the strings.
    static void TearDownTestSuite() {
        delete survey;
        delete driverOutput;
    }

    // Static because gtest makes a new fixture object for each test, while the results belong to
    // the whole suite. As plain pointers they start as null and need no destructor at program
    // exit.
    static std::string* survey;
    static std::string* driverOutput;
};

std::string* EngineSurvey::survey = nullptr;
std::string* EngineSurvey::driverOutput = nullptr;

// Two profiles: tests before the first belong to its script; the first
// switches device qualification on for both.
const char* const profiles = R"(<profiles product="Rack &amp; Tower">
  <runTest component="libchecksample" device="missing0" test="requiredMissing" required="1"/>
  <runTest component="libchecksample" device="missing0" test="optionalMissing"/>
  <profile keyword="Burn-in &amp; soak" abbrev="first">
    <parameter keyword="TestHrs" value="1"/>
    <parameter keyword="QualifyDevices" value="1"/>
    <parameter keyword="TestMins" value="30"/>
    <parameter keyword="Note" value="&lt;a&gt; &amp; &quot;b&quot; 'c'"/>
    <parameter keyword="TestHrs" value="2"/>
    <runTest component="libchecksample" device="sample0" test="pass" deployAll="1">
      <parameter keyword="loop" value="2"/>
      <note>kept as it is</note>
    </runTest>
    <runTest component="libcheckfloppy" device="floppy" test="read" required="1"/>
    <runTest component="libchecksample" device="sample1" test="led1" superLedTest="1"/>
    <runTest component="libchecksample" device="sample0" test="off" disabled="1"/>
    <runTest component="libchecksample" device="sample1" test="led2" superLedTest="1"/>
    <runTest component="libchecksample" device="sample0" test="notLed" superLedTest="true"/>
    <runTest component="libchecksample" device="sample1" test="led3" superLedTest="1"/>
    <loop value="2">
      <runTest component="libchecksample" device="sample1" test="again"><parameter keyword="retries" value="1"/></runTest>
    </loop>
    <loop value="3"><condition><runTest component="libchecksample" device="sample0" test="once"/></condition></loop>
  </profile>
  <profile keyword="" abbrev="second">
    <parameter keyword="TestHrs" value="0"/>
    <runTest component="libchecksample" device="missing0" test="qualifiedAway"/>
    <runTest component="libchecksample" device="sample1" test="kept"/>
  </profile>
</profiles>
)";

TEST_F(EngineSurvey, ScriptsAndStationListMatchTheGoldenFiles) {
    // Stops here when the engine saved no survey, since comparing scripts made from an empty one
    // would only hide the cause.
    ASSERT_FALSE(survey->empty()) << *driverOutput;
    Station station;
    station.Write("act_cfg.xml", *survey);
    // The path is put before the script names, so the profile abbreviated "first" is read back as
    // out/first.xml. The name attribute gives the file for the station list, out/factory.xml.
    station.Write("diagconfig.xml", R"(<diagConfig><src path="out/" name="out/factory.xml"/></diagConfig>)");
    // The same bare name is passed on the command line, so plancast has to find it relative to the
    // directory it runs in.
    station.Write("profiles.src.xml", profiles);
    ChildResult result = station.Run({"profiles.src.xml"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    for (const char* name : {"first.xml", "second.xml", "factory.xml"}) {
        // The checks in this loop do not stop the test, so one run can report several files. The
        // trace says which file a failure belongs to.
        SCOPED_TRACE(name);
        EXPECT_EQ(station.Read(std::string("out/") + name), ReadFile(std::string(GOLDEN_DIR) + "/" + name));
        // The mask with perms::all drops bits such as set-user-id and leaves the nine permission
        // bits. What remains must be exactly 0600, so a file that group or others may read fails.
        EXPECT_EQ(std::filesystem::status(station.Path(std::string("out/") + name)).permissions() &
                      std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

}  // namespace
