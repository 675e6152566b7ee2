// The help and error-code pages inside the test process: the tags with a
// capturing writer, the error catalogs as files of the program directory
// and the component catalog from the scripted engine.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/help/HelpPages.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "xml/Translator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;

// The members are built in the order they are declared and destroyed in reverse, and that order
// matters: the scratch directory must exist before the program takes a path inside it, and both
// variables are cleared before the program is set up, so settings of the machine running the tests
// do not reach the pages.
class HelpPages : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Decides between the online and the offline help link, which MenuItems compares word for
    // word.
    ScopedEnv quillon{"QUILLON", std::nullopt};
    // Decides the factory setting, and with it which tests tcHelp lists.
    ScopedEnv factory{"FACTORY", std::nullopt};
    // Write() puts its files in this directory while ErrorCodes lists the working directory, so
    // the two have to be the same place for a catalog to be found.
    DiagProgram program{scratch.File("program")};

    // Empties the captured page before the call, so that a test can run several tags in turn and
    // get the text of just the last one. It also checks for every tag that it returns 1. The
    // request is the same for all of them, since the tags only hand it on to the writer.
    static std::string Run(int (*tag)(EXTENSION_CONTROL_BLOCK*, TagWriter, int)) {
        CapturedPage().clear();
        FakeRequest request("GET", "/help/helpmenu.htm", "");
        EXPECT_EQ(tag(&request.ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // Every match of the pattern's first group, in order.
    static std::vector<std::string> All(const std::string& text, const std::string& pattern) {
        std::vector<std::string> found;
        // Kept in a variable because the regex iterator only points to its expression, which must
        // live as long as the loop.
        std::regex expression(pattern);
        for (std::sregex_iterator at(text.begin(), text.end(), expression), end; at != end; ++at)
            found.push_back((*at)[1]);
        return found;
    }
    void Write(const std::string& name, const std::string& text) const { scratch.Write("program/" + name, text); }
};

// Builds a catalog of one device and one test whose errors all share one message and one repair.
// Catalog("A", 2) has the codes A0 and A1. The prefix is put into the XML as it is, so it must
// hold no markup characters.
std::string Catalog(const std::string& prefix, int errors) {
    std::string text = "<errors><message name='m'>" + prefix + " message</message><repair name='r'>" + prefix +
                       " repair</repair><device caption='" + prefix + " device'><test caption='" + prefix + " test'>";
    for (int n = 0; n < errors; ++n)
        text += "<error code='" + prefix + std::to_string(n) + "' message='m' repair='r'/>";
    return text + "</test></device></errors>";
}

TEST_F(HelpPages, ErrorCodesOfEveryCatalogInListingOrder) {
    // Four files for four cases: a plain catalog, one with the mark in the middle of its name, an
    // empty one that must add nothing, and one without the mark that must not be read, so no code
    // starting with C may show up.
    Write("first.err.xml", Catalog("A", 2));
    Write("second.err.xml.bak", Catalog("B", 3));
    Write("empty.err.xml", "");
    Write("other.xml", Catalog("C", 1));
    std::vector<std::string> expected;
    // The order of a directory listing is not specified, so the expected codes are collected from
    // a listing of the same directory instead of being written down in a fixed order.
    for (const auto& entry : std::filesystem::directory_iterator(program.path)) {
        std::string name = entry.path().filename().string();
        if (name == "first.err.xml")
            expected.insert(expected.end(), {"A0", "A1"});
        else if (name == "second.err.xml.bak")
            expected.insert(expected.end(), {"B0", "B1", "B2"});
    }
    std::string page = Run(ErrorCodes);
    EXPECT_EQ(All(page, "<a name=\"([^\"]*)\">"), expected);
    std::vector<std::string> colours = All(page, "<tr bgcolor='([^']*)'>");
    // Two rows from the first catalog and three from the second. This is an ASSERT because the
    // loop below would mean little with another count.
    ASSERT_EQ(colours.size(), 5u);
    // The alternation must run on across the files. If the catalog with three rows is listed
    // first, its last row is shaded and A0 has to be plain; a colour restarted for each file would
    // shade A0.
    for (std::size_t n = 0; n < colours.size(); ++n)
        EXPECT_EQ(colours[n], n % 2 == 0 ? "#eeeeee" : "") << n;
    EXPECT_TRUE(Has(page,
                    "<a name=\"A1\">A1</a>\n</td><td width=170>\nA device, A test\n</td><td width=250>\n"
                    "A message\n</td><td width=500>\nA repair\n</td></tr>\n"));
    // rfind from position 0 can only match at the very start, so this checks how the page begins.
    EXPECT_EQ(page.rfind("<table width=100%>\n", 0), 0u);
    EXPECT_TRUE(Has(page, "</table>\n<script language=Javascript>\n"));
    // The page has to end with the open script element, directly after the last row and the end of
    // the table.
    const std::string end = "</td></tr>\n</table>\n<script language=Javascript>\n";
    EXPECT_EQ(page.substr(page.size() - end.size()), end);
}

TEST_F(HelpPages, UndefinedTextsAndEscapedCatalogs) {
    // The first error has no code, a message name that no element bears and a repair name that no
    // repair element bears, and its device and test are unnamed, so every cell falls back. The
    // second uses entities: parsing turns its code into "><x, which the page must escape again.
    Write("odd.err.xml",
          "<errors><message name='empty'></message><message name='m'>&lt;b&gt;bold&lt;/b&gt;</message>"
          "<device><test><error message='missing' repair='empty'/></test></device>"
          "<device caption='Fan &amp; &quot;duct&quot;'><test caption='Spin'>"
          "<error code='&quot;&gt;&lt;x' message='m'/></test></device></errors>");
    std::string page = Run(ErrorCodes);
    EXPECT_TRUE(Has(page,
                    "<td width=20>\nUndefined Error Code\n</td><td width=170>\nDevice Undefined, Test Name Undefined\n"
                    "</td><td width=250>\nUndefined Message\n</td><td width=500>\nUndefined Repair\n"));
    // Both the anchor name and the visible text must be escaped; a raw quote would end the
    // attribute early.
    EXPECT_TRUE(Has(page, "<a name=\"&quot;&gt;&lt;x\">&quot;&gt;&lt;x</a>"));
    EXPECT_TRUE(Has(page, "Fan &amp; &quot;duct&quot;, Spin"));
    EXPECT_TRUE(Has(page, "&lt;b&gt;bold&lt;/b&gt;"));
    EXPECT_FALSE(Has(page, "<b>bold"));
}

// A catalog as the components write them names its device by class and its
// tests by name: the rows show those, translated where a catalog does.
TEST_F(HelpPages, RowsNameTheDeviceClassAndTheTestName) {
    // Both tests report code 14, so two rows share an anchor name and differ only in the test.
    // Neither the device nor the tests have a caption, which makes the class and the name show.
    Write("bay.err.xml",
          "<errors><message name='Timeout'>Timeout</message><repair name='r'>Check the cable</repair>"
          "<device class='kpdserialDevice'><test name='KpdBaseTest'><error message='Timeout' repair='r' code='14'/>"
          "</test><test name='KpdUIDTest'><error message='Timeout' repair='r' code='14'/></test></device></errors>");
    // Translates the device class and the second test but not KpdBaseTest, so one page shows both
    // a translated name and one that stays as it is. The file name carries the language, while the
    // catalog is added below by its path without language and ending.
    scratch.Write("words.fr.xml",
                  "<catalog><entry><key>kpdserialDevice</key><value>Port serie</value></entry>"
                  "<entry><key>KpdUIDTest</key><value>Test UID</value></entry></catalog>");
    TranslatorInitialize("fr");
    TranslatorAddCatalog(scratch.File("words"));
    std::string page = Run(ErrorCodes);
    // The language belongs to the whole process, so it is set back to English for later tests. The
    // page is already captured by then, and the checks below still see the French words.
    TranslatorInitialize("en");
    EXPECT_TRUE(Has(page,
                    "<a name=\"14\">14</a>\n</td><td width=170>\nPort serie, KpdBaseTest\n</td><td width=250>\n"
                    "Timeout\n</td><td width=500>\nCheck the cable\n"));
    EXPECT_TRUE(Has(page, "\nPort serie, Test UID\n"));
    EXPECT_FALSE(Has(page, "Undefined"));
}

TEST_F(HelpPages, SearchFieldHeadingsAndTheWaitPage) {
    std::string buttons = Run(ErrorCodeButtons);
    // Compares the finished script line, so the quotes around the translated words and around str
    // are checked along with the text.
    EXPECT_TRUE(Has(buttons, "  if (!strFound) alert (\"String '\"+str+\"' not found\") // string not found\n"));
    EXPECT_TRUE(Has(buttons,
                    "   search(window.document.errorButtonForm.errorCode.value, "
                    "parent.parent.parent.frames.dataFrame.frames.codeFrame);\n"));
    EXPECT_TRUE(Has(buttons, "<table><tr><td><input type=text name=\"errorCode\" size=6 maxlength=\"6\"></td>\n<td>"));
    EXPECT_TRUE(Has(buttons, "onClick='FindErrorCode()'"));
    EXPECT_TRUE(Has(buttons, "<td class=heading width=170>Device, Test</td>\n"));
    EXPECT_EQ(Run(PleaseWait),
              "<body onload=\"document.location='help/errorcode.htm'\">\n"
              "<center><table width=100%><tr><td class=head>please wait - Retrieving Error Codes</td></tr></table>"
              "</center>\n</body>\n");
    // An empty page is the expected result here; Run still checks that the tag returns 1.
    EXPECT_EQ(Run(HelpContent), "");
}

TEST_F(HelpPages, MenuItems) {
    // Kept apart because it is expected twice: as the start of the full menu and as the only item
    // in a survey-only environment.
    const std::string first =
        "<tr><td><a id='item0' onClick=\"doMenuItem(0, 'online/WebHelp/PercevaDiags.htm')\"\n"
        "   target=dataFrame href='online/WebHelp/PercevaDiags.htm'>"
        "Orvane Perceva Diagnostics Help Content</a></td></tr>\n";
    std::string menu = Run(HelpMenu);
    EXPECT_EQ(menu, "  <tr><td><b>Topics in this help include:</b></td></tr>\n" + first +
                        "<tr><td><a id='item1' onClick=\"doMenuItem(1, '/diagnostics/help/errorcodeframe.htm')\"\n"
                        "   target=dataFrame href='/diagnostics/help/errorcodeframe.htm'>Error Codes</a></td></tr>\n"
                        "<tr><td><a id='item2' onClick=\"doMenuItem(2, '/diagnostics/help/tchelp.htm')\"\n"
                        "   target=dataFrame href='/diagnostics/help/tchelp.htm'>Test Component</a></td></tr>\n");
    // Only the heading and item 0 may remain, as the error codes and the test component help are
    // left out.
    DiagVekServer::surveyOnlyEnvior = true;
    EXPECT_EQ(Run(HelpMenu), "  <tr><td><b>Topics in this help include:</b></td></tr>\n" + first);
    // Overrides the fixture's cleared variable until the end of this test. The menu is built again
    // afterwards, so its link must now lead to the offline document.
    ScopedEnv offline("QUILLON", "1");
    EXPECT_TRUE(Has(Run(HelpMenu),
                    "doMenuItem(0, 'offline/WebHelp/PercevaDiags.htm')\"\n"
                    "   target=dataFrame href='offline/WebHelp/PercevaDiags.htm'>"));
}

// One component whose device holds every combination of field test and
// destructive, a device without caption, and a second component.
const char* const componentCatalog =
    "<diagOutput type='catResult'>"
    "<tc name='libcheckfan.so'>"
    "<device caption='Fan &lt;1&gt;'>"
    "<test caption='Spin' description='spins' fieldtest='1' destructive='0' quick='1' complete='1'>"
    "<parameter caption='Speed' description='rpm' defaultValue='1200'/><parameter/></test>"
    "<test caption='Bench' description='bench only' fieldtest='0' destructive='0' complete='1'/>"
    "<test caption='Stall' fieldtest='1' destructive='1' complete='1'/>"
    "<test caption='Burn' fieldtest='0' destructive='1'/>"
    "</device>"
    "<device><test caption='Quiet' fieldtest='1' destructive='0'/></device>"
    "<device caption='Nothing listed'><test caption='Hidden' fieldtest='0' destructive='1'/></device>"
    "</tc><tc name='libcheckempty.so'/></diagOutput>";

TEST_F(HelpPages, TestComponentHelpFilters) {
    Write("catalog.xml", componentCatalog);
    // Names the file that the scripted engine gives as its reply to the catalog request of tcHelp.
    program.Script("diagCatalogReply='catalog.xml'");
    struct Case {
        bool factory, advanced;
        std::vector<std::string> tests;
    };
    // Spin and Quiet are field tests that destroy nothing and pass every filter. Bench is no field
    // test, so it needs factory mode; Stall is destructive, so it needs advanced mode; Burn and
    // Hidden are both and need the two together.
    const Case cases[] = {
        {false, false, {"Spin", "Quiet"}},
        {false, true, {"Spin", "Stall", "Quiet"}},
        {true, false, {"Spin", "Bench", "Quiet"}},
        {true, true, {"Spin", "Bench", "Stall", "Burn", "Quiet", "Hidden"}},
    };
    for (const Case& c : cases) {
        // Names the failing case by its two flags: "01" means advanced mode without factory mode.
        SCOPED_TRACE(std::to_string(c.factory) + std::to_string(c.advanced));
        // Lives for one round of the loop, so each case sets or clears the variable for itself.
        ScopedEnv station("FACTORY", c.factory ? std::optional<std::string>("1") : std::nullopt);
        DiagVekServer::advancedMode = c.advanced;
        std::string page = Run(tcHelp);
        // Exactly four spaces and then the line break mark a test row. Parameter rows have eight,
        // so the pattern passes over them and only test captions are collected.
        EXPECT_EQ(All(page, "<td class=subhead nowrap>&nbsp;&nbsp;&nbsp;&nbsp;\n([^&<]*)</td>"), c.tests);
        // The only test of this device is Hidden, so its caption may appear only when both flags
        // let that test through.
        EXPECT_EQ(Has(page, "Nothing listed"), c.factory && c.advanced);
        // The word stands in the last cell of destructive tests. Each advanced case lists at least
        // one, Stall, and the other cases list none.
        EXPECT_EQ(Has(page, "<td>\nAdvanced</td></tr>"), c.advanced);
    }
}

TEST_F(HelpPages, TestComponentHelpRows) {
    Write("catalog.xml", componentCatalog);
    program.Script("diagCatalogReply='catalog.xml'");
    std::string page = Run(tcHelp);
    // Neither flag is set, so only Spin and Quiet are listed. The colours run through captions,
    // tests and parameters alike: the Fan caption is shaded, Spin plain, Speed shaded, the unnamed
    // parameter plain and Quiet shaded. Spin is both quick and complete and shows as quick. The
    // expected text reaches to the end of the table, so an extra row would fail the check.
    EXPECT_EQ(page.rfind("<table><tr><td class='head'>Test Component Help</td></tr></table>\n<table width=100%>\n"
                         "<tr><td class=heading colspan=4>libcheckfan.so</td></tr>\n"
                         "<tr bgcolor='#eeeeee'><td  colspan=4 class='head'>Fan &lt;1&gt;</td></tr>\n"
                         "<tr bgcolor=''><td class=subhead nowrap>&nbsp;&nbsp;&nbsp;&nbsp;\nSpin</td><td>\nspins"
                         "</td><td width=85>\nQuick Test</td><td>\n</td></tr>\n"
                         "<tr bgcolor='#eeeeee'><td class=subhead nowrap>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                         "&nbsp;\nSpeed</td><td>\nrpm</td><td colspan=2>\n1200</td></tr>\n"
                         "<tr bgcolor=''><td class=subhead nowrap>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                         "&nbsp;\nUndefined</td><td>\nDescription Undefined</td><td colspan=2>\nUndefined</td></tr>\n"
                         // The device without a caption: its test follows on.
                         "<tr bgcolor='#eeeeee'><td class=subhead nowrap>&nbsp;&nbsp;&nbsp;&nbsp;\nQuiet</td><td>\n"
                         "Description Undefined</td><td width=85>\n</td><td>\n</td></tr>\n"
                         "<tr><td class=heading colspan=4>libcheckempty.so</td></tr>\n</table>\n",
                         0),
              0u)
        << page;
    DiagVekServer::advancedMode = true;
    // Stall has no description and is complete but not quick, so this row covers the undefined
    // description, the other kind of test and the mark for a destructive test.
    EXPECT_TRUE(Has(Run(tcHelp),
                    "\nStall</td><td>\nDescription Undefined</td><td width=85>\nComplete Test</td><td>\n"
                    "Advanced</td></tr>\n"));
}

}  // namespace
