#include "EngineSandbox.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& output, const std::string& label) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, label.size() + 1, label + " ") == 0)
            lines.push_back(line.substr(label.size() + 1));
    return lines;
}

bool HasEvent(const std::string& output, const std::string& component, const std::string& caption) {
    for (const std::string& event : Lines(output, "EVENT"))
        if (event.find("component=\"" + component + "\" caption=\"" + caption + "\"") != std::string::npos)
            return true;
    return false;
}

TEST(EngineHost, InitializeLoadsComponentsAndAnswersCommands) {
    EngineSandbox engine;
    engine.AddSampleComponent();
    std::string output = engine.Drive("<diagConfig language='en'/>",
                                      {"<diagResponse test='pass' device='sample0' value='1'/>",
                                       "<DIAGRESPONSE/>", "<noSuchCommand a='1'/>"});
    ASSERT_EQ(engine.status, 0) << engine.Errors();
    EXPECT_EQ(Lines(output, "INIT"), std::vector<std::string>{"<diagOutput type='InitResult' language='en'></diagOutput>"});
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded")) << output;
    std::vector<std::string> replies = Lines(output, "REPLY");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "<ACK/>");
    EXPECT_EQ(replies[1], "<ACK/>");
    EXPECT_EQ(replies[2],
              "<diagOutput type='Exception' Language='en'>\\nUnrecognized Diagnostic Command:\\n'<noSuchCommand "
              "a='1'/>'\\n</diagOutput>");
}

TEST(EngineHost, LanguageStaysWhenNotGiven) {
    EngineSandbox engine;
    std::string output = engine.Drive("<diagConfig/>");
    EXPECT_EQ(Lines(output, "INIT"), std::vector<std::string>{"<diagOutput type='InitResult' language='en'></diagOutput>"});
    output = engine.Drive("<diagConfig Language='fr'/>");
    EXPECT_EQ(Lines(output, "INIT"), std::vector<std::string>{"<diagOutput type='InitResult' language='fr'></diagOutput>"});
}

TEST(EngineHost, ConfigurationDecidesWhichComponentsLoad) {
    EngineSandbox engine;
    engine.AddSampleComponent();
    engine.AddSampleComponent("libcheckskipped.so");
    engine.WriteFile("diagconfig.xml",
                     "<diagconfig><tc name='LIBCHECKSAMPLE.SO' load='1' debug='0'/>"
                     "<tc name='libcheckskipped.so' load='0'/></diagconfig>");
    std::string output = engine.Drive("<diagConfig language='en'/>");
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded")) << output;
    EXPECT_FALSE(HasEvent(output, "checkskipped", "Component Loaded")) << output;
}

TEST(EngineHost, BrokenComponentIsReportedAndTheRestLoad) {
    EngineSandbox engine;
    engine.AddSampleComponent();
    engine.WriteFile("libcheckbroken.so", "not a library");
    engine.WriteFile("libcheckram.so.bak", "ignored: not a component name");
    std::string output = engine.Drive("<diagConfig language='en'/>", {"<diagResponse/>"});
    ASSERT_EQ(engine.status, 0) << engine.Errors();
    EXPECT_TRUE(HasEvent(output, "checkbroken", "Component Loaded")) << output;
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded")) << output;
    EXPECT_FALSE(HasEvent(output, "checkram", "Component Loaded")) << output;
    EXPECT_NE(engine.Errors().find("libcheckbroken.so"), std::string::npos) << engine.Errors();
    EXPECT_EQ(Lines(output, "REPLY"), std::vector<std::string>{"<ACK/>"});
}

}  // namespace
