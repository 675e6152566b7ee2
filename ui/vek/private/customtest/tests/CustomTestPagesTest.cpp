// The parameter forms and the custom-test page: the controls and values of
// a test's form, what a post stores, the test tree for each client and
// mode, the controls' remembered values, and the diagRun a post builds.
#include "ui/vek/private/customtest/tests/CustomPageFixture.h"

#include "ui/vek/private/quicktest/TestPages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using namespace customtest;

// The search is case-sensitive, and an empty text is found in any page, so a caller with an
// optional text has to test it for emptiness first, as the filter test does with its needs text.
bool Has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

// Each case sets the formData child of the identified test by hand and then renders the form, so
// what the form shows is checked apart from what a post stores.
TEST_F(CustomPages, ParameterFormShowsEachControlWithItsValue) {
    // The pointer leads into the identification itself, not to a copy: the formData added through
    // it is what the page reads. It must not be used after DiagVekServer::IDObject is replaced.
    XmlObject* test = TestOf("diskA", "t1");
    struct Case {
        // The second case stores mode as 'SLOW' and expects the option 'Slow' selected, so option
        // values are matched without regard to case. Its address is parsed from 2&lt;3 to 2<3 and
        // must be escaped again on the way out.
        const char* stored;  // the formData child (null: none)
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr,  // the defaults
         {"<td><input type=checkbox name='flag' title='About flag' checked onchange='fieldChanged(this, false)'>"
          "</td></tr>",
          "<td><select name='mode' onchange='fieldChanged(this, false)'><option value='fast' selected>Fast</option>"
          "<option value='Slow'>Slow &amp; careful</option></select></td></tr>",
          // Every field stores its edit at its change and at Enter; a dword
          // (sizes such as "4M") without the numeric check.
          "<td><input type=text name='address' title='About address' value='10H' onchange='fieldChanged(this, "
          "false)' onkeydown='return enterSaves(event, this, false)'></td></tr>",
          "<td><input type=text name='count' title='About count' value='5' onchange='fieldChanged(this, true)' "
          "onkeydown='return enterSaves(event, this, true)'></td></tr>"}},
        {"<formData device='diskA' test='t1' flag='0' mode='SLOW' address='2&lt;3' count='7'/>",
         {"<td><input type=checkbox name='flag' title='About flag' onchange=",
          "<option value='fast'>Fast</option><option value='Slow' selected>",
          "value='2&lt;3' onchange=", "value='7' onchange="}},
        // A parameter the stored values lack shows empty, not its default.
        {"<formData device='diskA' test='t1' flag='1' mode='fast' address='1'/>",
         {"name='flag' title='About flag' checked ", "<td><input type=text name='count' title='About count' value=''"}},
    };
    for (const Case& c : cases) {
        // The element outlives the loop pass, so the values of the case before have to go first.
        // With a null stored text nothing is added, and the form falls back to the parameters'
        // default values.
        test->RemoveObjects(xmldef::formData);
        if (c.stored)
            test->AddObject(XmlObject(c.stored));
        std::string page = Page(BuildParameters, "device=diskA&test=t1");
        for (const std::string& text : c.expected)
            EXPECT_TRUE(Has(page, text)) << (c.stored ? c.stored : "defaults") << "\n" << text << "\n" << page;
        // These four hold for every case, since they come from the request and the identification
        // and not from the stored values: the posted device name, the test's caption, the device's
        // caption and the test's description.
        EXPECT_TRUE(Has(page, "<input type=hidden name='device' value='diskA'>"));
        EXPECT_TRUE(Has(page, " <tr><td colspan=2 class=head>Test t1</td></tr>"));
        EXPECT_TRUE(Has(page, " <tr><td colspan=2 class=subhead>Disk A</td></tr>"));
        EXPECT_TRUE(Has(page, " <tr><td colspan=2 class=subhead><br>Checks t1</td></tr>"));
    }
}

TEST_F(CustomPages, ParameterFormWithoutATestHasScriptAndHeadingOnly) {
    // The bodies are no fields at all, an unknown test, an unknown device, and a device class in
    // place of a device name. The last is refused here although the class "disk" exists, because
    // only the editor's variant of the form looks up classes.
    for (const char* body : {"", "device=diskA&test=none", "device=nodevice&test=t1", "device=disk&test=t1"}) {
        std::string page = Page(BuildParameters, body);
        EXPECT_TRUE(Has(page, "function saveParameters()")) << body;
        EXPECT_TRUE(Has(page, "  var form = document.parametersForm;\n")) << body;
        EXPECT_TRUE(Has(page, "<td class='head'>Test Parameters</td>")) << body;
        EXPECT_FALSE(Has(page, "<input")) << body;
        // Comparing everything from the first rule to the end of the page shows that nothing
        // follows the heading, not even an empty form or table.
        std::string::size_type end = page.find("<hr>");
        EXPECT_EQ(page.substr(end), "<hr>\n") << body;
    }
    // The two forms share the script but not the form's name, so the script has to name the form
    // of its own page. That holds even when the device is unknown, as here.
    EXPECT_TRUE(Has(Page(BuildScriptClassParameters, "device=x"), "  var form = document.defineParamForm;\n"));
    // No control block at all.
    CapturedPage().clear();
    // The handler has to cope with a null request: it still returns 1 and writes the same heading,
    // as if no device had been posted.
    EXPECT_EQ(BuildParameters(nullptr, CapturingWriter, 0), 1);
    EXPECT_TRUE(Has(CapturedPage(), "Test Parameters"));
}

// What is stored starts with the posted fields in form order, followed by the parameters the form
// lacks in the order of the identification. A missing text field gets its default, but a missing
// bool gets 0, because a browser posts nothing for a cleared box: flag has the default 1 and is
// stored as 0 in the first case.
TEST_F(CustomPages, PostedParametersAreStoredCompleted) {
    struct Case {
        // Only flag=on counts as ticked, so the second case's flag=1 is stored as 0. Text values
        // are kept unchecked (count=abc), and names match without regard to case while keeping the
        // posted spelling, as COUNT=4 shows: no second count with the default 5 is added.
        const char* form;
        std::vector<std::string> stored;
    } cases[] = {
        {"device=diskA&test=t1", {"device=diskA", "test=t1", "flag=0", "mode=fast", "address=10H", "count=5"}},
        {"device=diskA&test=t1&flag=1&count=9",
         {"device=diskA", "test=t1", "flag=0", "count=9", "mode=fast", "address=10H"}},
        {"device=diskA&test=t1&count=abc&flag=on&mode=Slow&address=20",
         {"device=diskA", "test=t1", "count=abc", "flag=1", "mode=Slow", "address=20"}},
        {"device=DISKA&test=T1&COUNT=4", {"device=DISKA", "test=T1", "COUNT=4", "flag=0", "mode=fast", "address=10H"}},
        // The stored values go into the job's runTest: fields that are no
        // parameter of the test stay out.
        {"device=diskA&test=t1&count=2&tabindex=1&autofocus=&onfocus=alert(1)&retries=9",
         {"device=diskA", "test=t1", "count=2", "flag=0", "mode=fast", "address=10H"}},
    };
    // The cases run against the same test one after the other, so each post meets the values of
    // the one before. If values were merged instead of replaced, count=9 of the second case would
    // show up later.
    for (const Case& c : cases) {
        Post("/parameters.htm", c.form);
        EXPECT_EQ(Stored("diskA", "t1"), c.stored) << c.form;
        EXPECT_EQ(TestOf("diskA", "t1")->FindObjects(xmldef::formData).size(), 1u) << "a post replaces the values";
    }
    // diskB has a test of the same name, so this shows that the values belong to the pair of
    // device and test and not to the test's name.
    EXPECT_EQ(Stored("diskB", "t1"), std::vector<std::string>{"(none)"});
    // One post names a test the device lacks, the other neither device nor test. Both have to be
    // ignored without touching the values the last case left on diskA.
    Post("/parameters.htm", "device=diskA&test=missing&count=1");
    Post("/parameters.htm", "count=1");
    EXPECT_EQ(Stored("diskA", "t1").back(), "address=10H") << "nothing else stored";
}

TEST_F(CustomPages, EditorVariantStandsForAClassByItsFirstDevice) {
    // The device field carries the class "disk" here. The values land on diskA, the first device
    // of that class, but the stored device attribute stays "disk" as posted.
    Post("/tdefinitionparam.htm", "device=disk&test=t1&count=8");
    EXPECT_EQ(Stored("diskA", "t1"),
              (std::vector<std::string>{"device=disk", "test=t1", "count=8", "flag=0", "mode=fast", "address=10H"}));
    EXPECT_EQ(Stored("diskB", "t1"), std::vector<std::string>{"(none)"});
    std::string page = Page(BuildScriptClassParameters, "device=disk&test=t1");
    // The hidden field repeats the class and not the name of the device found, so that the next
    // post of this form names the class again. Only the visible heading takes its caption from the
    // first device.
    EXPECT_TRUE(Has(page, "<input type=hidden name='device' value='disk'>"));
    EXPECT_TRUE(Has(page, "class=subhead>Disk A</td>"));
    EXPECT_TRUE(Has(page, "value='8' onchange"));
    // A test only the class's second device has is not found.
    EXPECT_FALSE(Has(Page(BuildScriptClassParameters, "device=disk&test=t2"), "<input"));
    // The post follows the same rule as the form: the lookup stops at the first device of the
    // class and does not go on to diskB, although that one has a t2.
    Post("/tdefinitionparam.htm", "device=disk&test=t2&count=8");
    EXPECT_EQ(Stored("diskB", "t2"), std::vector<std::string>{"(none)"});
}

TEST_F(CustomPages, TextsFromTheEngineAreEscaped) {
    // The name holds both kinds of quote and a space and the caption holds markup, so a value that
    // is written raw breaks at least one of the places checked below.
    XmlObject odd = Device("it's \"odd\"", "odd", "<b>Odd</b>");
    odd.SetAttribute(xmldef::description, "a\"b");
    XmlObject test = TestWithParameters("t 1");
    test.SetAttribute(xmldef::description, "x'y");
    // A test that needs media puts its device's caption into the page's mediaArray, which gives
    // the check on text inside a script block something to look at.
    test.SetAttribute(xmldef::requiresMedia, "1");
    odd.AddObject(test);
    DiagVekServer::IDObject = Identification({odd});
    std::string tree = Page(CustomTestContent);
    EXPECT_TRUE(Has(tree, "<input type=checkbox name='it&#39;s &quot;odd&quot;' onclick=")) << tree;
    EXPECT_TRUE(Has(tree, "<span title=\"a&quot;b\" onclick=swap(")) << tree;
    EXPECT_TRUE(Has(tree, "&nbsp;&lt;b&gt;Odd&lt;/b&gt;</span>")) << tree;
    // This text passes through two layers. The quotes are first escaped with a backslash for the
    // script string and then as entities for the HTML attribute. The onclick value itself is
    // unquoted, so a raw space would end it, which is why spaces become &#32;.
    EXPECT_TRUE(
        Has(tree, "<span title='x&#39;y' onclick=getParameters('it\\&#39;s&#32;\\&quot;odd\\&quot;','t&#32;1','1')>"))
        << tree;
    // Inside a script element entities are not decoded, so the "<" is written as a script escape.
    // A caption could otherwise close the element early with an end tag.
    EXPECT_TRUE(Has(tree, "mediaArray[mediaArray.length]=\"\\x3cb>Odd\\x3c/b>\";")) << tree;
    EXPECT_TRUE(Has(tree, "id='&lt;b&gt;Odd&lt;/b&gt;'>")) << tree;

    // The body is form-encoded: %27 and %22 are the quotes and each plus is a space. It has to be
    // decoded before the device and test are looked up, and the device name is then escaped again
    // for the hidden field.
    std::string form = Page(BuildParameters, "device=it%27s+%22odd%22&test=t+1");
    EXPECT_TRUE(Has(form, "<input type=hidden name='device' value='it&#39;s &quot;odd&quot;'>")) << form;

    // Remembered values come from earlier posts, so they need the same escaping as the engine's
    // texts. The raw quote here would end the value attribute and start a new one.
    CustomTestValues().testLoops = "1' onfocus='x";
    EXPECT_TRUE(Has(Page(CustomButtons), "value='1&#39; onfocus=&#39;x'")) << Page(CustomButtons);
}

// What the tree lists for one client, test mode and environment.
struct FilterCase {
    // The four inputs of the filter: a loopback client, the test mode "interactive", the FACTORY
    // variable being set, and DiagVekServer::advancedMode.
    bool local, interactiveMode, factoryMode, advanced;
    // Names stand without the "dev-" prefix and in the order of the identification, because the
    // comparison with the page is by order as well.
    std::vector<std::string> listed;    // test check boxes
    std::vector<std::string> scripted;  // tests the script pages run
};

// The tree lists the tests of one filter, and a post of the page, of the
// script editor's run by class or of a saved script runs those and no
// other: a test the tree does not offer the client starts nothing, and the
// post says why.
TEST_F(CustomPages, TreeListsAndPostsRunTheTestsOfOneFilter) {
    // One device whose tests each carry one flag.
    XmlObject device = Device("dev", "flags", "Flags");
    // Each test is named after the one flag it carries, so a name in a list tells at once which
    // rule let it through. The entries are used both as test names and as attribute names.
    const char* const flags[] = {"plain",   xmldef::interactive, xmldef::localOnly,
                                 "nofield", xmldef::destructive, xmldef::requiresEquipment};
    for (const char* flag : flags) {
        XmlObject test = TestWithParameters(flag);
        // "nofield" is no attribute name. It stands for the flag that works the other way round:
        // TestWithParameters sets fieldtest to "1", and here it is taken away.
        if (std::string(flag) == "nofield")
            test.SetAttribute(xmldef::fieldtest, "0");
        else if (std::string(flag) != "plain")
            test.SetAttribute(flag, "1");
        device.AddObject(test);
    }
    DiagVekServer::IDObject = Identification({device});
    const std::vector<std::string> all = {"plain",   "interactive", "localOnly",
                                          "nofield", "destructive", "requiresEquipment"};
    // The script pages ignore the test mode and fieldtest but still heed where the client is and
    // whether destructive tests are allowed. For a remote client with no mode set, the tree lists
    // only "plain", while a script may also run "interactive" and "nofield". FACTORY opens
    // "nofield" and "destructive" in the tree, advanced mode only "destructive".
    const FilterCase cases[] = {
        {false, false, false, false, {"plain"}, {"plain", "interactive", "nofield"}},
        {true,
         false,
         false,
         false,
         {"plain", "localOnly", "requiresEquipment"},
         {"plain", "interactive", "localOnly", "nofield", "requiresEquipment"}},
        {false, true, false, false, {"plain", "interactive"}, {"plain", "interactive", "nofield"}},
        {false, false, false, true, {"plain", "destructive"}, {"plain", "interactive", "nofield", "destructive"}},
        {false,
         false,
         true,
         false,
         {"plain", "nofield", "destructive"},
         {"plain", "interactive", "nofield", "destructive"}},
        {true, true, true, false, all, all},
    };
    for (const FilterCase& c : cases) {
        std::string what = std::string(c.local ? "local" : "remote") + (c.interactiveMode ? " interactive" : "") +
                           (c.factoryMode ? " FACTORY" : "") + (c.advanced ? " advanced" : "");
        SCOPED_TRACE(what);
        ScopedEnv factoryMode("FACTORY", c.factoryMode ? std::optional<std::string>("1") : std::nullopt);
        DiagVekServer::testMode = c.interactiveMode ? "interactive" : "unattended";
        DiagVekServer::advancedMode = c.advanced;
        // The address is in network byte order, as in SetUp. It is kept in a variable because it
        // is needed twice: in the global for the page called directly, and in each request posted
        // below.
        uint32_t client = htonl(c.local ? INADDR_LOOPBACK : 0x0A000001);
        clientAddress = client;
        std::string tree = Page(CustomTestContent);
        std::vector<std::string> listed;
        // The searched text is 10 characters long, so the test's name starts at at + 10 and runs
        // to the closing quote: name='dev-plain' gives "plain". The device's own box, name='dev',
        // has no dash and is not counted.
        for (std::string::size_type at = tree.find("name='dev-"); at != std::string::npos;
             at = tree.find("name='dev-", at + 1))
            listed.push_back(tree.substr(at + 10, tree.find('\'', at + 10) - at - 10));
        EXPECT_EQ(listed, c.listed);
        EXPECT_TRUE(Has(tree, "onclick='checkDeviceTests(this," + std::to_string(c.listed.size()) + ",1)' value='1'>"))
            << tree;
        // The tests left out for a browser elsewhere are named with why.
        bool leftOut = !c.local && !(c.interactiveMode && c.factoryMode);
        // In this table leftOut is true for the four remote rows and false for the two local ones,
        // since the only row with both interactive and FACTORY is local.
        EXPECT_EQ(Has(tree, "<div id='leftOutAtServer'>"), leftOut) << tree;
        if (leftOut) {
            EXPECT_TRUE(Has(tree, "need someone at the server")) << tree;
            EXPECT_TRUE(Has(tree, "<li>Flags: Test requiresEquipment: its tests need equipment at the server</li>"))
                << tree;
        }

        for (const char* flag : flags) {
            auto offers = [flag](const std::vector<std::string>& list) {
                return std::find(list.begin(), list.end(), flag) != list.end();
            };
            std::string field = std::string("dev-") + flag + "=on";
            std::string job = "<diagRun testLoops='1'><runTest component='libcheckfixture.so' device='dev' test='" +
                              std::string(flag) + "'/></diagRun>";
            // The script is written anew for each flag, so the loader's post runs the same test as
            // the other two. The temporary stream closes at the end of the statement, so the file
            // is complete before anything is posted.
            std::ofstream("chosen.src.xml") << job;
            // The tree's page is held to the narrower list, the two script pages to the wider one.
            // The test definition names the class before the dash ("flags-") where the tree's page
            // names the device ("dev-").
            const struct {
                const char* page;
                std::string form;
                bool offered;
            } posts[] = {
                {"/customtest.htm", field + "&testLoops=1", offers(c.listed)},
                {"/testdefinition.htm", std::string("flags-") + flag + "=on", offers(c.scripted)},
                {"/scriptload.htm", "foundScripts=chosen.src.xml", offers(c.scripted)},
            };
            for (const auto& [page, form, offered] : posts) {
                // RunsSent counts every run in the engine's log so far, so only the difference
                // across a post tells whether that post sent one.
                std::size_t before = RunsSent();
                // The request is built here and not through Post, because its client has to be set
                // to the address of the case before it runs.
                FakeRequest request("POST", page, form, sameOrigin);
                request.client = client;
                request.Run();
                EXPECT_EQ(RunsSent(), before + (offered ? 1 : 0)) << page << " " << flag;
                if (!offered) {
                    EXPECT_TRUE(Has(request.Page().text, "Test not offered")) << page << " " << flag;
                }
                // Refused to a browser elsewhere: what the test needs there.
                const std::string needs = flag == std::string(xmldef::requiresEquipment) ? "It needs equipment at"
                                          : flag == std::string(xmldef::localOnly)       ? "It needs someone at"
                                                                                         : "";
                // In the remote rows neither list holds localOnly or requiresEquipment, so each
                // post that gets here was refused. Other flags have an empty text and are skipped.
                if (!c.local && !needs.empty()) {
                    EXPECT_TRUE(Has(request.Page().text, needs + " the server: only a browser there runs it."))
                        << page << " " << flag << ": " << request.Page().text;
                }
            }
        }
    }
}

// The check boxes of the page, in order.
std::vector<std::string> Boxes(const std::string& page) {
    std::vector<std::string> names;
    const std::string box = "<input type=checkbox name='";
    // The name ends at the first raw quote, which works because quotes inside names are written as
    // entities. Names are returned as they stand in the page, without decoding.
    for (std::string::size_type at = page.find(box); at != std::string::npos; at = page.find(box, at + 1))
        names.push_back(page.substr(at + box.size(), page.find('\'', at + box.size()) - at - box.size()));
    return names;
}

// Each login is offered only the tests it runs, by every page that lists
// tests (the custom test's tree, the quick test's devices and the devices
// it leaves out, the test
// definition's class tree, the project editor, a test's parameter form),
// and the device boxes of the tree tick what it lists. A post that names a
// test only the administrator runs is refused, for anyone else, with the
// engine's own text and before anything is sent; the administrator is
// offered them all, and the post runs them.
TEST_F(CustomPages, EachLoginIsOfferedTheTestsItRuns) {
    // By the cases below, SpawnTest and FileExistsTest run for the administrator only, while
    // PromptTest and diskA's t1 run for either login.
    XmlObject process = Device("process0", "processDevice", "Process");
    for (const char* name : {"SpawnTest", "PromptTest", "FileExistsTest"})
        process.AddObject(TestWithParameters(name));
    XmlObject disk = Device("diskA", "disk", "Disk A");
    disk.AddObject(TestWithParameters("t1"));
    // A device whose one test only the administrator runs.
    XmlObject probe = Device("probe0", "probe", "Probe");
    probe.AddObject(TestWithParameters("FileExistsTest"));
    // The quick flag has to be set before Identification is called, since the list passed to it
    // holds copies of the devices and later changes here would not reach the pages.
    for (XmlObject* device : {&process, &disk, &probe})
        for (XmlObject* test : device->FindObjects(xmldef::test))
            test->SetAttribute(xmldef::quick, "1");
    DiagVekServer::IDObject = Identification({process, disk, probe});
    // The catalog names only the class processDevice, with all three tests, so the class tree is
    // expected to show boxes of that class alone and the filtering by login is left to the page.
    std::ofstream("catalog.xml") << "<diagOutput type='catResult'><catResult><device class='processDevice'>"
                                    "<test name='SpawnTest' caption='Spawn'/><test name='PromptTest' caption='Prompt'/>"
                                    "<test name='FileExistsTest' caption='File'/></device></catResult></diagOutput>";
    program.Script("diagCatalogReply='catalog.xml'");
    // The script loader's scripts: one of the spawn test, one of an offered test.
    std::ofstream("spawn.src.xml") << "<diagRun testLoops='1'><runTest component='libcheckfixture.so' "
                                      "device='process0' test='SpawnTest'/></diagRun>";
    std::ofstream("prompt.src.xml") << "<diagRun testLoops='1'><runTest component='libcheckfixture.so' "
                                       "device='process0' test='PromptTest'/></diagRun>";
    DiagVekServer::testMode = "unattended";
    const struct {
        bool administrator;
        std::vector<std::string> tests;  // of process0, in the identification's order
    } cases[] = {
        {false, {"PromptTest"}},
        {true, {"SpawnTest", "PromptTest", "FileExistsTest"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.administrator ? "administrator" : "another login");
        // This flag gives the login to pages that are called directly. It is taken back before the
        // posts, which carry their own login through AsAdministrator.
        DiagVekServer::administratorRequest = c.administrator;
        // The expected boxes are built in page order, each device before its tests. Another login
        // gets process0, process0-PromptTest, diskA, diskA-t1 and probe0: the probe keeps its box
        // although none of its tests is offered.
        std::vector<std::string> tree = {"process0"};
        std::vector<std::string> byClass;
        std::string editor;
        for (const std::string& test : c.tests) {
            tree.push_back("process0-" + test);
            byClass.push_back("processDevice-" + test);
            editor += "addTest(\"libcheckfixture.so\",\"process0\",\"" + test + "\"";
        }
        tree.insert(tree.end(), {"diskA", "diskA-t1", "probe0"});
        if (c.administrator)
            tree.push_back("probe0-FileExistsTest");
        std::string page = Page(CustomTestContent);
        EXPECT_EQ(Boxes(page), tree) << page;
        // The device's box ticks the boxes listed after it, as many as it lists.
        EXPECT_TRUE(Has(page, "name='process0' onclick='checkDeviceTests(this," + std::to_string(c.tests.size()) +
                                  ",1)' value='1'>"))
            << page;
        EXPECT_EQ(Boxes(Page(ScriptByClass)), byClass);
        std::string project = Page(Scripter);
        std::string listed;
        // The pattern covers component, device and test and stops there, so further arguments of
        // the call do not matter. The matches are joined without a separator, which is why the
        // expected text ends each call after its third argument.
        std::regex call("addTest\\(\"[^\"]*\",\"[^\"]*\",\"[^\"]*\"");
        for (std::sregex_iterator at(project.begin(), project.end(), call), end; at != end; ++at)
            listed += at->str();
        EXPECT_EQ(listed, editor + "addTest(\"libcheckfixture.so\",\"diskA\",\"t1\"" +
                              (c.administrator ? "addTest(\"libcheckfixture.so\",\"probe0\",\"FileExistsTest\"" : ""))
            << project;
        // The quick test names the device it runs nothing of for the login, and why.
        std::string quickPage = Page(QuickTestContent);
        EXPECT_EQ(Has(quickPage, "<li>Probe: only the administrator runs its tests</li>"), !c.administrator)
            << quickPage;
        // A test that is not offered is treated as one that does not exist: the form comes without
        // controls, so the missing flag box is enough to tell.
        EXPECT_EQ(Has(Page(BuildParameters, "device=process0&test=SpawnTest"), "name='flag'"), c.administrator);
        EXPECT_TRUE(Has(Page(BuildParameters, "device=process0&test=PromptTest"), "name='flag'"));
        // The script loader lists no script whose run the login is refused.
        std::string loader = Page(ScriptLoader);
        EXPECT_EQ(Has(loader, "value='spawn.src.xml'"), c.administrator) << loader;
        EXPECT_TRUE(Has(loader, "value='prompt.src.xml'")) << loader;
        DiagVekServer::administratorRequest = false;

        // The posts that name the spawn test (with an offered one), each
        // with a test mode: a refused post changes no mode either.
        const struct {
            const char* page;
            std::string form;
            // The order is that of the form and not of the identification: PromptTest is posted
            // first and expected first, although SpawnTest comes first on the device.
            std::vector<std::string> run;  // the administrator's; empty: none sent
        } posts[] = {
            {"/customtest.htm", "process0-PromptTest=on&process0-SpawnTest=on&testLoops=1&testMode=interactive",
             {"PromptTest", "SpawnTest"}},
            {"/testdefinition.htm", "processDevice-PromptTest=on&processDevice-SpawnTest=on&testMode=interactive",
             {"PromptTest", "SpawnTest"}},
            {"/scriptload.htm", "testMode=interactive&foundScripts=spawn.src.xml", {"SpawnTest"}},
            {"/parameters.htm", "testMode=interactive&device=process0&test=SpawnTest&flag=on", {}},
        };
        for (const auto& post : posts) {
            std::size_t before = RunsSent();
            DiagVekServer::XmlCommandResult.clear();
            // The mode is set back before each post, so a later "interactive" can only come from
            // that post and an unchanged "unattended" shows that a refusal left it alone.
            DiagVekServer::testMode = "unattended";
            FakeRequest request("POST", post.page, post.form, sameOrigin);
            if (c.administrator)
                request.AsAdministrator();
            request.Run();
            if (c.administrator) {
                EXPECT_EQ(RunsSent(), before + (post.run.empty() ? 0 : 1)) << post.page;
                std::vector<std::string> run;
                // Storing parameters sends no run, so there is none of this post to read. The
                // empty object makes the loop below find nothing, which matches the empty expected
                // list.
                XmlObject sent = post.run.empty() ? XmlObject() : SubmittedRun();
                for (const XmlObject* test = sent.BeginObjects(); test != sent.EndObjects(); ++test)
                    run.push_back(test->GetAttributeValue(xmldef::test));
                EXPECT_EQ(run, post.run) << post.page;
                EXPECT_EQ(DiagVekServer::testMode, "interactive") << post.page;
            } else {
                // One refused test refuses the whole post. PromptTest, which this login may run,
                // is not sent on its own, the answer is 403, and the mode in the same form is not
                // taken over.
                EXPECT_EQ(RunsSent(), before) << post.page;
                EXPECT_EQ(request.ecb.dwHttpStatusCode, 403u) << post.page;
                EXPECT_TRUE(Has(request.Page().text, "Only the administrator may run this test"))
                    << post.page << ": " << request.Page().text;
                EXPECT_EQ(DiagVekServer::testMode, "unattended") << post.page;
            }
        }
        DiagVekServer::testMode = "unattended";
        // The quick test runs every quick test the login runs.
        std::size_t before = RunsSent();
        // This form names no test, so there is nothing to refuse. The page picks the tests itself
        // and has to leave out those the login may not run, which gives another login a smaller
        // run instead of a 403.
        FakeRequest quick("POST", "/quicktest.htm", "deviceSelection=allDevices&runMode=loops&testLoops=1", sameOrigin);
        if (c.administrator)
            quick.AsAdministrator();
        quick.Run();
        // The run is read back next, so the test stops here if none was sent.
        ASSERT_EQ(RunsSent(), before + 1);
        std::vector<std::string> run;
        XmlObject sent = SubmittedRun();
        // The run also holds tests of other devices, such as diskA's t1. Only those of process0
        // are collected, because the expected list covers that device alone.
        for (const XmlObject* test = sent.BeginObjects(); test != sent.EndObjects(); ++test)
            if (std::string(test->GetAttributeValue(xmldef::device)) == "process0")
                run.push_back(test->GetAttributeValue(xmldef::test));
        EXPECT_EQ(run, c.tests);
    }
}

TEST_F(CustomPages, TreeMarksUntestableDevicesAndMedia) {
    // A device without tests is left out of the tree unless listWithoutTests is set. The fan has
    // the flag and is listed as untestable with a count of 0; "Bare" lacks it and must not appear.
    XmlObject untestable = Device("fan0", "fan", "Fan");
    untestable.SetAttribute(xmldef::listWithoutTests, "1");
    XmlObject hidden = Device("bare", "bare", "Bare");  // no test, not listed
    XmlObject media = Device("cd0", "cd", "CD Drive");
    XmlObject needs = TestWithParameters("read");
    needs.SetAttribute(xmldef::requiresMedia, "1");
    media.AddObject(needs);
    media.AddObject(TestWithParameters("seek"));
    DiagVekServer::IDObject = Identification({untestable, hidden, media});
    std::string tree = Page(CustomTestContent);
    EXPECT_TRUE(Has(tree, "<input type=checkbox name='fan0' onclick='checkDeviceTests(this,0,1)' value='1'>")) << tree;
    EXPECT_TRUE(Has(tree, "&nbsp;Fan *** Untestable device ***</span>")) << tree;
    EXPECT_FALSE(Has(tree, "Bare"));
    EXPECT_TRUE(Has(tree, "<input type=checkbox name='cd0' onclick='checkDeviceTests(this,2,2)' value='1'>")) << tree;
    // The id of a test box carries the device's caption. For a test that needs no media "NOMEDIA"
    // is appended, so read and seek on the same drive get different ids.
    EXPECT_TRUE(Has(tree,
                    "onclick=getParameters('cd0','read','2')>\n        <input type=checkbox name='cd0-read' "
                    "id='CD Drive'>"))
        << tree;
    EXPECT_TRUE(Has(tree, "<input type=checkbox name='cd0-seek' id='CD DriveNOMEDIA'>")) << tree;
    // The device's caption enters the array once, and the match up to the closing tag shows that
    // neither seek nor the other devices added an entry.
    EXPECT_TRUE(Has(tree, "var mediaArray = new Array();\nmediaArray[mediaArray.length]=\"CD Drive\";\n</script>"))
        << tree;
    EXPECT_TRUE(Has(tree, "function expand_Collapse()"));
    EXPECT_TRUE(Has(tree, "<img src='littlex.gif' name='image0'>"));
    EXPECT_TRUE(Has(tree, "<div id='menu0' style='Visibility:hidden; display:none;'>"));

    // The variable is read when the page is built, so the same devices now give the open form of
    // the tree: no images, no script to expand, and the menus visible from the start.
    ScopedEnv quillonMode("QUILLON", "1");
    std::string open = Page(CustomTestContent);
    EXPECT_FALSE(Has(open, "<img"));
    EXPECT_FALSE(Has(open, "function expand_Collapse()"));
    EXPECT_TRUE(Has(open, "    for (i=0; i < 3; i++) {")) << open;
    EXPECT_TRUE(Has(open, "<div id='menu0' style='Visibility:visible;'>"));
    // The function stays, with an empty body, because the device rows call swap in their onclick.
    EXPECT_TRUE(Has(open, "function swap(objct, image)\n{\n}\n"));
    EXPECT_FALSE(Has(Page(CustomButtons), "expand_collapse"));
}

TEST_F(CustomPages, CheckStatusMovesToTheStatusViewOnceAJobRuns) {
    // The page is built anew at each call, so the three checks see the state after the latest
    // post. A job that was refused must not leave the page moving to the status view.
    auto statusTab = [] { return Has(Page(CustomTestContent), "headerFrame.doTab(2);"); };
    EXPECT_FALSE(statusTab());
    program.Script("runReply='running'");
    Post("/customtest.htm", "diskA-t1=on");
    EXPECT_TRUE(statusTab());
    program.Script("runReply='refused'");
    Post("/customtest.htm", "diskA-t1=on");
    EXPECT_FALSE(statusTab());
}

TEST_F(CustomPages, ButtonsShowTheRememberedValues) {
    std::string first = Page(CustomButtons);
    EXPECT_TRUE(Has(first,
                    "<input type=radio name='runMode' value='loops' checked> Number of Loops:</td><td>"
                    "<input type=text name='testLoops' size=3 value='1' maxlength=4>"))
        << first;
    EXPECT_TRUE(Has(first, "<br>Select &quot;Check All&quot; to select all tests available."));
    // No test is chosen, yet the settings are remembered. With runMode=time the minutes are kept
    // and the posted testLoops=3 is dropped, so the loops field comes back empty.
    Post("/customtest.htm", "runMode=time&totalTestTime=15&testLoops=3");
    std::string later = Page(CustomButtons);
    EXPECT_TRUE(Has(later, "value='loops'> Number")) << later;
    EXPECT_TRUE(Has(later, "name='testLoops' size=3 value=''")) << later;
    EXPECT_TRUE(Has(later, "value='time' checked>")) << later;
    EXPECT_TRUE(Has(later, "name='totalTestTime' maxlength=4 size=3 value='15'>")) << later;
    for (const char* language : {"ja", "JPN"}) {
        DiagVekServer::Language = language;
        EXPECT_FALSE(Has(Page(CustomButtons), "to select all tests")) << language;
        // The first setting is cleared before the second is tried, so each of the two is shown to
        // switch the language by itself, in both spellings.
        DiagVekServer::Language.clear();
        quillonLanguage = language;
        EXPECT_FALSE(Has(Page(CustomButtons), "to select all tests")) << language;
        quillonLanguage.clear();
    }
}

TEST_F(CustomPages, PostBuildsTheRunFromStoredValues) {
    // The attributes of the DiagRun element are carried over to the run that is sent, where
    // threads=4 comes before the values from the form.
    std::ofstream("diagconfig.xml") << "<diagConfig><DiagRun threads='4'/></diagConfig>";
    XmlObject* t1 = TestOf("diskA", "t1");
    t1->SetAttribute(xmldef::disableUITime, "30");
    t1->SetAttribute(xmldef::singleThread, "1");
    // The values are stored by a post of their own before the run is posted, since the run's form
    // names tests only and carries no parameters.
    Post("/parameters.htm", "device=diskA&test=t1&count=9&flag=on");
    TestOf("diskB", "t2")->SetAttribute(xmldef::interactive, "1");
    DiagVekServer::testMode = "interactive";  // the tree offers the interactive test
    // A box counts only when its value is not empty, so memory0-t1 is left out, and diskA=1 is a
    // device's box and names no test. The two chosen tests go out in form order, diskB first.
    Post("/customtest.htm", "diskB-t2=on&diskA-t1=on&memory0-t1=&stopOnError=on&testLoops=2&diskA=1");
    XmlObject run = SubmittedRun();
    EXPECT_EQ(Attributes(run),
              (std::vector<std::string>{"threads=4", "testLoops=2", "stopOnError=1", "caption=Custom Test"}));
    ASSERT_EQ(run.GetNumberOfObjects(), 2u);
    // Nothing was stored for this test, so its entry carries no parameters. Its singleThread is
    // "0" and is left out, whereas interactive is written for both tests, with 0 or 1.
    EXPECT_EQ(Attributes(*run.GetObjectAt(0)),
              (std::vector<std::string>{"component=libcheckfixture.so", "device=diskB", "test=t2",
                                        "description=Checks t2", "interactive=1"}));
    // The stored values come first, followed by what the identification knows: the device's
    // component and Slot and the test's own attributes. The stored count=9 appears, not the
    // default 5.
    EXPECT_EQ(Attributes(*run.GetObjectAt(1)),
              (std::vector<std::string>{"device=diskA", "test=t1", "count=9", "flag=1", "mode=fast", "address=10H",
                                        "component=libcheckfixture.so", "Slot=3", "description=Checks t1",
                                        "interactive=0", "disableUITime=30", "singleThread=1"}));
    // One interactive test in the run is enough to set this, since t1 is not interactive and SetUp
    // had cleared the flag.
    EXPECT_TRUE(DiagVekServer::interactive);
    EXPECT_EQ(TestOf("diskA", "t1")->GetAttributeValue(xmldef::selected), "1");
    EXPECT_EQ(TestOf("memory0", "t1")->GetAttributeValue(xmldef::selected), "");
}

TEST_F(CustomPages, PostSettingsThreadsAndChoices) {
    struct Case {
        // The config may be missing, empty or not XML without stopping the run. An empty threads
        // value is passed on as it is.
        const char* config;  // diagconfig.xml (null: none)
        const char* form;
        // Worked values: 0 loops are raised to 1, 12 minutes become 12 * 60 = 720 seconds and -5
        // minutes become 0. A test posted twice is run once.
        std::vector<std::string> run;  // null run: nothing sent
        std::size_t tests;
    } cases[] = {
        {"<diagConfig><DiagRun threads=''/></diagConfig>",
         "diskA-t1=on&testLoops=0",
         {"threads=", "testLoops=1", "caption=Custom Test"},
         1},
        // Loops or minutes that are no count, or too many, start nothing.
        {"<diagConfig/>", "diskA-t1=on&runMode=time&totalTestTime=abc", {}, 0},
        {nullptr, "diskA-t1=on&testLoops=99999999999999", {}, 0},
        {nullptr, "diskA-t1=on&testLoops=2x", {}, 0},
        // The page's minutes go to the engine as seconds.
        {nullptr,
         "diskA-t1=on&runMode=time&totalTestTime=12&testLoops=3",
         {"totalTestTime=720", "caption=Custom Test"},
         1},
        {nullptr, "diskA-t1=on&runMode=time&totalTestTime=-5", {"totalTestTime=0", "caption=Custom Test"}, 1},
        {"not xml <", "diskA-t1=on&diskA-t1=on", {"testLoops=1", "caption=Custom Test"}, 1},
        // The device is cut at the first "-": "a" has no test "b-c".
        {nullptr, "a-b-c=on&nodash=on&diskA-none=on", {}, 0},
        {nullptr, "", {}, 0},
    };
    for (const Case& c : cases) {
        // The file of the case before has to go, or a case with a null config would still pick up
        // its threads.
        std::remove("diagconfig.xml");
        if (c.config)
            std::ofstream("diagconfig.xml") << c.config;
        DiagVekServer::XmlCommandResult.clear();
        std::size_t before = RunsSent();
        Post("/customtest.htm", c.form);
        if (c.tests == 0) {
            EXPECT_EQ(RunsSent(), before) << c.form;
            continue;
        }
        XmlObject run = SubmittedRun();
        EXPECT_EQ(Attributes(run), c.run) << c.form;
        EXPECT_EQ(run.GetNumberOfObjects(), c.tests) << c.form;
    }
    // The page that answers a refused post says why, once.
    const std::string alert = "<script language=Javascript>\nalert(\"Please only input numeric values\");\n</script>";
    Page(CustomTestContent);  // the refusals of the posts above
    EXPECT_FALSE(Has(Page(CustomTestContent), alert));
    // The message may stand in the answer to the post or in the page fetched next, so the two are
    // joined and searched together. Searching again from just behind the first match then proves
    // that it came once.
    std::string answer = Post("/customtest.htm", "diskA-t1=on&testLoops=lots");
    answer += Page(CustomTestContent);
    ASSERT_TRUE(Has(answer, alert)) << answer.substr(0, 300);
    EXPECT_FALSE(Has(answer.substr(answer.find(alert) + 1), alert));
    EXPECT_FALSE(Has(Page(CustomTestContent), alert));
    // A device named "a" with the test "b-c" is reached by the same field.
    XmlObject a = Device("a", "a", "A");
    a.AddObject(TestWithParameters("b-c"));
    // The device is added to the identification in place, beside those of SetUp. The field "a-b-c"
    // is still cut at its first dash, and the device "a" now has a test for the rest.
    DiagVekServer::IDObject.Edit().FindFirstMatch(xmldef::category, "")->AddObject(a);
    Post("/customtest.htm", "a-b-c=on");
    ASSERT_EQ(SubmittedRun().GetNumberOfObjects(), 1u);
    EXPECT_EQ(SubmittedRun().GetObjectAt(0)->GetAttributeValue(xmldef::test), "b-c");
}

TEST_F(CustomPages, SavedScriptRunsNothing) {
    std::size_t before = RunsSent();
    // A save with no test chosen writes nothing and says so.
    Post("/customtest.htm", "saveScript=1");
    EXPECT_FALSE(std::filesystem::exists("customTest.src.xml"));
    EXPECT_TRUE(Has(Page(CustomTestContent),
                    "<p id='savedScript'><b>Nothing was saved: no test was chosen. The "
                    "script stays as it was: customTest.src.xml</b></p>"));
    XmlObject saved;
    Post("/customtest.htm", "saveScript=1&diskA-t1=on&memory0-t1=on");
    // Everything after this reads the saved job, so the test stops if the file is not there or is
    // not XML.
    ASSERT_TRUE(saved.LoadFromFile("customTest.src.xml"));
    EXPECT_EQ(Attributes(saved), (std::vector<std::string>{"testLoops=1", "caption=Custom Test"}));
    EXPECT_EQ(saved.GetNumberOfObjects(), 2u);
    EXPECT_EQ(RunsSent(), before);
    // The tree that answers names the file, once.
    EXPECT_TRUE(Has(Page(CustomTestContent),
                    "<p id='savedScript'><b>The tests were saved, not run, as the script customTest.src.xml</b></p>"));
    // The message is used up by the page that shows it, so building the tree a second time must
    // not repeat it.
    EXPECT_FALSE(Has(Page(CustomTestContent), "savedScript"));
    std::filesystem::remove("customTest.src.xml");
    // A directory with the script's name makes opening it for writing fail with EISDIR, whatever
    // rights the test process has.
    std::filesystem::create_directory("customTest.src.xml");
    Post("/customtest.htm", "saveScript=1&diskA-t1=on");
    // Page keeps its control block to itself, so the handler is called directly here to read the
    // status it sets.
    EXTENSION_CONTROL_BLOCK told{};
    CapturedPage().clear();
    CustomTestContent(&told, CapturingWriter, 0);
    EXPECT_TRUE(Has(CapturedPage(), std::string("<p id='savedScript'><b>The script could not be saved: "
                                                "customTest.src.xml: ") +
                                        std::strerror(EISDIR) + "</b></p>"))
        << CapturedPage();
    EXPECT_EQ(told.dwHttpStatusCode, 503u);
}

}  // namespace
