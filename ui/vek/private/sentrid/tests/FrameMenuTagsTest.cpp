// The window's frames, the header's tab bar and command row, the exit and
// custom-test scripts, the menus and the small shared tags, in each of the
// environment modes (boot environment, boot CD, factory, survey-only) and
// for a browser on the server and on another machine.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "testsupport/ScopedEnv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>

namespace {

using diagtest::DiagProgram;

using diagtest::Has;

// Each test runs tag handlers directly and compares the markup they write. The three mode
// variables start unset, so a test enters a mode by declaring its own ScopedEnv and leaves it when
// that object's scope ends. Members are built in declaration order, so scratch must stay first:
// the members below take their paths from it.
class FrameMenuTags : public ::testing::Test {
protected:
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    ScopedEnv bootCd{"SENTRID_CD", std::nullopt};
    ScopedEnv quillon{"QUILLON", std::nullopt};
    ScopedEnv factory{"FACTORY", std::nullopt};
    // The fakes directory comes first, so a program placed there is found ahead of one with the
    // same name in /usr/bin or /bin.
    ScopedEnv path{"PATH", scratch.File("fakes") + ":/usr/bin:/bin"};
    // HealthDriver writes its marker file under this same directory, so the two paths must change
    // together.
    ScopedEnv machine{"SENTRID_MACHINE", scratch.File("machine")};

    // The environment already names both directories when the members are built; they are created
    // here, before a test body writes into them.
    void SetUp() override {
        std::filesystem::create_directories(scratch.File("machine"));
        std::filesystem::create_directories(scratch.File("fakes"));
        EnableDebugOutput(false);
    }
    // The debug switch outlives a test, and some tests end with it on, so it is turned off on both
    // sides of each test.
    void TearDown() override { EnableDebugOutput(false); }

    // The driver counts as present when the marker file exists. Removing a file that is not there
    // is no error, so a test may pass false before it ever passed true.
    void HealthDriver(bool present) {
        if (present)
            scratch.Write("machine/health-driver", "present\n");
        else
            std::filesystem::remove(scratch.File("machine/health-driver"));
    }
    // The handler gets a null control block, so a test steers it through the environment, the
    // server's static members and globals such as clientAddress. The page is cleared first so that
    // the result holds this run's output alone, and it is returned as a string of its own, which a
    // later Run does not change. EXPECT is used because gtest's ASSERT macros need a function
    // returning void.
    static std::string Run(TagHandler handler) {
        CapturedPage().clear();
        EXPECT_EQ(handler(nullptr, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    // Whether the tab's middle cell is in the bar.
    static bool TabShown(const std::string& header, int index) {
        // The quote straight after the number keeps the side cells out: for index 1 the text
        // sought starts with id="tab1", which id="tab1left" does not contain.
        return Has(header, "id=\"tab" + std::to_string(index) + "\" height=\"25\"");
    }
};

TEST_F(FrameMenuTags, TheMainFramesetLeavesAdvancedModeAndGrowsForJapanese) {
    // Set to true first, so that the false found afterwards can only come from the handler.
    DiagVekServer::advancedMode = true;
    std::string frames = Run(Default);
    EXPECT_FALSE(DiagVekServer::advancedMode);
    EXPECT_EQ(frames,
              "<frameset  rows='0,0,150,*' framespacing=0 frameborder=0 border=0 onUnload='doExit()'>\n"
              "<frame name='invisibleFrame' src='empty.htm' noresize marginwidth=0 marginheight=0 scrolling=auto>\n"
              "<frame name='commandFrame' src='xmlcommand.htm' noresize marginwidth=0 marginheight=0 "
              "scrolling=auto>\n"
              "<frame name='headerFrame' src='header.htm' marginWidth=0 marginHeight=0 scrolling='no'>\n"
              "<frameset  cols='180,*' framespacing=0 frameborder=0 border=0 name='bottomFrame' >\n"
              "<frame name='menuFrame' src='surveymenu.htm' marginWidth=10 marginHeight=10 scrolling='auto'>\n"
              "<frame name='dataFrame' src='survey.htm' marginWidth=10 marginHeight=10 scrolling='auto'>\n"
              "</frameset>\n</frameset>\n");
    // Both spellings of Japanese must give the header row 200 pixels instead of 150. Searching
    // backwards from position 0 can match only at the start, so this is a prefix test and the rest
    // of the page is not compared.
    for (const char* language : {"ja", "JPN"}) {
        quillonLanguage = language;
        EXPECT_EQ(Run(Default).rfind("<frameset  rows='0,0,200,*'", 0), 0u) << language;
    }
    // Another language after Japanese shows that the taller row does not stick from one page to
    // the next.
    quillonLanguage = "de";
    EXPECT_EQ(Run(Default).rfind("<frameset  rows='0,0,150,*'", 0), 0u);
}

// Outside survey-only mode the driver makes no difference and all five tabs show. In survey-only
// mode tabs 0 and 4 stay, and tab 3, whose menu is logmenu.htm, shows only with the driver
// present.
TEST_F(FrameMenuTags, TabsShownByModeAndHealthDriver) {
    struct Case {
        bool surveyOnly, health;
        bool shown[5];
    } cases[] = {
        {false, false, {true, true, true, true, true}},
        {false, true, {true, true, true, true, true}},
        {true, false, {true, false, false, false, true}},
        {true, true, {true, false, false, true, true}},
    };
    // Each case sets both conditions, so nothing carries over from the case before.
    for (const Case& c : cases) {
        DiagVekServer::surveyOnlyEnvior = c.surveyOnly;
        HealthDriver(c.health);
        std::string header = Run(HeaderTabs);
        for (int index = 0; index < 5; ++index) {
            // The two flags print as digits in the failure text: survey-only without the driver,
            // failing at tab 3, reads "10 tab 3".
            EXPECT_EQ(TabShown(header, index), c.shown[index]) << c.surveyOnly << c.health << " tab " << index;
            // The left cell must come and go with the middle one, or the bar would keep the edge
            // of a tab that is not there.
            EXPECT_EQ(Has(header, "id=\"tab" + std::to_string(index) + "left\""), c.shown[index]);
        }
    }
}

TEST_F(FrameMenuTags, TheTabBarAndItsScript) {
    // With no tab brought back yet, tab 0 is the selected one: its cells use the hitab classes
    // while tab 1 uses the plain tab class.
    std::string header = Run(HeaderTabs);
    EXPECT_TRUE(Has(header,
                    "   <td class=\"hitableft\" id=\"tab0left\">&nbsp;</td>\n"
                    "   <td class=\"hitab\" id=\"tab0\" height=\"25\" align=center>\n"
                    "     <a target=menuFrame href=\"surveymenu.htm\" onClick=\"doTab(0)\">Survey</a>\n"
                    "   </td>\n"
                    "   <td class=\"hitabright\" id=\"tab0right\">&nbsp;</td>\n"))
        << header;
    EXPECT_TRUE(Has(header,
                    "   <td class=\"tab\" id=\"tab1\" height=\"25\" align=center>\n"
                    "     <a target=menuFrame href='testmenu.htm' onClick='doTab(1)'>Test</a>\n"));
    EXPECT_TRUE(Has(header, "<a target=menuFrame href=\"help/helpmenu.htm\" onClick=\"doTab(4)\">Help</a>"));
    EXPECT_TRUE(Has(header, " document.getElementById(\"tab\"+currenttab).style.backgroundColor=\"#006699\";\n"));
    EXPECT_TRUE(Has(header,
                    " document.getElementById(\"tab\"+lasttab+\"left\").style.backgroundImage="
                    "\"url(tableft.gif)\";\n"));
    // Selecting tab 1 (Test) or tab 4 (Help) hides the save link.
    EXPECT_TRUE(Has(header,
                    " if ((index == 4) || (index == 1))\n {\n"
                    "   document.getElementById('save').style.display = 'none';\n"));
    // Before anything is kept, the way back leads to tab 0 and the survey menu; the second half of
    // the test changes exactly these two values.
    EXPECT_TRUE(Has(header,
                    "function doCurrentTab(){\n  if (currenttab != 0)\n  {\n"
                    "    parent.menuFrame.location='surveymenu.htm';\n    doTab(0);\n  }\n}\n"));
    EXPECT_TRUE(Has(header, "function saveFile(){\n  parent.frames.dataFrame.remoteSave();\n}\n"));
    // The Log tab refreshes the logs.
    std::string log = program.EngineLog();
    // Both commands are sought as one text, so they must reach the engine in this order with
    // nothing between them. The log is read before the header is rendered a second time.
    EXPECT_TRUE(Has(log, "Execute <diagErrorLog/>\nExecute <diagTestLog/>\n")) << log;

    // The kept number lands in both the comparison and the doTab call, and the kept page in the
    // menu frame's location.
    KeepHeaderReturn("3", "logmenu.htm");
    EXPECT_TRUE(Has(Run(HeaderTabs),
                    "function doCurrentTab(){\n  if (currenttab != 3)\n  {\n"
                    "    parent.menuFrame.location='logmenu.htm';\n    doTab(3);\n  }\n}\n"));
}

// Texts that are no tab or menu page of the header never reach its script:
// the values brought back stay those of the last good rediscovery.
TEST_F(FrameMenuTags, TheHeaderBringsBackOnlyItsOwnTabsAndMenuPages) {
    // A good pair that differs from the default of tab 0 and surveymenu.htm goes in first, so a
    // refused text can be told apart from a reset to the default.
    KeepHeaderReturn("4", "help/helpmenu.htm");
    // Besides script and tag texts, the list holds near misses: 5 is one past the last tab, -0
    // equals 0 as a number but not as text, and the last entry is a good page with a query added,
    // so a matching beginning is not enough.
    const char* const bad[] = {"0||alert(1)",
                               "x';alert(2);'",
                               "<!.DiagCancel>",
                               "<!.StringSessionKey>",
                               "<!#header.frm>",
                               "</script><script>alert(3)</script>",
                               "5",
                               "-0",
                               "",
                               "javascript:alert(4)",
                               "help/helpmenu.htm?x=1"};
    for (const char* text : bad) {
        // The same text is offered as tab and as page, and neither place in the script may take
        // it.
        KeepHeaderReturn(text, text);
        std::string header = Run(HeaderTabs);
        EXPECT_TRUE(Has(header,
                        "function doCurrentTab(){\n  if (currenttab != 4)\n  {\n"
                        "    parent.menuFrame.location='help/helpmenu.htm';\n    doTab(4);\n  }\n}\n"))
            << text << "\n"
            << header;
        EXPECT_FALSE(Has(header, "alert(")) << text;
        EXPECT_FALSE(Has(header, "<!")) << text;
    }
}

TEST_F(FrameMenuTags, TheCommandRowByClientAndMode) {
    // For a browser on the server the link calls the data frame's saveConfig itself; for another
    // machine it goes through the header's saveFile, which calls remoteSave in that frame.
    const std::string local = "onClick=\"parent.frames.dataFrame.saveConfig()\"";
    const std::string remote = "onClick=\"saveFile();\"";
    clientAddress = htonl(INADDR_LOOPBACK);
    std::string header = Run(HeaderTabs);
    EXPECT_TRUE(Has(header, "   <span id='save' style='Visibility:visible;'><a href=\"#\" " + local +
                                " title=\"Saves current page\"> Save </a>&nbsp;</span>\n"));
    EXPECT_TRUE(Has(header, "parent.frames[4].print();"));
    EXPECT_TRUE(Has(header,
                    "   &nbsp<a href=\"/\" title=\"Device Home Page\" target='_parent'> Device Home Page "
                    "</a>&nbsp;\n </td></tr>\n"));
    EXPECT_FALSE(Has(header, "doExit()\" title"));

    clientAddress = htonl(0x7f000002);
    header = Run(HeaderTabs);
    EXPECT_TRUE(Has(header, remote));
    EXPECT_FALSE(Has(header, local));

    // The boot environment swaps the print and home page links for Exit. The client is still the
    // other machine here, and the variable stays set to the end of the test.
    ScopedEnv boot("QUILLON", std::string("1"));
    header = Run(HeaderTabs);
    EXPECT_FALSE(Has(header, "print()"));
    EXPECT_TRUE(Has(header,
                    "<a href=\"#\" onClick=\"doExit()\" title=\"Terminates this session of Orvane Perceva "
                    "Diagnostics, canceling any running tests\"> Exit </a>&nbsp;\n </td></tr>\n"));
}

TEST_F(FrameMenuTags, FactoryModeWithoutDebugHasAnEmptyCommandRow) {
    // Factory mode alone leaves the command row without links; turning debug output on further
    // down brings the save link back, but not the about page.
    ScopedEnv station("FACTORY", std::string("1"));
    std::string header = Run(HeaderTabs);
    EXPECT_TRUE(Has(header,
                    "bgcolor=#006699>\n <tr><td align=right>\n </td></tr>\n <tr><td>&nbsp;</td></tr>\n"
                    "</table>\n"))
        << header;
    // The function must begin directly with the lasttab line. The row has no save element here, so
    // a lookup would give null, and setting its style would stop the script before the tab
    // changed.
    EXPECT_TRUE(Has(header, "function doTab(index){\n lasttab=currenttab;\n")) << "doTab leaves the link alone";
    EnableDebugOutput(true);
    header = Run(HeaderTabs);
    EXPECT_TRUE(Has(header,
                    "function doTab(index){\n   document.getElementById('save').style.display = 'inline';\n"
                    "   document.getElementById('save').style.visibility = 'visible';\n lasttab="));
    EXPECT_TRUE(Has(header, "onClick=\"parent.frames.dataFrame.saveConfig()\""));
    EXPECT_FALSE(Has(header, "about.htm"));
}

// The exit stops the server only for the administrator, who alone may
// stop it: anyone else's exit closes the window and asks for no stop.
TEST_F(FrameMenuTags, ExitScriptsAndCustomFrames) {
    // The two pages differ only in the query: the administrator's exit goes to
    // exit.htm?killDiags=1, anyone else's to plain exit.htm.
    for (bool administrator : {true, false}) {
        DiagVekServer::administratorRequest = administrator;
        std::string exit = Run(ExitPrompt);
        // Put back at once, so the later runs in this test do not inherit the administrator's
        // rights.
        DiagVekServer::administratorRequest = false;
        EXPECT_EQ(exit, std::string("<script language='JavaScript'>\nfunction doExit(){\n"
                                    "  if(window.confirm('You have decided to exit the Diagnostics Utility. Click "
                                    "\\\"OK\\\" to exit back to Kelvora or'+' \"Cancel\" ' + 'to return to "
                                    "Diagnostics.')){\n    location='exit.htm") +
                            (administrator ? "?killDiags=1" : "") + "';\n    top.close();\n  }\n}\n</script>\n");
    }
    std::string exit;
    {
        // On the boot CD both the question and the destination change: the whole window is sent to
        // the address that runs the stop script, with the rebooting page named after it. The block
        // ends the mode before the frame cases start.
        ScopedEnv cd("SENTRID_CD", std::string("1"));
        exit = Run(ExitPrompt);
        EXPECT_TRUE(Has(exit, "to eject the Perceva Diagnostics CD and reboot"));
        EXPECT_TRUE(Has(exit,
                        "    top.location = \"http://localhost/cgi-bin/webspawn.cgi?/etc/init.d/stop_quillon.sh "
                        "-display :0+http://localhost/rebooting.php\";\n"));
    }
    // The numbers are the first frame's height in percent, for screens up to 800 pixels wide and
    // for wider ones; the second frame gets the rest. Outside the boot environment a narrow screen
    // splits 75 to 25 and a wide one 52 to 48; inside it they split 68 to 32 and 46 to 54.
    struct Case {
        bool quillon;
        const char* narrow;
        const char* wide;
    } cases[] = {{false, "75", "52"}, {true, "68", "46"}};
    for (const Case& c : cases) {
        // An empty optional keeps the variable unset for the first case. The type is spelled out
        // because both branches of the conditional need a common one.
        ScopedEnv boot("QUILLON", c.quillon ? std::optional<std::string>("1") : std::nullopt);
        std::string frames = Run(CustomTestFrames);
        EXPECT_TRUE(Has(frames, std::string("if (screenWidth <= 800)\n  document.write('<frameset rows=\\\"") +
                                    c.narrow +
                                    "%,*\\\" framespacing=0 frameborder=1 border=1 scrolling=\\\"no\\\">')\nelse\n"))
            << frames;
        EXPECT_TRUE(Has(frames, std::string("<frameset rows=\\\"") + c.wide + "%,*"));
        EXPECT_TRUE(Has(frames, "<frame name=\"buttonFrame\" src=\"custombuttons.htm\""));
    }
}

TEST_F(FrameMenuTags, TheTestMenuByClientModeAndStation) {
    clientAddress = htonl(INADDR_LOOPBACK);
    std::string menu = Run(TestMenu);
    EXPECT_TRUE(Has(menu,
                    "      <tr><td><a id='item0' onClick=\"doTestMenuItem(0,'quicktest.htm')\" target=dataFrame "
                    "href='quicktest.htm' title='Runs a quick, general test on each device in a selected "
                    "category'>Quick</a></td></tr>\n"));
    EXPECT_TRUE(Has(menu,
                    "'customframe.htm')\" target=dataFrame href='customframe.htm' title='Performs maximum "
                    "testing on selected devices with selected parameters'>Custom</a></td>\n     </tr>\n"));
    EXPECT_TRUE(Has(menu, "value='interactive' onClick=document.menuForm.submit();>Interactive</a>"));
    EXPECT_TRUE(Has(menu, "value='unattended' onClick=document.menuForm.submit(); checked>Unattended</a>"));

    clientAddress = htonl(0x7f000002);
    // The mode is set to the very choice that another machine is not offered, so the menu must
    // neither show it nor mark the remaining choice in its place.
    DiagVekServer::testMode = "interactive";
    menu = Run(TestMenu);
    EXPECT_FALSE(Has(menu, "Interactive"));
    EXPECT_FALSE(Has(menu, " checked")) << "neither shown choice is checked";

    // At a factory station the quick test is gone and the custom test moves up to item 0. The menu
    // also tells the header frame that the custom page is the most recent test page, and adds the
    // link that clears the error log with its hidden form field.
    ScopedEnv station("FACTORY", std::string("1"));
    menu = Run(TestMenu);
    EXPECT_TRUE(Has(menu, "<tr><td><a id='item0' onClick=\"doTestMenuItem(0,'customframe.htm')\""));
    EXPECT_FALSE(Has(menu, "quicktest.htm"));
    EXPECT_TRUE(Has(menu, "<SCRIPT> parent.frames.headerFrame.mostRecentTestPage = \"customframe.htm\" </SCRIPT>\n"));
    EXPECT_TRUE(Has(menu,
                    "<a href=# onclick='ClearErrorLog();'>Clear Error Log</a>\n"
                    "<input type='hidden' name='clearErrorLog' value=''>\n"));
}

TEST_F(FrameMenuTags, TheLogMenuByJobCdSurveyOnlyAndHealth) {
    // With the driver present and no job running, this link is item 2, after the test log (0) and
    // the error log (1).
    const std::string managementLink =
        "  <tr><td><a id=item2 onClick=\"doLogMenuItem(2, 'hvllog.htm')\" target=dataFrame href='hvllog.htm'>"
        "Jarvel Log</a></td></tr>\n";
    HealthDriver(true);
    std::string menu = Run(LogMenu);
    EXPECT_TRUE(Has(menu,
                    "  <tr><td><a id=item0 onClick=\"doLogMenuItem(0, 'testlog.htm')\" target=dataFrame "
                    "href='testlog.htm'>Test Log</a></td></tr>\n"));
    EXPECT_TRUE(Has(menu, managementLink));
    EXPECT_TRUE(
        Has(menu, "    parent.frames.dataFrame.location='errorlog.htm';\n    doLogMenuItem(1, 'errorlog.htm');\n"));
    // The menu asks the engine for the job's state while it is being rendered, which is what lets
    // the scripted answer below change it.
    EXPECT_TRUE(Has(program.EngineLog(), "Execute <diagJobStatus/>"));

    // While a job runs the entry keeps its place and label, but clicking it only shows a message.
    // The script is emptied afterwards so the later menus see no running job.
    program.Script("jobState='running'");
    menu = Run(LogMenu);
    EXPECT_TRUE(Has(menu,
                    "  <tr><td><a id=item2 onClick=\"alert('Please wait for testing to complete')\" href=#>"
                    "Jarvel Log</a></td></tr>\n"));
    EXPECT_FALSE(Has(menu, managementLink));
    program.Script("");

    {
        // The driver is still present, so the entry's absence comes from the CD mode alone.
        ScopedEnv cd("SENTRID_CD", std::string("1"));
        EXPECT_FALSE(Has(Run(LogMenu), "Jarvel Log"));
        EXPECT_EQ(Run(ClockScript), "<BR>\n");
    }
    // The name tag reaches the writer as it stands, because Run calls only this handler.
    EXPECT_EQ(Run(ClockScript), "<b><!.SystemStringName></b>\n<BR>\n");

    // Without the test log the entry is renumbered from 2 to 0, and the script must open and mark
    // that same item instead of errorlog.htm as item 1.
    DiagVekServer::surveyOnlyEnvior = true;
    menu = Run(LogMenu);
    EXPECT_FALSE(Has(menu, "testlog.htm"));
    EXPECT_TRUE(Has(menu,
                    "  <tr><td><a id=item0 onClick=\"doLogMenuItem(0, 'hvllog.htm')\" target=dataFrame "
                    "href='hvllog.htm'>Jarvel Log</a></td></tr>\n"));
    EXPECT_TRUE(Has(menu, "    parent.frames.dataFrame.location='hvllog.htm';\n    doLogMenuItem(0, 'hvllog.htm');\n"));

    // Outside survey-only mode a missing driver leaves the label in place, without a link and
    // marked as not available.
    HealthDriver(false);
    DiagVekServer::surveyOnlyEnvior = false;
    EXPECT_TRUE(Has(Run(LogMenu), "  <tr><td>Jarvel Log<br>&nbsp;&nbsp;&nbsp;&nbsp; (Not available)</td></tr>\n"));
}

TEST_F(FrameMenuTags, SmallTags) {
    // Outside the boot environment and with no prompt open, both tags write nothing at all; the
    // checks below switch on one condition at a time.
    EXPECT_EQ(Run(DisableRightClick), "");
    EXPECT_EQ(Run(PromptRefresh), "");
    {
        ScopedEnv boot("QUILLON", std::string("1"));
        EXPECT_EQ(Run(DisableRightClick),
                  "<SCRIPT LANGUAGE='javascript' SRC='/diagnostics/norightclick.js'></SCRIPT>\n");
        EXPECT_EQ(Run(HelpFileName), "offline/WebHelp/PercevaDiags.htm");
    }
    EXPECT_EQ(Run(HelpFileName), "online/WebHelp/PercevaDiags.htm");
    // While the user is being prompted the page reloads itself after 600000 milliseconds, which is
    // ten minutes.
    DiagVekServer::currentlyPromptingUser = true;
    EXPECT_EQ(
        Run(PromptRefresh),
        "<script language=Javascript>\n  setTimeout(\"location.replace(location.pathname)\", 600000);\n</script>\n");
    DiagVekServer::currentlyPromptingUser = false;
    EXPECT_EQ(Run(GetCharSet), "iso-8859-1");
    // The character set follows this member, whereas the frameset test sets quillonLanguage for
    // the header's height; setting one is no substitute for the other.
    DiagVekServer::Language = "ja";
    EXPECT_EQ(Run(GetCharSet), "x-sjis");

    // The text sought closes the input tag right after its name, so it also proves that the box is
    // not checked while debug output is off.
    EXPECT_TRUE(Has(Run(DebugEnable), "<tr><td><input type='checkbox' name='debugEnableCheckbox'>Check here"));
    EnableDebugOutput(true);
    EXPECT_TRUE(Has(Run(DebugEnable), "name='debugEnableCheckbox' checked=true>Check here to enable debug output"));

    std::string legend = Run(ConditionLegend);
    EXPECT_TRUE(Has(legend, "<tr><td><font size=1 color=white><img src='failed.gif' height='9' width='9'>Failed"));
    EXPECT_FALSE(Has(legend, "Component Version"));
    {
        ScopedEnv station("FACTORY", std::string("1"));
        // The version box needs factory mode and no HOME. The variable is usually set where tests
        // run, so it has to be removed explicitly.
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_TRUE(Has(Run(ConditionLegend), "<BR>\n<BR>\n<fieldset><legend><b>Component Version</b></legend>\n"));
        // Declared inside the same block, this one is undone before the ScopedEnv that removed
        // HOME, so the two unwind in the right order.
        ScopedEnv homeSet("HOME", std::string("/root"));
        EXPECT_FALSE(Has(Run(ConditionLegend), "Component Version"));
    }
    // Survey-only mode empties the whole legend, so this check comes after those that need its
    // text.
    DiagVekServer::surveyOnlyEnvior = true;
    EXPECT_EQ(Run(ConditionLegend), "");
}

}  // namespace
