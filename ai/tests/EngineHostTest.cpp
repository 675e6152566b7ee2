// Loading and initialising the components, and the command dispatch, through
// the engine library in a fresh process.
#include "ai/tests/EngineDriverRun.h"
#include "xml/XmlEscape.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

using enginetest::RunDriver;

namespace {

// The match is on the raw event text, not on parsed XML, so component must come directly before
// caption, both in double quotes. An event with other attributes between the two would not be
// found.
bool HasEvent(const enginetest::DriverOutput& output, const std::string& component, const std::string& caption) {
    for (const std::string& event : output.With("EVENT"))
        if (event.find("component=\"" + component + "\" caption=\"" + caption + "\"") != std::string::npos)
            return true;
    return false;
}

// Compared as a whole where initialising should succeed, so the single quotes and the attribute
// order count. The malformed-text cases use it as the expected start of the reply.
const std::string englishInit = "<diagOutput type='InitResult' language='en'></diagOutput>";

TEST(EngineHostTest, InitializeLoadsComponentsAndAnswersCommands) {
    ScratchDir dir;
    // The first flag links libjvri.so, which the driver opens as "./libjvri.so" in its working
    // directory. The second leaves the misbehaving component out.
    enginetest::LinkEngineFiles(dir, true, false);
    enginetest::DriverOutput output =
        RunDriver(dir.path, {"<diagConfig language='en'/>", "<diagResponse test='pass' device='sample0' value='1'/>",
                             "<DIAGRESPONSE/>", "<noSuchCommand a='1'/>"});
    ASSERT_EQ(output.status, 0);
    EXPECT_EQ(output.With("INIT"), std::vector<std::string>{englishInit});
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded"));
    std::vector<std::string> replies = output.With("REPLY");
    // Has to be an ASSERT: it leaves the test on a wrong count, where an EXPECT would go on and
    // index past the end of the vector.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "<ACK/>");
    // The second command is the first one's name in capitals, so this also holds the engine to
    // ignoring case in command names.
    EXPECT_EQ(replies[1], "<ACK/>");
    // The unknown command comes back escaped, so its own markup stays text inside the reply. The
    // line breaks here are real ones: the driver prints each as a backslash and an n, and With()
    // turns them back.
    EXPECT_EQ(replies[2],
              "<diagOutput type='Exception' Language='en'>\nUnrecognized Diagnostic Command:\n'&lt;noSuchCommand "
              "a=&apos;1&apos;/&gt;'\n</diagOutput>");
}

// No exception leaves the engine's entry points: settings or a command that
// do not parse are answered with the exception reply holding the parse
// message, and the caller's process goes on with the next command.
TEST(EngineHostTest, MalformedTextGetsTheExceptionReply) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    // Ends just before the position number, which may differ from case to case, so one prefix
    // serves all the texts that do not parse.
    const std::string parseError =
        "<diagOutput type=\"Exception\">\n  <error errorCode=\"\" key=\"XML Parsing Error (line 1, position ";
    const std::string unrecognized = "<diagOutput type='Exception' Language='en'>\nUnrecognized Diagnostic Command";
    struct Case {
        const char* name;
        const char* text;
        std::string settingsReply;  // the start of Initialize's reply
        std::string commandReply;   // the start of Execute's reply
    } cases[] = {
        {"not XML", "not xml", parseError, parseError},
        {"option", "--help", parseError, parseError},
        {"truncated", "<diagConfig language='en'", parseError, parseError},
        {"empty", "", englishInit, unrecognized},
    };
    for (const Case& c : cases) {
        // The text goes in as the settings here. The driver has no options of its own, so even
        // "--help" reaches Initialize unchanged.
        enginetest::DriverOutput asSettings = RunDriver(dir.path, {c.text, "<diagStatus/>"});
        EXPECT_EQ(asSettings.status, 0) << c.name;
        std::vector<std::string> init = asSettings.With("INIT");
        ASSERT_EQ(init.size(), 1u) << c.name;
        // rfind with position 0 can only match at the very start, which makes this a "starts with"
        // check.
        EXPECT_EQ(init[0].rfind(c.settingsReply, 0), 0u) << c.name << ": " << init[0];
        // Only the count matters: after settings that failed to parse, the engine must still
        // answer a command.
        EXPECT_EQ(asSettings.With("REPLY").size(), 1u) << c.name;

        // Now the settings are good and the text is sent as a command, followed by a valid one
        // that shows the engine still works afterwards.
        enginetest::DriverOutput asCommand =
            RunDriver(dir.path, {"<diagConfig language='en'/>", c.text, "<diagStatus/>"});
        EXPECT_EQ(asCommand.status, 0) << c.name;
        std::vector<std::string> replies = asCommand.With("REPLY");
        ASSERT_EQ(replies.size(), 2u) << c.name;
        EXPECT_EQ(replies[0].rfind(c.commandReply, 0), 0u) << c.name << ": " << replies[0];
        EXPECT_EQ(replies[1].find("Exception"), std::string::npos) << c.name << ": " << replies[1];
    }
}

TEST(EngineHostTest, LanguageStaysWhenNotGiven) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    // Each RunDriver call is a process of its own, so the language of one run cannot carry over
    // into the next.
    EXPECT_EQ(RunDriver(dir.path, {"<diagConfig/>"}).With("INIT"), std::vector<std::string>{englishInit});
    EXPECT_EQ(RunDriver(dir.path, {"<diagConfig Language='fr'/>"}).With("INIT"),
              std::vector<std::string>{"<diagOutput type='InitResult' language='fr'></diagOutput>"});
}

// A language or a command carrying quotes, '<' or '&' is held by the
// replies as text: each reply parses and gives the value back.
TEST(EngineHostTest, RepliesHoldValuesWithMarkupCharacters) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    struct Case {
        const char* name;
        std::string language;  // as the caller means it
        std::string command;   // an unknown command, as sent
    } cases[] = {
        {"apostrophe", "e'n", "<noSuchCommand a=\"it's\"/>"},
        {"quote", "e\"n", "<noSuchCommand a='say \"x\"'/>"},
        {"markup", "en'><x a='1", "<noSuchCommand>&lt;/diagOutput&gt;&amp;</noSuchCommand>"},
    };
    for (const Case& c : cases) {
        // The language is escaped because it sits inside a quoted attribute: the bare apostrophe
        // of "e'n" would end the value early and the settings would not parse.
        std::string settings = "<diagConfig language='" + XmlEscaped(c.language) + "'/>";
        enginetest::DriverOutput output = RunDriver(dir.path, {settings, c.command});
        EXPECT_EQ(output.status, 0) << c.name;
        std::vector<std::string> init = output.With("INIT");
        ASSERT_EQ(init.size(), 1u) << c.name;
        XmlObject initReply(init[0]);
        EXPECT_EQ(initReply.GetAttributeValue(xmldef::language), c.language) << c.name << ": " << init[0];
        // A language put into the reply unescaped could open an element of its own, as "en'><x
        // a='1" would with its x. No child objects means it stayed text.
        EXPECT_EQ(initReply.GetNumberOfObjects(), 0u) << c.name << ": " << init[0];

        std::vector<std::string> replies = output.With("REPLY");
        ASSERT_EQ(replies.size(), 1u) << c.name;
        XmlObject reply(replies[0]);
        EXPECT_EQ(reply.GetAttributeValue(xmldef::type), "Exception") << c.name;
        EXPECT_EQ(reply.GetAttributeValue(xmldef::language), c.language) << c.name << ": " << replies[0];
        EXPECT_EQ(reply.GetNumberOfObjects(), 0u) << c.name << ": " << replies[0];
        // The parser has undone the engine's escaping, so the command must read exactly as it was
        // sent. In the markup case the command's own "&lt;" has to travel as "&amp;lt;" to come
        // back as "&lt;".
        EXPECT_NE(reply.GetContent().find("'" + c.command + "'"), std::string::npos) << c.name << ": " << replies[0];
    }
}

TEST(EngineHostTest, ConfigurationDecidesWhichComponentsLoad) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    // A second name for the same working library, so only load='0' can be what keeps it from
    // loading.
    std::filesystem::create_symlink(enginetest::SampleDir() + "/libchecksample.so", dir.File("libcheckskipped.so"));
    enginetest::WriteText(dir.File("diagconfig.xml"),
                          "<diagconfig><tc name='LIBCHECKSAMPLE.SO' load='1' debug='0'/>"
                          "<tc name='libcheckskipped.so' load='0'/></diagconfig>");
    enginetest::DriverOutput output = RunDriver(dir.path, {"<diagConfig language='en'/>"});
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded"));
    // Events name a component after its file, as checkgarbage shows in the next test, so loading
    // this link would be announced as checkskipped.
    EXPECT_FALSE(HasEvent(output, "checkskipped", "Component Loaded"));
}

TEST(EngineHostTest, LibraryThatCannotBeOpenedIsAnnouncedAndTheRestLoad) {
    ScratchDir dir;
    enginetest::LinkEngineFiles(dir, true, false);
    // The name fits a component but the content is no shared library, so opening it fails. The
    // event checked below still carries the caption "Component Loaded", so that caption alone does
    // not prove a component usable.
    enginetest::WriteText(dir.File("libcheckgarbage.so"), "not a library");
    // The name only contains ".so" and does not end in it, so the file must not be taken for a
    // component at all.
    enginetest::WriteText(dir.File("libcheckram.so.bak"), "not a component name");
    enginetest::DriverOutput output = RunDriver(dir.path, {"<diagConfig language='en'/>", "<diagResponse/>"});
    ASSERT_EQ(output.status, 0);
    EXPECT_TRUE(HasEvent(output, "checkgarbage", "Component Loaded"));
    EXPECT_TRUE(HasEvent(output, "checksample", "Component Loaded"));
    EXPECT_FALSE(HasEvent(output, "checkram", "Component Loaded"));
    EXPECT_EQ(output.With("REPLY"), std::vector<std::string>{"<ACK/>"});
}

}  // namespace
