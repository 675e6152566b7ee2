// Loading and initialising the components, and the command dispatch, through
// the engine library in a fresh process.
#include "EngineDriverRun.h"

#include <gtest/gtest.h>

using enginetest::RunDriver;

namespace {

bool HasEvent(const enginetest::DriverOutput& output, const std::string& component, const std::string& caption) {
    for (const std::string& event : output.With("EVENT"))
        if (event.find("component=\"" + component + "\" caption=\"" + caption + "\"") != std::string::npos)
            return true;
    return false;
}

const std::string englishInit = "<diagOutput type='InitResult' language='en'></diagOutput>";

TEST(EngineHostTest, InitializeLoadsComponentsAndAnswersCommands) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    enginetest::DriverOutput output =
        RunDriver(dir.path, {"<diagConfig language='en'/>", "<diagResponse test='pass' device='sample0' value='1'/>",
                             "<DIAGRESPONSE/>", "<noSuchCommand a='1'/>"});
    ASSERT_EQ(output.status, 0);
    EXPECT_EQ(output.With("INIT"), std::vector<std::string>{englishInit});
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded"));
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "<ACK/>");
    EXPECT_EQ(replies[1], "<ACK/>");
    EXPECT_EQ(replies[2],
              "<diagOutput type='Exception' Language='en'>\nUnrecognized Diagnostic Command:\n'<noSuchCommand "
              "a='1'/>'\n</diagOutput>");
}

TEST(EngineHostTest, LanguageStaysWhenNotGiven) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    EXPECT_EQ(RunDriver(dir.path, {"<diagConfig/>"}).With("INIT"), std::vector<std::string>{englishInit});
    EXPECT_EQ(RunDriver(dir.path, {"<diagConfig Language='fr'/>"}).With("INIT"),
              std::vector<std::string>{"<diagOutput type='InitResult' language='fr'></diagOutput>"});
}

TEST(EngineHostTest, ConfigurationDecidesWhichComponentsLoad) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    std::filesystem::create_symlink(enginetest::SampleDir() + "/libchecksample.so", dir.File("libcheckskipped.so"));
    enginetest::WriteText(dir.File("diagconfig.xml"),
                          "<diagconfig><tc name='LIBCHECKSAMPLE.SO' load='1' debug='0'/>"
                          "<tc name='libcheckskipped.so' load='0'/></diagconfig>");
    enginetest::DriverOutput output = RunDriver(dir.path, {"<diagConfig language='en'/>"});
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded"));
    EXPECT_FALSE(HasEvent(output, "checkskipped", "Component Loaded"));
}

TEST(EngineHostTest, LibraryThatCannotBeOpenedIsAnnouncedAndTheRestLoad) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    enginetest::WriteText(dir.File("libcheckgarbage.so"), "not a library");
    enginetest::WriteText(dir.File("libcheckram.so.bak"), "not a component name");
    enginetest::DriverOutput output = RunDriver(dir.path, {"<diagConfig language='en'/>", "<diagResponse/>"});
    ASSERT_EQ(output.status, 0);
    EXPECT_TRUE(HasEvent(output, "checkgarbage", "Component Loaded"));
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded"));
    EXPECT_FALSE(HasEvent(output, "checkram", "Component Loaded"));
    EXPECT_EQ(output.With("REPLY"), std::vector<std::string>{"<ACK/>"});
}

}  // namespace
