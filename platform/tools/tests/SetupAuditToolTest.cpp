// The configuration-verify stand-in as the page runs it: in a directory
// holding "actual.xml", with a machine profile that may name the expected
// configuration; the verdict file it writes is read back.
#include "testsupport/RunProgram.h"
#include "testsupport/ScratchDir.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Stream buffer iterators keep white space, so the text is returned exactly as written. A file
// that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cases below rest on these values: total 65536 and cores 24 match, an expected total of
// 131072 differs, and there is a device of class processor but none of class nic.
const char* const actual =
    "<diagOutput type='idResult'><device name='cpu0' class='processor'>"
    "<property name='cores' value='24'/></device><memory total='65536'/></diagOutput>";

TEST(SetupAuditTool, ComparesTheActualConfigurationWithTheProfile) {
    struct Case {
        const char* name;
        std::string expected;  // the profile's expectedconfig.xml; empty: none
        std::string verdict;   // the root's verifyResult
        std::string failures;  // the verdict's children
    } cases[] = {
        {"no expectation passes", "", "passed", ""},
        {"matching values and devices pass",
         "<expectedConfiguration><property name='mem' path='memory/@total' value='65536'/>"
         "<property name='cores' path=\"device[@name='cpu0']/property/@value\" value='24'/>"
         "<device name='cpu0' path=\"device[@class='processor']\"/></expectedConfiguration>",
         "passed", ""},
        {"a differing value fails",
         "<expectedConfiguration><property name='mem' caption='Memory' path='memory/@total' value='131072'/>"
         "</expectedConfiguration>",
         "failed",
         "<property name=\"mem\" caption=\"Memory\" value=\"131072\" actual=\"65536\" verifyResult=\"value "
         "differs\"/>"},
        {"a missing device fails",
         "<expectedConfiguration><device class='NIC' path=\"device[@class='nic']\"/></expectedConfiguration>", "failed",
         "<device class=\"NIC\" verifyResult=\"not found\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.Write("program/actual.xml", actual);
        // This gives every case a profile directory, so the case without an expectation differs
        // from the others just by the absence of expectedconfig.xml.
        dir.Write("profile/smbios.bin", "");
        // An empty expectation means no file at all, not an empty one: the tool passes the machine
        // when the file cannot be read, whereas empty text would go to the XML parser.
        if (!c.expected.empty())
            dir.Write("profile/expectedconfig.xml", c.expected);
        // The output name is relative, so the verdict lands in the program directory, where the
        // tool also looks for actual.xml.
        ProgramOutput run = RunProgram(SETUPAUDIT_PROGRAM, {"-o", "out.xml"},
                                       {{"SENTRID_MACHINE", dir.File("profile")}}, dir.File("program"));
        // The status is 0 for failed verdicts too, because it tells whether the verdict was
        // written and not what it says.
        EXPECT_EQ(run.status, 0);
        XmlObject verdict(ReadText(dir.File("program/out.xml")));
        EXPECT_EQ(verdict.GetAttributeValue("verifyResult"), c.verdict);
        std::string children;
        for (const XmlObject* child = verdict.BeginObjects(); child != verdict.EndObjects(); ++child) {
            std::string text = child->GetXmlString();
            // Cutting before the first '<' and after the last '>' drops any layout around the
            // element, so that a child on its own indented line compares equal to the bare
            // "<device .../>".
            text.erase(0, text.find('<'));
            children += text.substr(0, text.rfind('>') + 1);
        }
        // This compares text, so the order of attributes counts: it has to be the order in which
        // the tool sets them. Attributes that are empty in the expectation, such as the missing
        // device's name, do not appear.
        EXPECT_EQ(children, c.failures);
    }
}

TEST(SetupAuditTool, WithoutAnActualConfigurationItFails) {
    ScratchDir dir;
    dir.Write("profile/expectedconfig.xml", "<expectedConfiguration/>");
    // The file's content does not matter; it is there so that the program directory exists to run
    // in while actual.xml is absent.
    dir.Write("program/keep", "");
    // With no -o argument the verdict goes to the default name, staudoutput.xml.
    ProgramOutput run =
        RunProgram(SETUPAUDIT_PROGRAM, {}, {{"SENTRID_MACHINE", dir.File("profile")}}, dir.File("program"));
    EXPECT_EQ(run.status, 0);
    XmlObject verdict(ReadText(dir.File("program/staudoutput.xml")));
    // A verdict without the attribute would also differ from "passed", so the second check demands
    // that some reason is given.
    EXPECT_NE(verdict.GetAttributeValue("verifyResult"), "passed");
    EXPECT_NE(verdict.GetAttributeValue("verifyResult"), "");
    // A bad command line writes nothing.
    EXPECT_EQ(RunProgram(SETUPAUDIT_PROGRAM, {"-x"}, {}, dir.File("program")).status, 2);
}

}  // namespace
