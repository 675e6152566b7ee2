// The survey pages on a program directory with the scripted engine, whose
// saved-survey list is the survey library's: the menu and its level post,
// the page body (view chooser, current survey, one category, the save
// step, the surveyLog outcome shown once), and the survey post (compare
// choices, deleting saved surveys, the surveyLog file on disk and diskette,
// refused names).
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"
#include "ui/vek/private/sentrid/tests/MediaFakes.h"
#include "ui/vek/private/sentrid/pages/SurveyPages.h"
#include "ui/vek/private/customtest/CustomTest.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::ReadFile;

using diagtest::Count;
using diagtest::Has;

// The order of the categories fixes the menu indexes: overview 0, operatingSystem 1, storage 2,
// system 3. The storage category holds a device of its own name, which changes how it is drawn;
// there are two test elements, and one techDetail structure that the plain view hides. Tests below
// count on each of these.
const char identification[] =
    "<diagOutput percentComplete='100'>"
    "<category name='overview' caption='Overview'><property name='model' caption='Model' value='Rack 9'/></category>"
    "<category name='operatingSystem' caption='Operating System'><property name='os' caption='OS' "
    "value='Linux'/></category>"
    "<category name='storage' caption='Disks &amp; &lt;Arrays&gt;'>"
    "<device name='storage' caption='Controller'><property name='slot' caption='Slot' value='3'/>"
    "<test name='t' caption='Disk test'/></device>"
    "</category>"
    "<category name='system' caption='System'>"
    "<device name='cpu' caption='CPU' value='x86'><property name='speed' caption='Speed' value='2 GHz'/>"
    "<test name='cpuTest' caption='CPU test'/></device>"
    "<structure name='tech' caption='Technical' techDetail='1'/>"
    "</category>"
    "</diagOutput>";

// The caption goes into the attribute as given, so a caller must pass it escaped already. The
// declaration stands on a line of its own because the surveyLog test cuts it off at the first line
// break. Category, device and property names match those of the identification result, so a
// comparison of the two finds the speed as a changed value and not as a missing one.
std::string SavedSurvey(unsigned long stamp, const std::string& caption, const std::string& speed) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<diagOutput timeStamp='" + std::to_string(stamp) +
           "' timeStampCaption='" + caption +
           "'>\n<category name='system' caption='System'>\n<device name='cpu' caption='CPU' value='x86'>"
           "<property name='speed' caption='Speed' value='" +
           speed + "'/></device>\n</category>\n</diagOutput>\n";
}

// The pages keep their state in globals: surveyPageState, the shown survey, writeFailed and the
// identification result. The fixture puts these back before each test, and a test then drives the
// page tags through Run, or calls SurveyPost directly and reads the globals and the next page.
class SurveyPages : public ::testing::Test {
protected:
    // Declared before program, whose initializer calls scratch.File: members are built in the
    // order of declaration and destroyed in reverse, so the directory's owner also outlives the
    // program set up in it.
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    ScopedEnv quillon{"QUILLON", std::nullopt};
    ScopedEnv factory{"FACTORY", std::nullopt};

    // Assigning the identification result anew also undoes what an earlier test did to it, such as
    // an added error or a changed speed.
    void SetUp() override {
        surveyPageState = SurveyPageState();
        ForgetShownSurvey();
        writeFailed = 0;
        DiagVekServer::IDObject = XmlObject(identification);
    }
    // The same globals are cleared again so that a document or a pending outcome of the last test
    // does not reach other tests in the same process.
    void TearDown() override {
        surveyPageState = SurveyPageState();
        ForgetShownSurvey();
        writeFailed = 0;
    }

    // CapturedPage is one shared buffer, so it is cleared first; otherwise the text would still
    // hold the page before, and the checks that something is absent would fail. The returned
    // string is a copy that stays valid over the next Run. A test that needs the answer's status
    // makes its own FakeRequest, since the request here ends with the call.
    static std::string Run(TagHandler tag, const std::string& form = "") {
        FakeRequest request("GET", "/survey.htm", form);
        CapturedPage().clear();
        EXPECT_EQ(tag(&request.ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    // The stream is a temporary: it is closed at the end of the statement, so the file is complete
    // on disk before the next post reads it.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(program.path + "/" + name) << text;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(program.path + "/" + name); }
};

TEST_F(SurveyPages, TheMenuListsTheCategoriesAndMarksTheLevel) {
    // The level is kept in surveyPageState by the post and read by the menu drawn afterwards, so
    // the two calls must come in this order.
    SurveyMenuPost("level=Advanced");
    std::string menu = Run(SurveyMenu);
    // The text is compared whole, which also fixes the order of the links: Overview, then All,
    // then the other categories. All takes the index after the last category, 4 for the four
    // categories here, although it is drawn second.
    EXPECT_EQ(menu,
              "<fieldset><legend> View </legend>\n"
              "<table><tr><td> \n"
              "Level : <select name=level onchange=surveyMenuForm.submit()>\n"
              "<option name=Summary value=Summary>Summary</option>\n"
              "<option name=Advanced value=Advanced selected>Advanced</option>\n"
              "</select></td></tr></table></fieldset>\n"
              "<fieldset><legend> Categories </legend><table>\n"
              "<tr><td><a id='item0' onClick='doMenuItem(0,\"survey.htm?category=overview\")'\n"
              "   target=dataFrame href='survey.htm?category=overview'> Overview  </a></td></tr>\n"
              "<tr><td><a id='item4' onClick='doMenuItem(4, \"survey.htm\")'\n"
              "   target=dataFrame href='survey.htm?category='> All  </a></td></tr>\n"
              "<tr><td>&nbsp;</td></tr>\n"
              "<tr><td><a id='item1' onClick='doMenuItem(1,\"survey.htm?category=operatingSystem\");'\n"
              "   target=dataFrame href='survey.htm?category=operatingSystem'>  Operating System   </a></td></tr>\n"
              "<tr><td><a id='item2' onClick='doMenuItem(2,\"survey.htm?category=storage\");'\n"
              "   target=dataFrame href='survey.htm?category=storage'>  Disks &amp; &lt;Arrays&gt;   </a></td></tr>\n"
              "<tr><td><a id='item3' onClick='doMenuItem(3,\"survey.htm?category=system\");'\n"
              "   target=dataFrame href='survey.htm?category=system'>  System   </a></td></tr>\n");

    // A post without the level marks neither option.
    SurveyMenuPost("other=1");
    EXPECT_EQ(surveyPageState.surveyLevel, "");
    menu = Run(SurveyMenu);
    EXPECT_FALSE(Has(menu, " selected")) << menu;

    // The boot environment has no operating-system link; the indexes stay.
    ScopedEnv boot{"QUILLON", "1"};
    // Leaving out the operating system does not renumber the rest: storage keeps 2 and All keeps
    // 4, the same indexes as in the full menu.
    menu = Run(SurveyMenu);
    EXPECT_FALSE(Has(menu, "operatingSystem"));
    EXPECT_TRUE(Has(menu, "<a id='item2' onClick='doMenuItem(2,"));
    EXPECT_TRUE(Has(menu, "<a id='item4' onClick='doMenuItem(4, "));
}

// The name a'b"c d holds both quotes and a space, any of which could end the attribute or the
// script string it stands in. In links and scripts it must appear as a%27b%22c%20d, and in the
// hidden field with character references.
TEST_F(SurveyPages, ACategoryNameIsEncodedInTheMenuAndTheSaveScript) {
    DiagVekServer::IDObject =
        XmlObject("<diagOutput><category name='first'/><category name=\"a'b&quot;c d\" caption='x'/></diagOutput>");
    std::string menu = Run(SurveyMenu);
    EXPECT_TRUE(Has(menu,
                    "doMenuItem(1,\"survey.htm?category=a%27b%22c%20d\");'\n"
                    "   target=dataFrame href='survey.htm?category=a%27b%22c%20d'>"))
        << menu;
    // The name makes a round trip: the encoded form value is decoded, matched to the category,
    // then encoded again for the save script.
    std::string page = Run(SurveyContent, "category=a%27b%22c%20d");
    EXPECT_TRUE(Has(page, "location = \"survey.htm?saveConfig=2&category=a%27b%22c%20d\";\n")) << page;
    // Either spelling of the apostrophe's character reference passes, with or without the leading
    // zero.
    EXPECT_TRUE(Has(page, "<input type=hidden name='category' value='a&#39;b&quot;c d'>\n") ||
                Has(page, "<input type=hidden name='category' value='a&#039;b&quot;c d'>\n"))
        << page;
}

// The chooser offers the capture's schedule to the administrator alone,
// who alone may schedule captures.
TEST_F(SurveyPages, TheChooserShowsTheViewAndIsAbsentInTheBootAndFactoryEnvironments) {
    for (bool administrator : {true, false}) {
        SCOPED_TRACE(administrator ? "the administrator" : "anyone else");
        // The flag is a global that the page reads while it is drawn, so it is set just before Run
        // and cleared right after; left set, it would make the requests that follow the
        // administrator's too.
        DiagVekServer::administratorRequest = administrator;
        std::string page = Run(SurveyContent);
        DiagVekServer::administratorRequest = false;
        EXPECT_TRUE(Has(page,
                        "<table width=100%>\n<tr><td\nclass=head\n>View Current System Configuration : <input "
                        "type=radio name=compare_no id='compare' value=compare onclick='ReloadSurveyPage()' checked\n"
                        "></td><td>\nCompare System Configuration Changes"));
        EXPECT_EQ(Has(page, "<td><input type=button value='Schedule Captures' onclick=window.open(\"schedule.htm\","),
                  administrator);
        EXPECT_EQ(Has(page, "Schedule Captures"), administrator);
        EXPECT_TRUE(Has(page, "</tr>\n</table>\n<hr>\n<input type=hidden name=vm id=vm>\n"));
    }
    std::string page;
    for (const char* variable : {"QUILLON", "FACTORY"}) {
        ScopedEnv set{variable, "1"};
        page = Run(SurveyContent);
        EXPECT_FALSE(Has(page, "compare_no")) << variable;
        EXPECT_FALSE(Has(page, "Schedule Captures")) << variable;
        // The category table follows the hidden field directly, with no chooser table and no rule
        // between them.
        EXPECT_TRUE(Has(page, "<input type=hidden name=vm id=vm>\n<table width=100%>\n")) << variable;
    }
}

TEST_F(SurveyPages, TheCurrentSurveyAllCategoriesOrOne) {
    // A leftover compare choice is planted here to show that drawing the current view clears it.
    surveyPageState.leftSelection = "x";
    std::string page = Run(SurveyContent);
    EXPECT_EQ(surveyPageState.leftSelection, "");
    // The storage category has one child of its own name: drawn from it,
    // which is the subhead row.
    EXPECT_TRUE(Has(page,
                    "<table width=100%>\n  <tr bgcolor='#006699'>\n<td class='subhead' colspan=2 nowrap><font "
                    "color=white> Controller &nbsp; </font></td></tr>\n"))
        << page;
    // The category's own caption, "Disks & <Arrays>", must not appear, since the heading comes
    // from its device, "Controller".
    EXPECT_FALSE(Has(page, "Disks &amp;"));
    EXPECT_TRUE(Has(page, "<font color=white> System &nbsp; </font>"));
    EXPECT_FALSE(Has(page, "Technical"));  // "Summary"
    // One closing row for each of the four categories.
    EXPECT_EQ(Count(page, "<tr><td></td><td width=50%>&nbsp;</td></tr>\n</table>\n"), 4);
    EXPECT_TRUE(Has(page, "</table>\n</div>\n</form>\n"));
    // With all categories shown, the copy equals the identification result text for text, its
    // tests included. With one category chosen, below, the copy is that category's element and its
    // tests are taken out.
    EXPECT_EQ(ShownSurvey().GetXmlString(), DiagVekServer::IDObject.Get().GetXmlString());
    EXPECT_EQ(surveyPageState.surveyCategory, "");

    page = Run(SurveyContent, "category=system");
    EXPECT_EQ(Count(page, "<table width=100%>\n"), 2) << page;  // the chooser's and the category's
    EXPECT_TRUE(Has(page,
                    "<table width=100%>\n  <tr bgcolor='#006699'>\n<td class='subhead' colspan=2 nowrap><font "
                    "color=white> CPU &nbsp; x86 </font></td></tr>\n"))
        << page;
    // The shown survey is now the category itself and not the diagOutput root, so the device is
    // looked up directly under it.
    EXPECT_EQ(ShownSurvey().GetAttributeValue("name"), "system");
    EXPECT_EQ(ShownSurvey().FindObjects("device").at(0)->FindObjects("test").size(), 0u);
    // Both tests are still in the result, the controller's and the CPU's: removing them worked on
    // the copy. Taking them out of the result itself would lose them for other pages that use it.
    EXPECT_EQ(DiagVekServer::IDObject.Get().FindMatchingObjects("category/device/test", "").size(), 2u);

    // A category that matches nothing draws no table and keeps the device.
    page = Run(SurveyContent, "category=nothing");
    // The one table left is the chooser's.
    EXPECT_EQ(Count(page, "<table width=100%>\n"), 1);
    EXPECT_TRUE(Has(page, "<input type=hidden name=vm id=vm>\n</div>\n</form>\n"));
    EXPECT_EQ(ShownSurvey().GetAttributeValue("name"), "system");
}

// The current view keeps a copy of what it showed, made again only after
// the identification result has changed: every way the result changes is
// seen by the next page, and until then the copy stays what was shown.
TEST_F(SurveyPages, TheShownSurveyFollowsEveryChangeOfTheResult) {
    // Each case changes the result in a different way: by assigning a new document, by editing an
    // element through Edit, and by the custom test page's own function. A way of changing it that
    // the page did not notice would leave the old copy in place, and the last two checks of the
    // loop would fail.
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* shown;  // in the copy after the change
    };
    const Case cases[] = {
        {"replaced", [] { DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100' n='2'/>"); },
         "n=\"2\""},
        {"changed in place",
         [] {
             DiagVekServer::IDObject.Edit()
                 .FindFirstMatch("category/device/property", "@name='speed'")
                 ->SetAttribute("value", "3 GHz");
         },
         "value=\"3 GHz\""},
        {"a test chosen on the custom test page",
         [] { ForEachChosenTest(ParseFormData("cpu-cpuTest=on"), false, [](XmlObject&, XmlObject&) {}); },
         "selected=\"1\""},
    };
    for (const Case& c : cases) {
        // Every case starts from the same document, so a change made by the case before cannot
        // pass for this one's.
        DiagVekServer::IDObject = XmlObject(identification);
        Run(SurveyContent);
        Run(SurveyContent);  // the copy kept
        std::string before = ShownSurvey().GetXmlString();
        c.change();
        // Makes sure that the change took effect; without a difference the comparisons below would
        // prove nothing.
        ASSERT_NE(DiagVekServer::IDObject.Get().GetXmlString(), before) << c.name;
        EXPECT_EQ(ShownSurvey().GetXmlString(), before) << c.name;  // until the next current view
        // Drawing the manage view must not renew the copy, even though the result has changed by
        // now. Only going back to the current view does.
        surveyPageState.surveyView = "manage";
        Run(SurveyContent);
        EXPECT_EQ(ShownSurvey().GetXmlString(), before) << c.name;
        surveyPageState.surveyView = "noCompare";
        Run(SurveyContent);
        EXPECT_EQ(ShownSurvey().GetXmlString(), DiagVekServer::IDObject.Get().GetXmlString()) << c.name;
        EXPECT_TRUE(Has(ShownSurvey().GetXmlString(), c.shown)) << c.name;
    }
}

TEST_F(SurveyPages, TheSurveyLogOutcomeIsShownOnce) {
    // The outcomes are 2 for written, 1 for failed and SurveyWriteRefused for a caller who may not
    // save on the server. Each is set by hand here, where a post would set it, and drawing the
    // page uses it up: the second page has no alert.
    writeFailed = 2;
    EXPECT_TRUE(Has(Run(SurveyContent), "<SCRIPT Language='JavaScript'>\nalert('File write complete');\nfunction"));
    EXPECT_TRUE(Has(Run(SurveyContent), "<SCRIPT Language='JavaScript'>\nfunction saveConfig()\n{\n"));
    writeFailed = 1;
    EXPECT_TRUE(Has(Run(SurveyContent), "alert('Error writing.  Please check"));
    EXPECT_FALSE(Has(Run(SurveyContent), "alert('Error writing."));
    writeFailed = SurveyWriteRefused;
    EXPECT_TRUE(Has(Run(SurveyContent),
                    "<SCRIPT Language='JavaScript'>\nalert('Only a local administrator (a "
                    "browser on the server itself) can save files on the server.');\nfunction"));
    EXPECT_FALSE(Has(Run(SurveyContent), "alert('Only"));
}

// The engine's answer says which survey file it could not write; the
// survey page shows it once (an answer may name it twice), and again only
// after it was gone.
TEST_F(SurveyPages, ASurveyFileTheEngineCouldNotWriteIsShownOnce) {
    // The alert joins the error's caption and its content with a space, so the message reads
    // "Unable to write to file /run/bin/surveylog.xml: No space left on device".
    XmlObject error("<error caption='Unable to write to file'/>");
    error.SetContent("/run/bin/surveylog.xml: No space left on device");
    DiagVekServer::IDObject.Edit().AddObject(error);
    DiagVekServer::IDObject.Edit().AddObject(error);
    const std::string alert = "alert('Unable to write to file /run/bin/surveylog.xml: No space left on device');\n";
    std::string page = Run(SurveyContent);
    // The alert is followed at once by the function, so the error that was added twice gives one
    // alert.
    EXPECT_TRUE(Has(page, "<SCRIPT Language='JavaScript'>\n" + alert + "function saveConfig()")) << page;
    // The error is still in the result here; it is silent because it has been shown already.
    EXPECT_FALSE(Has(Run(SurveyContent), "Unable to write"));
    // The page drawn on a result without the error is what makes the same message new again.
    // Without that page in between, the error added below would count as already shown.
    DiagVekServer::IDObject = XmlObject(identification);
    EXPECT_FALSE(Has(Run(SurveyContent), "Unable to write"));
    DiagVekServer::IDObject.Edit().AddObject(error);
    EXPECT_EQ(Count(Run(SurveyContent), alert), 1);
}

TEST_F(SurveyPages, ThePageSavesItselfAndStartsTheSaveFlow) {
    MediaFakes fakes{scratch, program.path};  // the report writer unmounts the diskette
    // With saveConfig=2 the page writes no file itself but sends the browser on to filesave.htm.
    std::string page = Run(SurveyContent, "saveConfig=2&category=system");
    EXPECT_TRUE(Has(page, "<script language=Javascript>\nwindow.location = 'filesave.htm';\n</script>\n</form>\n"));
    // With saveAs the page writes itself into the program's directory: the name mysurvey has no
    // extension and becomes mysurvey.html. The category given with it limits the file to the CPU
    // table.
    page = Run(SurveyContent, "saveAs=mysurvey&category=system");
    EXPECT_TRUE(Has(page, "<script language=Javascript>\n  alert('File write complete');\n</SCRIPT>\n</form>\n"))
        << page;
    std::string saved = ReadFile(program.path + "/mysurvey.html");
    EXPECT_TRUE(Has(saved, "<font color=white> CPU &nbsp; x86 </font>")) << saved;
    EXPECT_TRUE(Has(saved, "<script language=Javascript>\n\r\n</table></body></html>")) << saved;
    // The directory nodir does not exist, so the file cannot be opened and the page reports the
    // failure.
    page = Run(SurveyContent, "saveAs=nodir/x.html");
    EXPECT_TRUE(Has(page, "  alert('Error writing.  Please check"));
}

// Adds the files that the compare and manage views work on. surveybase.xml is what the form calls
// originalConfiguration; the other two are saved surveys, chosen for comparison by caption and for
// deleting or saving by file name.
class SavedSurveysPost : public SurveyPages {
protected:
    void SetUp() override {
        // GoogleTest calls only the most derived SetUp, so the base one must be called here, or
        // the globals would keep what the last test left.
        SurveyPages::SetUp();
        Write("surveybase.xml", SavedSurvey(10, "Base", "1 GHz"));
        Write("survey-a.xml", SavedSurvey(100, "Monday", "1.5 GHz"));
        Write("survey-b.xml", SavedSurvey(200, "Tuesday &amp; &lt;x&gt;", "3 GHz"));
    }
    // Meant for saved surveys, which have a single property. The current survey also has the
    // controller's slot at this path, so the first test looks up its CPU through the system
    // category instead.
    std::string Speed(const XmlObject& document) const {
        return document.GetXpathValue("category/device/property/@value", "");
    }
};

TEST_F(SavedSurveysPost, BaseAgainstCurrentAndTheSamePairIsNotComparedAgain) {
    // The base survey has 1 GHz and the current one 2 GHz, so the post marks the speed as changed
    // in the right document. The marks are set by the post; the page drawn later only shows them.
    SurveyPost("vm=compare&leftConfig=originalConfiguration&rightConfig=currentConfiguration&changesOnly=on");
    EXPECT_EQ(Speed(surveyPageState.leftSurvey), "1 GHz");
    // The current survey's tests are taken out before the comparison; a saved survey made by
    // SavedSurvey has none.
    EXPECT_EQ(surveyPageState.rightSurvey.FindMatchingObjects("category/device/test", "").size(), 0u);
    EXPECT_EQ(surveyPageState.rightSurvey.FindFirstMatch("category", "@name='system'")
                  ->FindObjects("device")
                  .at(0)
                  ->FindObjects("property")
                  .at(0)
                  ->GetAttributeValue("compareResult"),
              "changed");
    std::string page = Run(SurveyContent, "vm=compare");
    EXPECT_TRUE(Has(page, "<option value='originalConfiguration' selected>Original Configuration</option>\n"));
    EXPECT_TRUE(Has(page, "<option value='currentConfiguration' selected>Current Configuration</option>\n"));
    EXPECT_TRUE(Has(page,
                    "<option name='Tuesday &amp; &lt;x&gt;' value='Tuesday &amp; &lt;x&gt;'>Tuesday &amp; "
                    "&lt;x&gt;</option>\n"))
        << page;
    // Both sides have a choice, so the placeholder option is not offered.
    EXPECT_FALSE(Has(page, "name=default"));
    EXPECT_TRUE(
        Has(page, "<img src=change.jpg><b>\n&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<font color=#ff3333>Speed</font>"))
        << page;
    EXPECT_TRUE(Has(page, "<input type=checkbox name=changesOnly checked></td></tr>\n</table>\n"));

    // The same pair with the box cleared: drawn again, not compared again.
    Write("surveybase.xml", SavedSurvey(10, "Base", "9 GHz"));
    // The file on disk now says 9 GHz. That the left document still says 1 GHz shows that the post
    // did not read it again, because the names on both sides are those of the last comparison.
    SurveyPost("vm=compare&leftConfig=originalConfiguration&rightConfig=currentConfiguration");
    EXPECT_EQ(Speed(surveyPageState.leftSurvey), "1 GHz");
    page = Run(SurveyContent, "vm=compare");
    EXPECT_TRUE(Has(page, "<input type=checkbox name=changesOnly ></td></tr>\n"));
    EXPECT_TRUE(Has(page, "Overview"));  // every pair drawn

    // A placeholder choice keeps that side's document.
    SurveyPost("vm=compare&leftConfig=Please+Select+Configuration&rightConfig=Monday");
    EXPECT_EQ(Speed(surveyPageState.leftSurvey), "1 GHz");
    EXPECT_EQ(Speed(surveyPageState.rightSurvey), "1.5 GHz");
    page = Run(SurveyContent, "vm=compare");
    EXPECT_TRUE(Has(page, "<option name=default selected>Please Select Configuration</option>\n"));

    // Under the boot environment the compare view is not drawn.
    ScopedEnv boot{"QUILLON", "1"};
    EXPECT_FALSE(Has(Run(SurveyContent, "vm=compare"), "<select name='leftConfig'"));
}

TEST_F(SavedSurveysPost, OfTwoSurveysWithOneCaptionTheNewerIsLoaded) {
    // survey-a.xml has the same caption with stamp 100 and 1.5 GHz. This one has stamp 300, so
    // choosing Monday must give 4 GHz.
    Write("survey-c.xml", SavedSurvey(300, "Monday", "4 GHz"));
    SurveyPost("vm=compare&leftConfig=Monday&rightConfig=currentConfiguration");
    EXPECT_EQ(Speed(surveyPageState.leftSurvey), "4 GHz");
}

TEST_F(SavedSurveysPost, TheManageListAndDelete) {
    surveyPageState.surveyView = "manage";
    std::string page = Run(SurveyContent);
    // The checkbox's value is the file name and its label the caption. The number in
    // configuration0 only keeps the field names apart.
    EXPECT_TRUE(Has(page, "<input type=checkbox value='survey-a.xml' name='configuration0'> Monday</td>\n"));
    EXPECT_TRUE(Has(page,
                    "<input type=checkbox value='survey-b.xml' name='configuration1'> Tuesday &amp; "
                    "&lt;x&gt;</td>\n"));
    // The script's loop over the checkboxes ends at the number of surveys listed, two here; the
    // base survey is not among them.
    EXPECT_TRUE(Has(page, "      for (var i=0; i < 2;i++){\n"));
    EXPECT_TRUE(Has(page, "<input type=text size=20 name=path value='/mnt/floppy/'>"));

    // A name not in the list is refused, and nothing is deleted: the next
    // page says which names the list does not hold, under "not found". So
    // is a survey file the list leaves out (one without its caption).
    Write("other.xml", "<x/>");
    Write("survey-twin.xml", SavedSurvey(150, "", "1.5 GHz"));
    // survey-a.xml is in the list and could be deleted, but it comes with two names that are not.
    // The names are checked before anything is done, so one bad name stops the whole post.
    SurveyPost(
        "vm=manage&manageAction=delete&configuration0=survey-a.xml&configuration1=other.xml&configuration2="
        "survey-twin.xml");
    EXPECT_TRUE(Exists("survey-a.xml"));
    EXPECT_TRUE(Exists("other.xml"));
    EXPECT_TRUE(Exists("survey-twin.xml"));
    EXPECT_EQ(writeFailed, SurveyNotListed);
    // A request of its own instead of Run, because the status is read from it after the page is
    // drawn.
    FakeRequest told("POST", "/survey.htm", "");
    CapturedPage().clear();
    SurveyContent(&told.ecb, CapturingWriter, 0);
    EXPECT_TRUE(Has(CapturedPage(),
                    "alert('Not in the list of saved surveys; nothing was done:\\nother.xml\\n"
                    "survey-twin.xml');"))
        << CapturedPage().substr(0, 400);
    EXPECT_EQ(told.ecb.dwHttpStatusCode, 404u);
    // Drawing the page took the outcome back to none, so the next page will not repeat it.
    EXPECT_EQ(writeFailed, SurveyWriteNone);
    std::filesystem::remove(program.path + "/survey-twin.xml");
    // The name as the form sent it, escaped for the script string.
    SurveyPost("vm=manage&manageAction=save&path=caps.xml&configuration0=x%27%3C%2Fscript%3E.xml");
    EXPECT_FALSE(Exists("caps.xml"));
    EXPECT_TRUE(Has(Run(SurveyContent),
                    "alert('Not in the list of saved surveys; nothing was done:\\nx\\'\\x3c/"
                    "script>.xml');"));

    // The field number need not start at 0 or follow on: configuration3 alone is enough to delete
    // the file.
    SurveyPost("vm=manage&manageAction=delete&configuration3=survey-a.xml");
    EXPECT_FALSE(Exists("survey-a.xml"));
    EXPECT_TRUE(Exists("survey-b.xml"));
    EXPECT_EQ(writeFailed, 0);

    ScopedEnv boot{"QUILLON", "1"};
    // Saved surveys can be deleted under the boot environment too.
    SurveyPost("vm=manage&manageAction=delete&configuration0=survey-b.xml");
    EXPECT_FALSE(Exists("survey-b.xml"));
    // The form is empty here; the manage view is still on because the post left it in
    // surveyPageState. surveybase.xml remains on disk but does not count as a survey to manage.
    page = Run(SurveyContent);
    EXPECT_TRUE(Has(page, "<b><center>No survey configurations are available for management</center></b>\n"));
}

TEST_F(SavedSurveysPost, TheSurveyLogJoinsTheChosenSurveys) {
    // Cuts the first line, the survey's own declaration: the joined file may have just one, at its
    // very top.
    auto withoutDeclaration = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    const std::string joined = "<surveyLog>\n" +
                               withoutDeclaration(SavedSurvey(200, "Tuesday &amp; &lt;x&gt;", "3 GHz")) +
                               withoutDeclaration(SavedSurvey(100, "Monday", "1.5 GHz")) + "</surveyLog>\n";
    // The form names survey-b.xml first, and the file has them in that order, not in the order of
    // the manage list, which has survey-a.xml first.
    SurveyPost("vm=manage&manageAction=save&path=caps.xml&configuration0=survey-b.xml&configuration1=survey-a.xml");
    EXPECT_EQ(writeFailed, 2);
    EXPECT_EQ(ReadFile(program.path + "/caps.xml"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + joined);

    // The language changes the encoding named in the declaration; the surveys' text, plain ASCII
    // here, stays the same.
    DiagVekServer::Language = "ja";
    // An empty path is no error: the default name surveycaptures.xml in the program's directory is
    // used.
    SurveyPost("vm=manage&manageAction=save&path=&configuration0=survey-b.xml&configuration1=survey-a.xml");
    EXPECT_EQ(ReadFile(program.path + "/surveycaptures.xml"), "<?xml version=\"1.0\" encoding=\"x-sjis\"?>\n" + joined);
}

TEST_F(SavedSurveysPost, TheSurveyLogOnTheDiskette) {
    MediaFakes fakes{scratch, program.path};
    // The form sends the plain path /mnt/floppy, while the file lands below the fakes' root, so
    // the test touches no real mount point.
    std::string floppy = fakes.root + "/mnt/floppy";
    fakes.Mountable(floppy);
    SurveyPost("vm=manage&manageAction=save&path=%2Fmnt%2Ffloppy%2Fcaps.xml&configuration0=survey-a.xml");
    EXPECT_EQ(writeFailed, 2);
    EXPECT_TRUE(Has(ReadFile(floppy + "/caps.xml"), "timeStampCaption='Monday'"));
    // The log fixes the order: unmount what may still be there, mount, write, unmount again. The
    // last step matters because it is what gets the data onto the medium before it is taken out.
    EXPECT_EQ(fakes.Log(), "umount " + floppy + "\nmount " + floppy + "\numount " + floppy + "\n");
    EXPECT_TRUE(Has(Run(SurveyContent), "alert('File write complete\\n" + floppy + "/caps.xml');"));

    // The path the page offers, the diskette's directory: the default name
    // in it.
    SurveyPost("vm=manage&manageAction=save&path=%2Fmnt%2Ffloppy%2F&configuration0=survey-a.xml");
    EXPECT_EQ(writeFailed, 2);
    EXPECT_TRUE(Has(ReadFile(floppy + "/surveycaptures.xml"), "timeStampCaption='Monday'"));
    EXPECT_TRUE(Has(Run(SurveyContent), "alert('File write complete\\n" + floppy + "/surveycaptures.xml');"));

    // Without a diskette (or USB key) nothing is written, and the page says
    // what is missing.
    std::filesystem::remove(fakes.mountable);
    fakes.ClearLog();
    SurveyPost("vm=manage&manageAction=save&path=%2Fmnt%2Ffloppy%2Fnone.xml&configuration0=survey-a.xml");
    EXPECT_EQ(writeFailed, 1);
    EXPECT_FALSE(std::filesystem::exists(floppy + "/none.xml"));
    // The alert has three parts: the fixed message, a line break, and the reason with the mount
    // command's exit status. The double quotes around mount are escaped for the script string.
    EXPECT_TRUE(Has(Run(SurveyContent),
                    "alert('Error writing.  Please check for sufficient disk space, write protected diskette, or "
                    "invalid filename.\\nNo diskette and no USB storage device could be mounted on " +
                        floppy + " (\\\"mount\\\" ended with status 32)');"));
}

// The surveyLog goes where the form names: a file or a directory (the
// default name in it), relative to the program's directory or absolute;
// the page says where it wrote, or which file failed and why. A name with a
// ".." part or a control character is refused; a failed write leaves the
// file as it was.
TEST_F(SavedSurveysPost, ThePathNamesAFileOrADirectory) {
    // One directory lies outside the program's and one inside it, for the absolute and the
    // relative paths. The directory "missing" is left out on purpose, for the write that must
    // fail.
    std::filesystem::create_directories(scratch.File("elsewhere"));
    std::filesystem::create_directories(program.path + "/sub");
    const std::string dir = program.path;
    struct Case {
        std::string path;     // as the form sends it
        std::string written;  // the file written; empty: refused or failed
        std::string alert;    // what the next page's alert holds after the first line
    } cases[] = {
        {"caps.xml", dir + "/caps.xml", dir + "/caps.xml"},
        {"", dir + "/surveycaptures.xml", dir + "/surveycaptures.xml"},
        {"sub%2F", dir + "/sub/surveycaptures.xml", dir + "/sub/surveycaptures.xml"},
        {"sub", dir + "/sub/surveycaptures.xml", dir + "/sub/surveycaptures.xml"},
        {"sub%2Fcaps", dir + "/sub/caps", dir + "/sub/caps"},
        {scratch.File("elsewhere"), scratch.File("elsewhere/surveycaptures.xml"),
         scratch.File("elsewhere/surveycaptures.xml")},
        {scratch.File("elsewhere/") + "x.txt", scratch.File("elsewhere/x.txt"), scratch.File("elsewhere/x.txt")},
        {"missing%2Fx.xml", "", dir + "/missing/x.xml: No such file or directory"},
        {"..%2Fx.xml", "", "Bad filename format"},
        {"sub%2F..%2F..%2Fx.xml", "", "Bad filename format"},
        {"a%0Ab.xml", "", "Bad filename format"},
        {"%3Cscript%3E.xml%27)%3B", dir + "/<script>.xml');", dir + "/\\x3cscript>.xml\\');"},
    };
    // A written file gives outcome 2 and a file to read; an empty "written" gives outcome 1, both
    // for a refused name and for a failed write. The alert tells these two apart: "Bad filename
    // format", or the full path with the system's reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::error_code ignored;
        if (!c.written.empty())
            std::filesystem::remove(c.written, ignored);
        // The path is added as it stands, so the cases must hold it already encoded for a form.
        SurveyPost("vm=manage&manageAction=save&configuration0=survey-a.xml&path=" + c.path);
        EXPECT_EQ(writeFailed, c.written.empty() ? 1 : 2);
        if (!c.written.empty()) {
            EXPECT_TRUE(Has(ReadFile(c.written), "timeStampCaption='Monday'"));
        }
        std::string first = c.written.empty() ? "Error writing.  Please check for sufficient disk space, write "
                                                "protected diskette, or invalid filename."
                                              : "File write complete";
        FakeRequest answer("GET", "/survey.htm", "");
        CapturedPage().clear();
        SurveyContent(&answer.ecb, CapturingWriter, 0);
        std::string page = CapturedPage();
        EXPECT_TRUE(Has(page, "alert('" + first + "\\n" + c.alert + "');")) << page.substr(0, 400);
        // A file not written answers an error status; a written one the
        // page's usual answer.
        EXPECT_EQ(answer.ecb.dwHttpStatusCode, c.written.empty() ? 503u : 0u);
    }
    // Both names with ".." would have led here: the program's directory is directly below the
    // scratch directory, and sub/../.. goes up to the same place.
    EXPECT_FALSE(std::filesystem::exists(scratch.File("x.xml")));
    // A failed write does not create the missing directory on its way.
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));

    // A symbolic link at the name is replaced, never followed.
    std::string target = scratch.File("elsewhere/target.xml");
    std::ofstream(target) << "kept";
    std::filesystem::create_symlink(target, dir + "/link.xml");
    SurveyPost("vm=manage&manageAction=save&path=link.xml&configuration0=survey-a.xml");
    EXPECT_EQ(writeFailed, 2);
    // Writing through the link would have changed this file, which lies outside the program's
    // directory. The link itself has become an ordinary file holding the surveyLog.
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/link.xml"));
}

}  // namespace
