// The script editor and the script loader: the project editor's entries and
// pictures, the project file a header post writes, the class tree, the test
// definition saved by class and run on every device of its class, the
// loader's list and what it submits, and the posts they refuse.
#include "ui/vek/private/customtest/tests/CustomPageFixture.h"

#include "testsupport/FileRoom.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace customtest;
using diagtest::ReadFile;

// Case-sensitive, exact substring test. The expected strings therefore carry their line breaks,
// spaces and quotes just as the page writes them.
bool Has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

// Encodes markup as one form value, so that a quote, an equals sign or an ampersand inside a
// runTest element cannot split the post into further fields.
std::string Encoded(const std::string& text) { return diagtest::FormEncoded(text); }

// The picture depends on the exact spelling and case of the name: eth1 gets NETWORK.GIF while Eth0
// falls back to DEVICE.GIF, and memory0 gets that fallback too although MEM_DEVICE_0 gets
// MEMORY.GIF.
TEST_F(CustomPages, PicturesFollowTheDeviceName) {
    const std::pair<const char*, const char*> cases[] = {
        {"memory0", "DEVICE.GIF"}, {"MEM_DEVICE_0", "MEMORY.GIF"}, {"CPU0", "CPU.GIF"},   {"eth1", "NETWORK.GIF"},
        {"usbhd", "USB.GIF"},      {"hd0", "HDIDE.GIF"},           {"fd0", "FLOPPY.GIF"}, {"Eth0", "DEVICE.GIF"},
    };
    // EXPECT_STREQ compares the characters; comparing the two pointers would say nothing about the
    // names.
    for (const auto& [name, picture] : cases)
        EXPECT_STREQ(DevicePicture(name), picture) << name;
    std::string page = Page(Scripter);
    // Captions and descriptions stand in script strings inside an attribute, where their spaces
    // are written as &#32;. The picture handed to addDevice is the one DevicePicture gives for
    // memory0.
    EXPECT_TRUE(Has(page,
                    "<div onClick=' addDevice(\"memory0\",\"DEVICE.GIF\"); \n  addTest(\"libcheckfixture.so\","
                    "\"memory0\",\"t1\",\"Test&#32;t1\"); \n    addParameter(\"flag\",\"Caption&#32;of&#32;flag\","
                    "\"About&#32;flag\",\"bool\",\"1\");"))
        << page;
    EXPECT_TRUE(Has(page, "<img style='vertical-align: middle;' src='images/DEVICE.GIF'> memory0\n</div>\n\n"));
    EXPECT_TRUE(Has(page, "<div id=cart> none </div>"));
    std::string header = Page(ScripterHeader);
    EXPECT_TRUE(Has(header, "<form name='scripterForm' method=post>"));
    // The form starts with no tests and a default name ending in .tdf, a suffix the header post
    // accepts; x.txt is refused in the bad-post test.
    EXPECT_TRUE(Has(header, "<div id=tovofive style='visibility: hidden;'><input type=hidden name=numTests value=0>"));
    EXPECT_TRUE(Has(header, "value='script.tdf'"));
}

// Follows a header post into the project file. The single quotes of a posted runTest come out as
// double quotes, and both fileName and filename are taken as the name field.
TEST_F(CustomPages, HeaderPostWritesTheProjectFile) {
    // A null file marks a post that must be refused; otherwise text is the whole expected file.
    // The first case announces two tests but sends only runTest0, so the absent runTest1 leaves an
    // empty line before the end tag. The third sends an element with a separate end tag and
    // expects a refusal.
    struct Case {
        std::string form;
        const char* file;
        const char* text;
    } cases[] = {
        {"numTests=2&fileName=two.tdf&loops=3&time=&runTest0=%3CrunTest+device%3D%27diskA%27+test%3D%27t1%27%2F%3E",
         "two.tdf",
         "<diagRun testLoops=\"3\" totalTestTime=\"\">\n<runTest device=\"diskA\" test=\"t1\"/>\n\n</diagRun>"},
        {"filename=none.src.xml", "none.src.xml", "<diagRun testLoops=\"\" totalTestTime=\"\">\n</diagRun>"},
        {"numTests=1&fileName=a_b-c.1.tdf&loops=1&time=5&runTest0=%3CrunTest%3E%3C%2FrunTest%3E", nullptr, nullptr},
        // The test's parameters (any case) and the framework's names.
        {"numTests=1&fileName=own.tdf&runTest0=" +
             Encoded("<runTest component='libcheckfixture.so' device='diskA' test='t1' COUNT='3' retries='1'/>"),
         "own.tdf",
         "<diagRun testLoops=\"\" totalTestTime=\"\">\n<runTest component=\"libcheckfixture.so\" device=\"diskA\" "
         "test=\"t1\" COUNT=\"3\" retries=\"1\"/>\n</diagRun>"},
    };
    for (const Case& c : cases) {
        std::string page = Post("/scripterheader.htm", c.form);
        // A refused case has no file name to read, so it must leave the round before ReadFile gets
        // the null pointer.
        if (!c.file) {
            EXPECT_TRUE(Has(page, "Invalid test")) << c.form;
            continue;
        }
        EXPECT_EQ(ReadFile(c.file), c.text) << c.form;
        EXPECT_TRUE(Has(page, "/scripterheader.htm")) << "the page is served again: " << page;
    }
    // A later post replaces the file.
    Post("/scripterheader.htm", "numTests=0&fileName=two.tdf&loops=1&time=0");
    // The first case left a runTest line in two.tdf, so the exact comparison shows that the new
    // text replaces the old rather than being appended or merged.
    EXPECT_EQ(ReadFile("two.tdf"), "<diagRun testLoops=\"1\" totalTestTime=\"0\">\n</diagRun>");
    // The page's minutes are the engine's seconds in the file.
    Post("/scripterheader.htm", "numTests=0&fileName=two.tdf&loops=0&time=2");
    // Two minutes times 60 gives 120. The loop count is not scaled, and 0 is kept as a number,
    // unlike the empty attribute that an absent field leaves.
    EXPECT_EQ(ReadFile("two.tdf"), "<diagRun testLoops=\"0\" totalTestTime=\"120\">\n</diagRun>");
    // The counts the pages take (IsRunCount), as numbers; no time below 0.
    Post("/scripterheader.htm", "numTests=0&fileName=two.tdf&loops=%2007&time=-1");
    // The posted " 07" is written as 7, without its leading space and zero, and the time -1 is
    // raised to 0 before it reaches the file.
    EXPECT_EQ(ReadFile("two.tdf"), "<diagRun testLoops=\"7\" totalTestTime=\"0\">\n</diagRun>");
}

// Posts each bad form and checks four things: the right caption, no page template, nothing sent to
// the engine and an untouched x.tdf. The end of the test then writes a line of exactly the
// permitted length, so the limit is pinned from both sides.
TEST_F(CustomPages, BadPostsGetTheErrorPageAndChangeNothing) {
    // With the directory present, sub/x.tdf cannot fail merely for want of it, and the loader is
    // also offered a name that exists but is no script.
    std::filesystem::create_directory("sub");
    // The opening takes 12 characters and the end 3, so the line has 12 + 1010 + 3 = 1025
    // characters, two more than the 1023 allowed.
    std::string longLine = "<runTest a='" + std::string(1010, 'x') + "'/>";
    // The caption is text the reply must contain. The number cases sit just past a 32-bit signed
    // integer: 2147483648 loops is one too many, and 35791395 minutes make 2147483700 seconds,
    // while 35791394 minutes would make 2147483640 and still fit.
    struct Case {
        const char* page;
        std::string form;
        const char* caption;
    } cases[] = {
        {"/scripterheader.htm", "fileName=../x.tdf", "Invalid project name"},
        {"/scripterheader.htm", "fileName=sub/x.tdf", "Invalid project name"},
        {"/scripterheader.htm", "fileName=.x.tdf", "Invalid project name"},
        {"/scripterheader.htm", "fileName=x.txt", "Invalid project name"},
        {"/scripterheader.htm", "fileName=", "Invalid project name"},
        {"/scripterheader.htm", "fileName=x+y.tdf", "Invalid project name"},
        // A save name that a NUL or another control byte would cut short,
        // on any page that saves.
        {"/scripterheader.htm", "fileName=x%00.tdf", "Bad filename format"},
        {"/scripterheader.htm", "fileName=x.tdf%00", "Bad filename format"},
        {"/scripterheader.htm", "fileName=x.tdf%0A", "Bad filename format"},
        {"/testlog.htm", "saveAs=x.tdf%00.sh", "Bad filename format"},
        {"/errorlog.htm", "saveConfig=0&saveAs=x.tdf%00", "Bad filename format"},
        {"/filesave.htm", "saAs=x.tdf%00", "Bad filename format"},
        {"/survey.htm", "vm=manage&manageAction=save&path=x.tdf%00", "Bad filename format"},
        // A name the file system cannot take is told, not dropped in silence.
        {"/scripterheader.htm", "fileName=" + std::string(300, 'n') + ".tdf", "Project not saved"},
        {"/scripterheader.htm", "fileName=x.tdf&loops=1%22+a%3D%22", "Invalid number"},
        {"/scripterheader.htm", "fileName=x.tdf&time=1.5", "Invalid number"},
        {"/scripterheader.htm", "fileName=x.tdf&loops=99999999999999", "Invalid number"},
        {"/scripterheader.htm", "fileName=x.tdf&loops=2147483648", "Invalid number"},
        {"/scripterheader.htm", "fileName=x.tdf&time=35791395", "Invalid number"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=1025", "Invalid number of tests"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=-1", "Invalid number of tests"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=2x", "Invalid number of tests"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=1&runTest0=" + Encoded("<runTest/><runTest/>"),
         "Invalid test"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=1&runTest0=" + Encoded("<runTest><x/></runTest>"),
         "Invalid test"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=1&runTest0=" + Encoded("<diagRun/>"), "Invalid test"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=1&runTest0=" + Encoded("<runTest a='1' a='2'/>"),
         "Invalid test"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=1&runTest0=" + Encoded("<runTest a='\"'/>"), "Invalid test"},
        {"/scripterheader.htm", "fileName=x.tdf&numTests=1&runTest0=" + Encoded(longLine), "Invalid test"},
        // Attributes a test does not have: markup of a page, a parameter of
        // another test, a parameter of a device that is not identified.
        {"/scripterheader.htm",
         "fileName=x.tdf&numTests=1&runTest0=" +
             Encoded("<runTest device='diskA' test='t1' tabindex='1' autofocus='' onfocus='alert(1)'/>"),
         "has no parameter &quot;tabindex&quot;"},
        {"/scripterheader.htm",
         "fileName=x.tdf&numTests=2&runTest0=" + Encoded("<runTest device='diskA' test='t1' count='1'/>") +
             "&runTest1=" + Encoded("<runTest device='diskA' test='t2' count='1'/>"),
         "Invalid test"},
        {"/scripterheader.htm",
         "fileName=x.tdf&numTests=1&runTest0=" + Encoded("<runTest device='diskZ' test='t1' count='1'/>"),
         "Invalid test"},
        {"/scriptload.htm", "foundScripts=foreign.src.xml", "has no parameter &quot;onfocus&quot;"},
        {"/scriptload.htm", "foundScripts=0", "No script chosen"},
        {"/scriptload.htm", "", "No script chosen"},
        {"/scriptload.htm", "foundScripts=../program/held.src.xml", "No script chosen"},
        {"/scriptload.htm", "foundScripts=sub", "No script chosen"},
        {"/scriptload.htm", "foundScripts=empty.src.xml", "No tests defined"},
        {"/scriptload.htm", "foundScripts=other.src.xml", "Not a test script"},
        {"/scriptload.htm", "foundScripts=broken.src.xml", "Not a test script"},
    };
    // A proper root element with no runTest in it, which is told apart from a file that is not a
    // script at all.
    std::ofstream("empty.src.xml") << "<diagRun testLoops='1'/>";
    // Well-formed and holding a runTest, so only the name of the root element can be the reason
    // for refusing it.
    std::ofstream("other.src.xml") << "<diagCancel><runTest/></diagCancel>";
    // The elements are not closed. The parse failure must end in the same caption as a wrong root,
    // not in an exception leaving the page.
    std::ofstream("broken.src.xml") << "<diagRun><runTest>";
    // The contents are those of a good script, so they give no reason for a refusal; the case that
    // names this file does so through a path.
    std::ofstream("held.src.xml") << "<diagRun><runTest device='diskA' test='t1'/></diagRun>";
    // The first test is valid and the second carries the foreign attribute, so checking only the
    // first element would let the script through.
    std::ofstream("foreign.src.xml") << "<diagRun><runTest device='diskA' test='t1' count='2'/>"
                                        "<runTest device='diskB' test='t2' onfocus='alert(1)'/></diagRun>";
    // Most header cases name this file. Its known text shows at once if a refused post has opened
    // or emptied it.
    std::ofstream("x.tdf") << "kept";
    for (const Case& c : cases) {
        // Measured anew in each round, so that a command sent by one case is reported against that
        // case alone.
        std::size_t before = program.EngineLog().size();
        std::string page = Post(c.page, c.form);
        EXPECT_TRUE(Has(page, c.caption)) << c.form << "\n" << page;
        // The page's own template contains its address, as the successful header posts show, so
        // finding the address here would mean the form was served instead of the error page.
        EXPECT_FALSE(Has(page, c.page)) << c.form << ": not the page's template";
        EXPECT_EQ(program.EngineLog().size(), before) << c.form << ": nothing sent";
        EXPECT_EQ(ReadFile("x.tdf"), "kept") << c.form;
    }
    // The refused names could have left files in the parent directory, in the subdirectory or
    // under a hidden name; none of these may exist.
    EXPECT_FALSE(std::filesystem::exists("../x.tdf"));
    EXPECT_FALSE(std::filesystem::exists("sub/x.tdf"));
    EXPECT_FALSE(std::filesystem::exists(".x.tdf"));
    // The longest line allowed, 1023 characters, is written.
    std::string longest = "<runTest description='" + std::string(1023 - 25, 'x') + "'/>";
    // The fixed parts are 22 characters before the filling and 3 after it, 25 in all, so 998
    // filling characters make 1023. The assertion stops the test if an edit of the text upsets
    // that sum.
    ASSERT_EQ(longest.size(), 1023u);
    // The element names neither a device nor a test, and its description is accepted all the same.
    Post("/scripterheader.htm", "fileName=x.tdf&numTests=1&runTest0=" + Encoded(longest));
    // The file is written with double quotes, so the expected line is changed to match. The
    // filling has no quotes, and the length stays the same.
    std::replace(longest.begin(), longest.end(), '\'', '"');
    // No loops or time were posted, which gives two empty attributes. This is also the one post in
    // the test that may replace the kept text.
    EXPECT_EQ(ReadFile("x.tdf"), "<diagRun testLoops=\"\" totalTestTime=\"\">\n" + longest + "\n</diagRun>");
}

// The names of the directory's entries in the order the system lists them.
std::vector<std::string> DirectoryOrder() {
    // readdir does not sort, so this order can be compared with the loader's list only while no
    // file is added or removed between the two readings.
    std::vector<std::string> names;
    DIR* directory = opendir(".");
    // The entries "." and ".." are returned as well; the caller's search for ".src.xml" drops
    // them. Each name is copied because the entry belongs to the directory stream.
    while (struct dirent* entry = readdir(directory))
        names.push_back(entry->d_name);
    closedir(directory);
    return names;
}

// Checks the loader's list against the directory itself, then submits one script and compares the
// whole run sent with the file's text.
TEST_F(CustomPages, LoaderListsScriptsInDirectoryOrderAndSubmitsOneUnchanged) {
    // The run carries attributes of its own and an escaped caption, so a loader that rebuilt the
    // run from the form or the stored tests would be noticed.
    const char* script =
        "<diagRun threads='2' testLoops='3' caption='Saved &lt;run&gt;'>"
        "<runTest device='diskA' test='t1' count='42'/></diagRun>";
    // Four of the six names contain ".src.xml", two of them with more text after it. The name
    // "src.xml" lacks the leading dot and stays out, as does notes.txt.
    for (const char* name : {"a.src.xml.bak", "quickTest.src.xml", "notes.txt", "b.src.xml", "x.src.xmlz", "src.xml"})
        std::ofstream(name) << script;
    std::vector<std::string> expected;
    for (const std::string& name : DirectoryOrder())
        if (name.find(".src.xml") != std::string::npos)
            expected.push_back(name);
    // Stops here if the directory held other scripts or a file was not created, since the later
    // comparison would then prove less.
    ASSERT_EQ(expected.size(), 4u);
    std::string page = Page(ScriptLoader);
    std::vector<std::string> listed;
    // The search text is 14 characters long, so the name starts at at + 14 and runs to the next
    // quote. The "Please Choose Script" entry has no quote after name= and is not collected.
    for (std::string::size_type at = page.find("<option name='"); at != std::string::npos;
         at = page.find("<option name='", at + 1))
        listed.push_back(page.substr(at + 14, page.find('\'', at + 14) - at - 14));
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(Has(page, "<option name=default value='0' selected>Please Choose Script</option>"));
    EXPECT_TRUE(Has(page, "<form name='scriptLoader' method=post>"));
    EXPECT_TRUE(Has(page, "onClick='validate()'"));

    // The stored parameters have changed since: the file's values go.
    Post("/parameters.htm", "device=diskA&test=t1&count=1");
    Post("/scriptload.htm", "foundScripts=a.src.xml.bak");
    XmlObject sent = SubmittedRun();
    // The count must still be 42, from the file, although the stored value was set to 1 just
    // before.
    EXPECT_EQ(sent, XmlObject(script));
    // Checks the order of the run's attributes too, and that the escaped caption is read back as
    // plain text.
    EXPECT_EQ(Attributes(sent), (std::vector<std::string>{"threads=2", "testLoops=3", "caption=Saved <run>"}));
}

// The count is 7 when the script is saved and 9 when it is loaded, so the 7 in the submitted run
// can only come from the saved file.
TEST_F(CustomPages, SavedCustomTestRunsFromTheLoaderWithItsOwnValues) {
    Post("/parameters.htm", "device=diskA&test=t1&count=7");
    Post("/customtest.htm", "diskA-t1=on&testLoops=2&saveScript=1");
    Post("/parameters.htm", "device=diskA&test=t1&count=9");
    Post("/scriptload.htm", "foundScripts=customTest.src.xml");
    XmlObject sent = SubmittedRun();
    // Must hold before the first object is taken from the run below.
    ASSERT_EQ(sent.GetNumberOfObjects(), 1u);
    EXPECT_EQ(sent.GetAttributeValue(xmldef::testLoops), "2");
    EXPECT_EQ(sent.GetObjectAt(0)->GetAttributeValue("count"), "7");
}

TEST_F(CustomPages, ClassTreeFromTheCatalog) {
    // One class with two tests and one with none, to reach both branches of the tree; the
    // ampersand checks that descriptions are escaped again on output.
    std::ofstream("catalog.xml")
        << "<diagOutput type='catResult'><catResult>"
           "<device class='disk'><test name='t1' caption='First' description='One &amp; more'/>"
           "<test name='t2' caption='Second' description='Two'/></device>"
           "<device class='fan'/></catResult></diagOutput>";
    program.Script("diagCatalogReply='catalog.xml'");
    // The mode is static server state, which the tree passes on in its hidden modeLevel field.
    DiagVekServer::testMode = "unattended";
    std::string tree = Page(ScriptByClass);
    // Classes are numbered from 0 in catalog order, and the number ties the menu to its image:
    // disk gets menu0 and image0, fan gets menu1.
    EXPECT_TRUE(Has(tree,
                    "<span title='disk' onclick=swap('menu0','image0')><img SRC='littlex.gif' name='image0'>"
                    "&nbsp;disk</span><br>\n<div id='menu0' style='Visibility:hidden; display:none;'>"))
        << tree;
    EXPECT_TRUE(Has(tree,
                    "<span title='One &amp; more' onclick=getParameters('disk','t1')><input type=checkbox "
                    "name='disk-t1'>First</span><br>"))
        << tree;
    EXPECT_TRUE(Has(tree,
                    "<div id='menu1' style='Visibility:hidden; display:none;'>\n&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;No tests available<br>\n</div><br>"))
        << tree;
    EXPECT_TRUE(Has(tree, "<input type=hidden name='modeLevel' value='unattended'>\n</td></tr>\n</table>\n"));
    // The command result is shared by the pages, so the catalog reply must not be left in it after
    // the tree has been built.
    EXPECT_EQ(DiagVekServer::XmlCommandResult, "");
}

// Saving keeps one entry per class and test, while running expands each entry to the devices of
// the class. The expected attribute lists are compared in order.
TEST_F(CustomPages, TestDefinitionSavesByClassAndRunsOnEveryDevice) {
    Post("/tdefinitionparam.htm", "device=disk&test=t1&count=6");
    // This points at the stored test, so the two attributes set through it stay in force for the
    // run submitted later. They are set on diskB alone to show which device's values are used
    // where.
    XmlObject* second = TestOf("diskB", "t1");
    second->SetAttribute(xmldef::singleThread, "1");
    second->SetAttribute(xmldef::disableUITime, "9");
    std::size_t before = RunsSent();
    // Three boxes are ticked but two entries are saved: disk has no test called none, and that box
    // is passed over.
    Post("/testdefinition.htm", "disk-t1=on&memory-t1=on&disk-none=on&saveScript=1");
    EXPECT_EQ(RunsSent(), before);
    XmlObject saved;
    ASSERT_TRUE(saved.LoadFromFile("testdefinition.xml"));
    EXPECT_EQ(Attributes(saved), std::vector<std::string>{"caption=Custom Test"});
    ASSERT_EQ(saved.GetNumberOfObjects(), 2u);
    // The device is written as an expression that selects by class. Slot=3 is present and diskB's
    // two settings are not, so the entry follows diskA's test.
    EXPECT_EQ(Attributes(*saved.GetObjectAt(0)),
              (std::vector<std::string>{"device=device[@class='disk']", "test=t1", "count=6", "flag=0", "mode=fast",
                                        "address=10H", "component=libcheckfixture.so", "Slot=3",
                                        "description=Checks t1"}));
    EXPECT_EQ(Attributes(*saved.GetObjectAt(1)),
              (std::vector<std::string>{"component=libcheckfixture.so", "device=device[@class='memory']", "test=t1",
                                        "description=Checks t1"}));

    Post("/testdefinition.htm", "disk-t1=on");
    XmlObject run = SubmittedRun();
    EXPECT_EQ(Attributes(run), std::vector<std::string>{"caption=Custom Test"});
    // A single ticked box gives two objects, one for each disk.
    ASSERT_EQ(run.GetNumberOfObjects(), 2u);
    EXPECT_EQ(Attributes(*run.GetObjectAt(0)),
              (std::vector<std::string>{"device=diskA", "test=t1", "count=6", "flag=0", "mode=fast", "address=10H",
                                        "component=libcheckfixture.so", "Slot=3", "description=Checks t1",
                                        "interactive=0"}));
    // The count posted for the class has reached diskB as well, beside its own disableUITime and
    // singleThread; diskA's Slot is not carried over.
    EXPECT_EQ(Attributes(*run.GetObjectAt(1)),
              (std::vector<std::string>{"device=diskB", "test=t1", "count=6", "flag=0", "mode=fast", "address=10H",
                                        "component=libcheckfixture.so", "description=Checks t1", "interactive=0",
                                        "disableUITime=9", "singleThread=1"}));
    // Submitting also marks the stored test of each device as selected, not only the entry sent.
    EXPECT_EQ(TestOf("diskB", "t1")->GetAttributeValue(xmldef::selected), "1");

    // Nothing ticked: the caption alone is submitted.
    Post("/testdefinition.htm", "");
    EXPECT_EQ(Attributes(SubmittedRun()), std::vector<std::string>{"caption=Custom Test"});
    EXPECT_EQ(SubmittedRun().GetNumberOfObjects(), 0u);
}

// A definition that cannot be written (here a directory holds its name;
// on a full disk the same) is the error page naming the file and the
// cause, never the page as if it had been saved.
TEST_F(CustomPages, ATestDefinitionNotWrittenIsTheErrorPage) {
    // Clears whatever holds the name, since a directory cannot be created over a file.
    std::filesystem::remove_all("testdefinition.xml");
    std::filesystem::create_directory("testdefinition.xml");
    std::string page = Post("/testdefinition.htm", "disk-t1=on&saveScript=1");
    EXPECT_TRUE(Has(page, "Unable to write to file")) << page;
    EXPECT_TRUE(Has(page, "testdefinition.xml: Is a directory")) << page;
    // The failed save must not have removed or replaced what stood under the name.
    EXPECT_TRUE(std::filesystem::is_directory("testdefinition.xml"));
    std::filesystem::remove_all("testdefinition.xml");
}

// On a full disk (a child whose files may hold one byte) the definition and
// the project are each the error page under status 503, naming the file
// and the cause, and leave the file as it was; with room the same post
// writes it and keeps the page's usual answer.
TEST_F(CustomPages, AWriteOnAFullDiskAnswersAnErrorStatus) {
    const struct {
        const char* page;
        const char* form;
        const char* file;
    } cases[] = {
        {"/testdefinition.htm", "disk-t1=on&saveScript=1", "testdefinition.xml"},
        {"/scripterheader.htm", "numTests=0&fileName=full.tdf&loops=1&time=0", "full.tdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Gives the file known contents, so that a save which empties it before failing is seen.
        std::ofstream(c.file) << "kept";
        // The child's checks come back as bits of its exit status: 1 for a wrong HTTP status, 2
        // for the missing message, 4 for the missing file name and cause. A status of 6, for
        // instance, means that 503 was right but both texts were absent.
        int status = ExitStatusWithFileRoom(1, [&] {
            FakeRequest request("POST", c.page, c.form, sameOrigin);
            request.Run();
            // Anything but exactly one send leaves the page empty, which sets bits 2 and 4.
            std::string page = request.sent.size() == 1 ? request.sent[0].text : "";
            return (request.ecb.dwHttpStatusCode == 503 ? 0 : 1) | (Has(page, "Unable to write to file") ? 0 : 2) |
                   (Has(page, std::string(c.file) + ": " + std::strerror(EFBIG)) ? 0 : 4);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadFile(c.file), "kept");

        // The same post without the limit shows that the refusal came from the lack of room and
        // not from the form.
        FakeRequest stored("POST", c.page, c.form, sameOrigin);
        stored.Run();
        // Zero means the page set no status of its own.
        EXPECT_EQ(stored.ecb.dwHttpStatusCode, 0u);
        EXPECT_NE(ReadFile(c.file), "kept");
    }
}

}  // namespace
