// The quick- and complete-test pages inside the test process: the page
// tags with a capturing writer, the posts through the extension's request
// entry with a fake control block, and the unattended runs, all on a
// fixture identification whose devices carry every combination of the test
// flags, with the scripted engine recording the commands it gets.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "testsupport/ScopedEnv.h"
#include "ui/vek/private/quicktest/TestPageKind.h"
#include "ui/vek/private/quicktest/TestPages.h"
#include "xml/XmlEscape.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <thread>

#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

namespace {

using diagtest::Has;

using diagtest::DiagProgram;
using diagtest::FakeRequest;

// The test flags, one bit each.
enum Flag : unsigned {
    // The bit value doubles as the device's number in the big fixture: EveryCombination counts
    // through the values and DeviceName prints them. A test with Quick and Fieldtest has the bits
    // 1 + 128 = 129 and sits on the device "dev129".
    Quick = 1 << 0,
    Complete = 1 << 1,
    Interactive = 1 << 2,
    Media = 1 << 3,
    Equipment = 1 << 4,
    Window = 1 << 5,
    LocalOnly = 1 << 6,
    Fieldtest = 1 << 7,
    Destructive = 1 << 8,
    // This is no flag but the number of combinations, 512 for the nine bits above, and it serves
    // as the exclusive end of the loops over bits. A new flag goes in before it and moves it up
    // one bit; otherwise the combinations with the new flag would never be built.
    AllFlags = 1 << 9,
};
// TestElement writes the flags from this table, while Selects reads the bits themselves. A flag
// missing here would still count in the expected sets but never reach the fixture, so the two
// sides would disagree.
const std::pair<Flag, const char*> flagNames[] = {
    {Quick, xmldef::quick},         {Complete, xmldef::complete},           {Interactive, xmldef::interactive},
    {Media, xmldef::requiresMedia}, {Equipment, xmldef::requiresEquipment}, {Window, xmldef::requiresWindow},
    {LocalOnly, xmldef::localOnly}, {Fieldtest, xmldef::fieldtest},         {Destructive, xmldef::destructive},
};

// The fixture and the expected sets both take their names from here, so a name read from a page or
// a posted run can be compared directly with the bits that made it.
std::string DeviceName(unsigned bits) { return "dev" + std::to_string(bits); }

// Builds a test element from its bits. A flag that is off is written as "0" and not left out,
// which is why the expected lists further down can contain "interactive=0" for a test that is not
// interactive.
XmlObject TestElement(const std::string& name, unsigned bits) {
    XmlObject test;
    test.SetTag(xmldef::test);
    test.SetAttribute(xmldef::name, name);
    test.SetAttribute(xmldef::description, "Test " + name);
    for (const auto& [flag, attribute] : flagNames)
        test.SetAttribute(attribute, (bits & flag) ? "1" : "0");
    // The plain value for a test; AttributeFixture sets it to "1" on t1. The expected scripts show
    // the difference: singleThread=1 appears for t1, and nothing appears for t2, whose value stays
    // "0".
    test.SetAttribute(xmldef::singleThread, "0");
    return test;
}

// The component is the same for the devices made here, and no slot is set. A caller that wants a
// slot adds it, so that the expected attribute lists can tell a device with one from a device
// without.
XmlObject DeviceElement(const std::string& name, const std::string& caption, const std::string& description) {
    XmlObject device;
    device.SetTag(xmldef::device);
    device.SetAttribute(xmldef::name, name);
    device.SetAttribute(xmldef::caption, caption);
    device.SetAttribute(xmldef::description, description);
    device.SetAttribute(xmldef::component, "libcheckfixture.so");
    return device;
}

XmlObject Identification(const std::vector<XmlObject>& devices) {
    // The 100 percent marks the identification as finished. The tests of the waiting use a
    // document at 40 percent instead, and a run given that one keeps polling until its time is up.
    XmlObject root("<diagOutput type='idResult' percentComplete='100'><category name='system'/></diagOutput>");
    // The reference points into root, so the devices added through it are part of the document
    // returned. The lookup needs no null check because the literal above holds the category
    // element.
    XmlObject& category = *root.FindFirstMatch(xmldef::category, "");
    for (const XmlObject& device : devices)
        category.AddObject(device);
    return root;
}

// One device per combination of the flags, each with one test "t".
XmlObject EveryCombination() {
    std::vector<XmlObject> devices;
    // Starts at 0, a device whose test has no flag at all and which no case may select, and ends
    // at 511, whose test has the nine flags together.
    for (unsigned bits = 0; bits < AllFlags; ++bits) {
        // The caption carries the number too, because the pages name a device they leave out by
        // its caption, while options and posted tests go by the name.
        XmlObject device = DeviceElement(DeviceName(bits), "Caption " + std::to_string(bits), "Description");
        device.AddObject(TestElement("t", bits));
        devices.push_back(device);
    }
    return Identification(devices);
}

// Keeps the element's own attribute order. Comparing the result with a vector therefore checks the
// order as well as the names and values, and an extra attribute fails the comparison too.
std::vector<std::string> Attributes(const XmlObject& element) {
    std::vector<std::string> list;
    for (const XmlAttribute* a = element.BeginAttributes(); a != element.EndAttributes(); ++a)
        list.push_back(a->GetName() + "=" + a->GetValue());
    return list;
}

// The values of the device picker's options, in order.
std::vector<std::string> OptionValues(const std::string& page) {
    std::vector<std::string> values;
    // The value is taken as it stands in the HTML, still escaped. A quote inside a device name is
    // written as a character reference, so the first single quote does end the value. The entry
    // for all devices is part of the result and comes first.
    std::regex option("<option value='([^']*)'");
    for (std::sregex_iterator it(page.begin(), page.end(), option), end; it != end; ++it)
        values.push_back((*it)[1]);
    return values;
}

// The text of the page's function checkStatus.
std::string CheckStatusBody(const std::string& page) {
    std::string::size_type begin = page.find("function checkStatus()\n{\n");
    // A page without the function must not look like one whose function is empty, since the tests
    // compare with "" for the case that the page stays where it is.
    if (begin == std::string::npos)
        return "(none)";
    begin += std::strlen("function checkStatus()\n{\n");
    // The body runs to the first closing brace that ends a line, so this reading holds for a
    // function without nested blocks. An empty function has that brace directly after the header
    // and gives "".
    return page.substr(begin, page.find("}\n", begin) - begin);
}

// Host and Origin name the same server, as in a post from one of its own pages.
// UnattendedUrlsRefuseABrowsersRequestNotFromThisServer shows the contrast: another origin is
// answered with 403.
const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};

// Fixture for the page tests. A post leaves its outcome in static state, namely the engine's reply
// in DiagVekServer and the remembered form values and notices, and the next drawing of the page
// shows it. The usual order in a test is therefore identification and modes first, then Post, then
// SubmittedRun or Page.
class TestPages : public ::testing::Test {
protected:
    // Declared before the program because the program's directory is made from it: members are
    // constructed in this order and destroyed in the reverse one, so the directory outlasts its
    // user.
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    // FACTORY lifts the condition that a test be a field test, and both variables take the
    // schedule button off the pages. They are unset here so that the environment of whoever runs
    // the tests cannot change the results.
    ScopedEnv factory{"FACTORY", std::nullopt};
    ScopedEnv quillon{"QUILLON", std::nullopt};

    void SetUp() override {
        // Starts with an empty script for the engine. Tests that need certain replies call Script
        // again with their own settings, some of them anew for each case.
        program.Script("");
        *quickTestKind.remembered = RememberedTestValues();
        *completeTestKind.remembered = RememberedTestValues();
        // SavedScriptsHoldTheirAttributesInOrder expects this flag to be true after its posts. It
        // has to start false, or a value left from an earlier test would satisfy that check.
        DiagVekServer::interactive = false;
    }

    // Expands one tag directly, without a request around it, and returns what it wrote. The
    // control block is null here, so a test that wants the status code calls the tag itself with a
    // block of its own. The client address is in network byte order.
    static std::string Page(TagHandler tag, uint32_t client = htonl(INADDR_LOOPBACK)) {
        // The address stays set after the call. Because the default argument is the loopback
        // address, a call without a client returns to the browser at the server even after one for
        // another machine.
        clientAddress = client;
        // The capture buffer is shared by successive calls and would otherwise still hold the last
        // page. Checks that a notice is gone on the second drawing depend on this.
        CapturedPage().clear();
        EXPECT_EQ(tag(nullptr, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    // Posts the form to the page as a browser of the client would; returns
    // what the request sent.
    static std::string Post(const std::string& page, const std::string& form,
                            uint32_t client = htonl(INADDR_LOOPBACK)) {
        // The form text goes in as it would be sent, so callers encode special characters
        // themselves, such as %27 for a quote. The page name starts with a slash.
        FakeRequest request("POST", page, form, sameOrigin);
        request.client = client;
        request.Run();
        return request.Page().text;
    }
    // The diagRun the scripted engine got last (echoed in its reply), or an
    // empty element when the last reply echoes none.
    static XmlObject SubmittedRun() { return diagtest::EchoedRun(); }
    // Counts the places where the text occurs in the engine's log. "<diagRun" counts the runs, as
    // it matches start tags alone; "diagRun" can also match the end tags, so the tests use that
    // one just for "none" or "no more than before".
    std::size_t Count(const std::string& text) const {
        std::string log = program.EngineLog();
        std::size_t n = 0;
        for (std::string::size_type at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
};

// One combination of settings for the selection test. page chooses between reading the device list
// and posting for all devices; the other five are what the filter depends on.
struct SelectionCase {
    bool complete, page, local, interactiveMode, factory, advanced;
};

// Whether the case selects a test with these flags: the one filter of the
// page's list and its post, written out one condition at a time. A browser
// on another machine is offered no test that needs someone at the server.
bool Selects(const SelectionCase& c, unsigned bits) {
    // The kind comes first: a test that is not of the page's kind is out whatever else it has. For
    // example, 129 (Quick and Fieldtest) passes on the quick page and fails here for the complete
    // page.
    if (!(bits & (c.complete ? Complete : Quick)))
        return false;
    if (!c.interactiveMode && (bits & Interactive))
        return false;
    // The destructive flag matters on the complete page alone. Quick, Destructive and Fieldtest
    // together make 1 + 256 + 128 = 385, and the quick page still selects that test.
    if (c.complete && !c.advanced && (bits & Destructive))
        return false;
    // One of these four flags is enough to drop a test for a browser elsewhere. With Media added,
    // 129 becomes 137, which is selected at the server and not from another machine.
    if (!c.local && (bits & (Media | Equipment | Window | LocalOnly)))
        return false;
    // What is left has passed the other conditions and must be a field test, unless FACTORY is
    // set.
    return c.factory || (bits & Fieldtest);
}

std::string Describe(const SelectionCase& c) {
    return std::string(c.complete ? "complete" : "quick") + (c.page ? " page" : " post") +
           (c.local ? " local" : " remote") + (c.interactiveMode ? " interactive" : " unattended") +
           (c.factory ? " FACTORY" : "") + (c.advanced ? " advanced" : "");
}

TEST_F(TestPages, DevicesListedAndTestsPostedAreThoseTheFiltersSelect) {
    DiagVekServer::IDObject = EveryCombination();
    std::vector<SelectionCase> cases;
    for (int n = 0; n < 64; ++n) {
        // The bits of n become the six settings in the order of the struct. n = 5, for example, is
        // a post on the complete page from the server itself, unattended, with FACTORY unset. Of
        // the 64 combinations the check below drops the 16 with quick and advanced, which leaves
        // 48 cases.
        SelectionCase c{(n & 1) != 0, (n & 2) != 0, (n & 4) != 0, (n & 8) != 0, (n & 16) != 0, (n & 32) != 0};
        if (!c.complete && c.advanced)
            continue;  // the quick test has no advanced-mode difference
        cases.push_back(c);
    }
    for (const SelectionCase& c : cases) {
        // Lives for one pass of the loop, so that the setting of one case is undone before the
        // next. It overrides the unset value that the fixture holds.
        ScopedEnv factoryMode("FACTORY", c.factory ? std::optional<std::string>("1") : std::nullopt);
        DiagVekServer::testMode = c.interactiveMode ? "interactive" : "unattended";
        DiagVekServer::advancedMode = c.advanced;
        // 0x7F000002 is 127.0.0.2. Although it lies in the loopback range, the pages are expected
        // to treat it as another machine: a browser counts as local here by the address 127.0.0.1.
        uint32_t client = htonl(c.local ? INADDR_LOOPBACK : 0x7F000002);
        std::set<std::string> expected;
        for (unsigned bits = 0; bits < AllFlags; ++bits)
            if (Selects(c, bits))
                expected.insert(DeviceName(bits));
        std::set<std::string> got;
        // Both branches fill the same set from different sources, the options offered or the tests
        // sent. Comparing both with the one expected set is what shows that the list and the post
        // agree.
        if (c.page) {
            std::vector<std::string> options =
                OptionValues(Page(c.complete ? CompleteTestContent : QuickTestContent, client));
            // Has to stop the test here, since the next lines read the first option and start
            // copying at the second.
            ASSERT_FALSE(options.empty());
            EXPECT_EQ(options[0], "allDevices");
            got.insert(options.begin() + 1, options.end());
            // The set has already dropped repeated names, so an option listed twice shows up as a
            // difference in size.
            EXPECT_EQ(got.size(), options.size() - 1) << "one option per device";
            // A device with a test of the page's kind that the page does not
            // offer is named, with why; one it offers is not.
            std::string page = Page(c.complete ? CompleteTestContent : QuickTestContent, client);
            for (unsigned bits = 0; bits < AllFlags; ++bits) {
                // A device without a test of this kind is not checked for a notice, since the rule
                // tested here concerns devices whose tests of the kind are all withheld.
                if (!(bits & (c.complete ? Complete : Quick)))
                    continue;
                // The colon after the number is needed: without it, the search for caption 1 would
                // also find captions 12 and 100.
                bool named = page.find("<li>Caption " + std::to_string(bits) + ": ") != std::string::npos;
                EXPECT_EQ(named, expected.count(DeviceName(bits)) == 0) << Describe(c) << " " << bits;
            }
        } else {
            // A post that selects nothing sends nothing and leaves the reply alone. Without
            // clearing, SubmittedRun would then return the run of the case before.
            DiagVekServer::XmlCommandResult.clear();
            Post(c.complete ? "/completetest.htm" : "/quicktest.htm", "deviceSelection=allDevices", client);
            XmlObject run = SubmittedRun();
            for (const XmlObject* test : run.FindObjects(xmldef::runTest))
                got.insert(test->GetAttributeValue(xmldef::device));
            // The set hides repeats, so the number of objects is compared as well: one runTest for
            // a device, and nothing else inside the run.
            EXPECT_EQ(run.GetNumberOfObjects(), got.size());
        }
        EXPECT_EQ(got, expected) << Describe(c);
    }
}

// A device with a slot and a test with every attribute a runTest copies,
// beside a device without a slot.
XmlObject AttributeFixture() {
    XmlObject first = DeviceElement("devA", "Disk", "First disk");
    first.SetAttribute(xmldef::Slot, "3");
    XmlObject test = TestElement("t1", Quick | Complete | Fieldtest);
    // Overrides the "0" from TestElement, so that singleThread is among the attributes that the
    // expected lists show for t1.
    test.SetAttribute(xmldef::singleThread, "1");
    // Copied into the saved scripts but absent from the expected unattended runs, so this one
    // attribute tells the two ways of building a run apart.
    test.SetAttribute(xmldef::disableUITime, "30");
    first.AddObject(test);
    XmlObject second = DeviceElement("devB", "Fan", "Second");
    // The interactive flag makes this test depend on the mode: the saved scripts, posted in
    // interactive mode, contain it, and the unattended runs leave it out.
    second.AddObject(TestElement("t2", Quick | Complete | Fieldtest | Interactive));
    return Identification({first, second});
}

TEST_F(TestPages, SavedScriptsHoldTheirAttributesInOrder) {
    DiagVekServer::IDObject = AttributeFixture();
    // The two configurations differ on purpose, 3 threads in memory and 5 in the file. The
    // expected scripts have 3 for the quick test and 5 for the complete test, so the first uses
    // the configuration already loaded and the second reads the file at the time of the post.
    DiagVekServer::diagConfigObject = XmlObject("<diagConfig><DiagRun threads='3'/></diagConfig>");
    std::ofstream("diagconfig.xml") << "<diagConfig><DiagRun threads='5'/></diagConfig>";
    // Without this mode the interactive test t2 would be filtered out, and the saved scripts would
    // hold one test instead of two.
    DiagVekServer::testMode = "interactive";
    struct Case {
        const char* page;
        const char* file;
        std::vector<std::string> run;
        std::vector<std::string> first, second;
    } cases[] = {
        {"/quicktest.htm",
         "quickTest.src.xml",
         {"threads=3", "testLoops=2", "stopOnError=1", "caption=Quick Test"},
         {"component=libcheckfixture.so", "device=devA", "test=t1", "Slot=3", "description=Test t1", "quick=1",
          "singleThread=1", "interactive=0", "disableUITime=30"},
         {"component=libcheckfixture.so", "device=devB", "test=t2", "description=Test t2", "quick=1", "interactive=1"}},
        {"/completetest.htm",
         "completeTest.src.xml",
         {"threads=5", "testLoops=2", "stopOnError=1", "caption=Complete Test"},
         {"component=libcheckfixture.so", "device=devA", "test=t1", "Slot=3", "description=Test t1", "singleThread=1",
          "interactive=0", "disableUITime=30"},
         {"component=libcheckfixture.so", "device=devB", "test=t2", "description=Test t2", "interactive=1"}},
    };
    for (const Case& c : cases) {
        // saveScript=1 turns the post into a save. The loop count and the stop setting are
        // expected as attributes of the script, with "on" from the checkbox written as 1.
        Post(c.page, "deviceSelection=allDevices&runMode=loops&testLoops=2&stopOnError=on&saveScript=1");
        XmlObject saved;
        ASSERT_TRUE(saved.LoadFromFile(c.file)) << c.file;
        EXPECT_EQ(saved.GetTag(), "diagRun");
        EXPECT_EQ(Attributes(saved), c.run) << c.file;
        // Two objects must be there before they are read by position below.
        ASSERT_EQ(saved.GetNumberOfObjects(), 2u) << c.file;
        EXPECT_EQ(Attributes(*saved.GetObjectAt(0)), c.first) << c.file;
        EXPECT_EQ(Attributes(*saved.GetObjectAt(1)), c.second) << c.file;
    }
    EXPECT_EQ(Count("diagRun"), 0u) << "a saved script runs nothing";
    EXPECT_TRUE(DiagVekServer::interactive);
}

TEST_F(TestPages, UnattendedRunsSendTheirAttributesInOrder) {
    XmlObject fixture = AttributeFixture();
    // An unattended run takes its identification from the engine and not from
    // DiagVekServer::IDObject, so the fixture is written to a file that the script names. The
    // temporary stream is closed at the end of the statement, before the engine can read the file.
    std::ofstream("id.xml") << fixture.GetXmlString();
    program.Script("idFile='id.xml'");
    // No pause between polls and up to 60 seconds for the identification: the test goes as fast as
    // the scripted engine answers, yet a slow machine does not make it fail.
    UnattendedWaits quickly{std::chrono::milliseconds(0), std::chrono::milliseconds(60000)};
    struct Case {
        const TestPageKind& kind;
        std::vector<std::string> run, test;
    } cases[] = {
        {quickTestKind,
         {"testLoops=1", "caption=Quick Test"},
         {"component=libcheckfixture.so", "device=devA", "test=t1", "Slot=3", "description=Test t1", "interactive=0",
          "quick=1", "singleThread=1"}},
        {completeTestKind,
         {"testLoops=1", "caption=Complete Test"},
         {"component=libcheckfixture.so", "device=devA", "test=t1", "Slot=3", "description=Test t1", "interactive=0",
          "singleThread=1"}},
    };
    for (const Case& c : cases) {
        // The search below takes the first run in the log, which would be the quick test's if the
        // log of the first case were still there.
        std::remove("scriptedengine.log");
        RunUnattendedTest(c.kind, quickly);
        std::string log = program.EngineLog();
        std::string::size_type at = log.find("<diagRun");
        ASSERT_NE(at, std::string::npos) << log;
        // Cuts the run out of the log, end tag included: the 10 is the length of "</diagRun>". The
        // end is searched from the start of the run, so text before it does not matter.
        XmlObject run(log.substr(at, log.find("</diagRun>", at) + 10 - at));
        EXPECT_EQ(Attributes(run), c.run);
        ASSERT_EQ(run.GetNumberOfObjects(), 1u) << "the interactive test stays out";
        EXPECT_EQ(Attributes(*run.GetObjectAt(0)), c.test);
    }
}

TEST_F(TestPages, RememberedValuesAndTheNumbersSent) {
    DiagVekServer::IDObject = AttributeFixture();
    // A case pairs the form with what the engine gets and what the page shows afterwards. The two
    // can differ: a loop count of 0 is sent as 1 and shown again as 0. The field of the mode not
    // chosen comes back empty even if it was posted, and a form without runMode counts as loops.
    struct Case {
        const char* form;
        const char* sentName;
        const char* sentValue;  // null: attribute absent
        const char* loopsShown;
        const char* minutesShown;
        const char* checked;
    } cases[] = {
        // The minutes shown are sent as the engine's seconds.
        {"runMode=time&totalTestTime=15", "totalTestTime", "900", "", "15", "time"},
        {"runMode=time&totalTestTime=-2", "totalTestTime", "0", "", "-2", "time"},
        {"runMode=loops&testLoops=0&totalTestTime=9", "testLoops", "1", "0", "", "loops"},
        {"runMode=loops&testLoops=-3", "testLoops", "1", "-3", "", "loops"},
        {"runMode=loops&testLoops=12&totalTestTime=9", "testLoops", "12", "12", "", "loops"},
        {"testLoops=4", "testLoops", "4", "4", "", "loops"},
        {"", "testLoops", "1", "1", "", "loops"},
        // The most the engine counts.
        {"runMode=loops&testLoops=2147483647", "testLoops", "2147483647", "2147483647", "", "loops"},
        {"runMode=time&totalTestTime=35791394", "totalTestTime", "2147483640", "", "35791394", "time"},
    };
    for (const TestPageKind* kind : {&quickTestKind, &completeTestKind}) {
        bool quick = kind == &quickTestKind;
        for (const Case& c : cases) {
            // Makes sure that the run read below comes from this post and is not one left by an
            // earlier case.
            DiagVekServer::XmlCommandResult.clear();
            Post(quick ? "/quicktest.htm" : "/completetest.htm", std::string("deviceSelection=devA&") + c.form);
            XmlObject run = SubmittedRun();
            ASSERT_EQ(run.GetNumberOfObjects(), 1u) << c.form;
            // The default text tells a missing attribute from an empty one. As an example of the
            // conversion, 15 minutes are sent as 15 * 60 = 900 seconds.
            EXPECT_EQ(run.GetAttributeValue(c.sentName, "(absent)"), c.sentValue) << c.form;
            // A run is limited by loops or by time. The attribute for the other limit must be
            // missing altogether, even where the form filled in both fields.
            const char* other = std::string(c.sentName) == "testLoops" ? "totalTestTime" : "testLoops";
            EXPECT_EQ(run.FindAttribute(other), nullptr) << c.form;
            // Draws the page in a separate step, so the values found in it must have been
            // remembered by the post.
            std::string page = Page(quick ? QuickTestContent : CompleteTestContent);
            EXPECT_NE(page.find("name='testLoops' size=3 maxlength=4 value='" + std::string(c.loopsShown) + "'"),
                      std::string::npos)
                << c.form;
            EXPECT_NE(page.find("name='totalTestTime' size=3 maxlength=4 value='" + std::string(c.minutesShown) + "'"),
                      std::string::npos)
                << c.form;
            EXPECT_NE(page.find("value='" + std::string(c.checked) + "' checked>"), std::string::npos) << c.form;
        }
    }
}

// Loops or minutes that are not wholly a number, or more than the engine's
// counter holds, start nothing (never a wrapped count): the page that
// answers says so once and keeps the text in its field.
TEST_F(TestPages, LoopsAndMinutesThatAreNoCountStartNothing) {
    DiagVekServer::IDObject = AttributeFixture();
    // The limits are tested one step past the largest accepted values. 2147483648 is one more than
    // the largest loop count, and 35791395 minutes make 2147483700 seconds, which is over
    // 2147483647, while 35791394 still fit. "1%200" arrives as "1 0", a number with a blank
    // inside.
    struct Case {
        const char* form;
        const char* field;  // the field that shows the text again
        const char* shown;
    } cases[] = {
        {"runMode=loops&testLoops=99999999999999", "testLoops", "99999999999999"},
        {"runMode=loops&testLoops=2147483648", "testLoops", "2147483648"},
        {"runMode=loops&testLoops=lots", "testLoops", "lots"},
        {"runMode=loops&testLoops=12x", "testLoops", "12x"},
        {"runMode=loops&testLoops=1%200", "testLoops", "1 0"},
        {"runMode=loops&testLoops=", "testLoops", ""},
        {"testLoops=abc", "testLoops", "abc"},
        {"runMode=time&totalTestTime=abc&testLoops=7", "totalTestTime", "abc"},
        {"runMode=time&totalTestTime=35791395", "totalTestTime", "35791395"},
        {"runMode=time&totalTestTime=", "totalTestTime", ""},
    };
    const std::string alert = "<script language=Javascript>\nalert(\"Please only input numeric values\");\n</script>";
    for (const char* page : {"/quicktest.htm", "/completetest.htm"}) {
        TagHandler content = std::string(page) == "/quicktest.htm" ? QuickTestContent : CompleteTestContent;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(page) + " " + c.form);
            size_t runs = Count("diagRun");
            // A marker in place of the engine's reply. A post that reached the engine would
            // replace it, so finding it unchanged shows, together with the count of runs, that
            // nothing was sent.
            DiagVekServer::XmlCommandResult = "<diagOutput type='ExecResult'/>";
            // The page that answers the post (drawn by the request, or
            // else by the tag now) shows the refusal once.
            std::string answer = Post(page, std::string("deviceSelection=devA&") + c.form);
            EXPECT_EQ(DiagVekServer::XmlCommandResult, "<diagOutput type='ExecResult'/>");
            EXPECT_EQ(Count("diagRun"), runs);
            // The refusal may appear in the answer to the post or in the first drawing after it.
            // Joining the two lets the test demand it exactly once without fixing which of them
            // shows it.
            answer += Page(content);
            std::string::size_type first = answer.find(alert);
            EXPECT_NE(first, std::string::npos) << answer.substr(0, 300);
            // Searches from just behind the first match. If there was no first match, this check
            // passes and the one before it reports the failure.
            EXPECT_EQ(answer.find(alert, first + 1), std::string::npos) << "shown once";
            EXPECT_NE(answer.find("name='" + std::string(c.field) + "' size=3 maxlength=4 value='" + c.shown + "'"),
                      std::string::npos);
            EXPECT_EQ(Page(content).find(alert), std::string::npos) << "shown once";
        }
    }
}

// The one reading of a loops or minutes field, for the test pages and the
// script editor alike.
TEST(RunCount, TextsThatAreCounts) {
    // Tests the reading by itself, without a page. The limit is inclusive: with 100 as the
    // largest, 100 is accepted and 101 is not. A blank or a sign in front is accepted, while a
    // blank behind, a fraction or a lone sign is not.
    const struct {
        const char* text;
        long largest;
        bool count;
        long value;
    } cases[] = {
        {"12", 100, true, 12},
        {"0", 100, true, 0},
        {"-3", 100, true, -3},  // runs one loop
        {" 7", 100, true, 7},
        {"+7", 100, true, 7},
        {"100", 100, true, 100},
        {"101", 100, false, 0},
        {"2147483647", largestTestLoops, true, 2147483647},
        {"2147483648", largestTestLoops, false, 0},
        {"99999999999999999999", largestTestLoops, false, 0},
        {"", 100, false, 0},
        {" ", 100, false, 0},
        {"7 ", 100, false, 0},
        {"1 0", 100, false, 0},
        {"12x", 100, false, 0},
        {"1.5", 100, false, 0},
        {"lots", 100, false, 0},
        {"-", 100, false, 0},
    };
    for (const auto& c : cases) {
        long value = 0;
        EXPECT_EQ(IsRunCount(c.text, c.largest, value), c.count) << "'" << c.text << "'";
        // The value is compared for accepted texts alone; the test makes no demand on what a
        // refused text leaves in the variable.
        if (c.count) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        }
    }
}

TEST_F(TestPages, ThreadCountsComeFromTheConfiguration) {
    DiagVekServer::IDObject = AttributeFixture();
    // The threads of a run show where they came from. With 2 loaded and 6 in the file, the quick
    // test sends 2 and the complete test 6. A DiagRun element without the attribute gives an empty
    // threads attribute, whereas a configuration without the element, a missing file or an
    // unreadable one gives none.
    struct Case {
        const char* loaded;  // the configuration read at start
        const char* file;    // diagconfig.xml now (null: none)
        const char* quick;   // threads sent (null: absent)
        const char* complete;
    } cases[] = {
        {"<diagConfig><DiagRun/></diagConfig>", "<diagConfig><DiagRun/></diagConfig>", "", ""},
        {"<diagConfig/>", "<diagConfig/>", nullptr, nullptr},
        {"<diagConfig><DiagRun threads='2'/></diagConfig>", "<diagConfig><DiagRun threads='6'/></diagConfig>", "2",
         "6"},
        {"<diagConfig><DiagRun threads='2'/></diagConfig>", nullptr, "2", nullptr},
        {"<diagConfig><DiagRun threads='2'/></diagConfig>", "not xml <", "2", nullptr},
    };
    for (const Case& c : cases) {
        DiagVekServer::diagConfigObject = XmlObject(c.loaded);
        // Takes away the file of the case before, so that a null entry really means that there is
        // no file.
        std::remove("diagconfig.xml");
        if (c.file)
            std::ofstream("diagconfig.xml") << c.file;
        for (bool quick : {true, false}) {
            DiagVekServer::XmlCommandResult.clear();
            Post(quick ? "/quicktest.htm" : "/completetest.htm", "deviceSelection=allDevices");
            XmlObject run = SubmittedRun();
            // An empty run would also lack the attribute, for the wrong reason, so there must be
            // tests in it before the threads are looked at.
            ASSERT_GT(run.GetNumberOfObjects(), 0u);
            const char* expected = quick ? c.quick : c.complete;
            const XmlAttribute* threads = run.FindAttribute("threads");
            EXPECT_EQ(threads != nullptr, expected != nullptr) << c.loaded << (quick ? " quick" : " complete");
            if (threads && expected) {
                EXPECT_EQ(threads->GetValue(), expected);
            }
            if (threads) {
                // The attribute was found just above, so the list has a first entry. The search
                // from position 0 succeeds with 0 if that entry begins with the name.
                EXPECT_EQ(Attributes(run)[0].rfind("threads=", 0), 0u) << "threads comes first";
            }
        }
    }
}

TEST_F(TestPages, PostsThatSendNothing) {
    XmlObject idle = DeviceElement("idle", "Idle", "Only factory tests");
    // With FACTORY unset by the fixture, the missing field-test flag is all that keeps this test
    // off both pages.
    idle.AddObject(TestElement("t", Quick | Complete));  // no fieldtest
    XmlObject field = DeviceElement("field", "Field", "Field tests");
    field.AddObject(TestElement("t", Quick | Complete | Fieldtest));
    DiagVekServer::IDObject = Identification({idle, field});
    std::vector<std::string> listed = OptionValues(Page(QuickTestContent));
    EXPECT_EQ(listed, (std::vector<std::string>{"allDevices", "field"}));
    // Device names that must match nothing. Decoded, the third is x' @quick='1 and the fourth
    // idle' or @name='field: put unquoted into a search expression, they would change its meaning.
    // The fifth is the name of a listed device with a line feed after it, which must not be
    // trimmed into a match.
    const char* forms[] = {
        "deviceSelection=idle",                               // not listed: no field test
        "deviceSelection=gone",                               // vanished
        "deviceSelection=x%27%20%40quick%3D%271",             // a quote that would rewrite a filter
        "deviceSelection=idle%27%20or%20%40name%3D%27field",  // the same, naming another device
        "deviceSelection=field%0A",                           // a line break after the name
        "deviceSelection=",
    };
    // The page that answers the post (its tag, expanded after the form
    // handler) says that nothing ran, once.
    const std::pair<const char*, TagHandler> pages[] = {{"/quicktest.htm", QuickTestContent},
                                                        {"/completetest.htm", CompleteTestContent}};
    for (const char* form : forms) {
        for (const auto& [page, content] : pages) {
            // Set again before each post, so that an unchanged marker shows for this very form
            // that no reply came from the engine.
            DiagVekServer::XmlCommandResult = "<diagOutput type='ExecResult'/>";
            Post(page, form);
            EXPECT_EQ(DiagVekServer::XmlCommandResult, "<diagOutput type='ExecResult'/>") << page << " " << form;
            std::string answer = Page(content);
            EXPECT_NE(answer.find("<p id='nothingToRun'><b>Nothing was run: this page offers no test of "),
                      std::string::npos)
                << page << " " << form << "\n"
                << answer;
            // The second drawing must be free of the notice: it belongs to the post before it and
            // is used up when it is shown.
            EXPECT_EQ(Page(content).find("nothingToRun"), std::string::npos) << page << " " << form;
        }
    }
    EXPECT_EQ(Count("diagRun"), 0u) << program.EngineLog();
    // The device exists but is not offered, so the notice uses its caption, "Idle". The post after
    // this one names a device that does not exist, and there the notice repeats the posted text,
    // escaped.
    Post("/quicktest.htm", "deviceSelection=idle");
    std::string idlePage = Page(QuickTestContent);
    EXPECT_NE(idlePage.find("no test of Idle in this test mode"), std::string::npos) << idlePage;
    Post("/completetest.htm", "deviceSelection=x%3Cb%3E");
    std::string tagged = Page(CompleteTestContent);
    EXPECT_NE(tagged.find("no test of x&lt;b&gt; in"), std::string::npos) << tagged;
    // Posted by name exactly, it runs, and the page says nothing of the kind.
    Post("/quicktest.htm", "deviceSelection=idle");
    // The post just before left a notice that no page has shown yet. This successful post has to
    // remove it, or the page would say that nothing was run although a test was.
    Post("/quicktest.htm", "deviceSelection=field");
    EXPECT_EQ(SubmittedRun().GetNumberOfObjects(), 1u);
    EXPECT_EQ(Page(QuickTestContent).find("nothingToRun"), std::string::npos);
    // Nothing to run on every device: "All Devices" says so too.
    DiagVekServer::IDObject = Identification({idle});
    // Choosing all devices is no exception: when the list has no device to offer, the same notice
    // appears, with "All Devices" in place of a caption.
    Post("/quicktest.htm", "deviceSelection=allDevices");
    std::string all = Page(QuickTestContent);
    EXPECT_NE(all.find("no test of All Devices in this test mode"), std::string::npos) << all;
}

// A browser on another machine: the page lists only the devices its post
// runs tests of, names the devices it leaves out and why, and a post of a
// device whose tests all need equipment at the server says that reason.
TEST_F(TestPages, ARemoteBrowserIsToldWhichTestsNeedSomeoneAtTheServer) {
    XmlObject memory = DeviceElement("mem0", "Memory", "Memory");
    memory.AddObject(TestElement("march", Quick | Complete | Fieldtest));
    XmlObject serial = DeviceElement("com1", "Serial Port 1", "Serial");
    XmlObject loopback = TestElement("loopback", Quick | Complete | Fieldtest | Equipment);
    loopback.SetAttribute(xmldef::caption, "Loopback Test");
    serial.AddObject(loopback);
    // The diskette's one test belongs to the complete test alone. The quick page therefore does
    // not mention the device, either as an option or among those left out.
    XmlObject floppy = DeviceElement("fd0", "Diskette", "Diskette");
    XmlObject media = TestElement("read", Complete | Fieldtest | Media);
    media.SetAttribute(xmldef::caption, "Read <Test>");
    floppy.AddObject(media);
    DiagVekServer::IDObject = Identification({memory, serial, floppy});
    const uint32_t remote = htonl(0x7F000002);
    const std::pair<const char*, TagHandler> pages[] = {{"/quicktest.htm", QuickTestContent},
                                                        {"/completetest.htm", CompleteTestContent}};
    for (const auto& [page, content] : pages) {
        SCOPED_TRACE(page);
        std::string shown = Page(content, remote);
        EXPECT_EQ(OptionValues(shown), (std::vector<std::string>{"allDevices", "mem0"}));
        EXPECT_NE(shown.find("<li>Serial Port 1: its tests need equipment at the server</li>"), std::string::npos)
            << shown;
        // Decides what is expected of the diskette: it is named to the remote browser on the
        // complete page and not on the quick page, since a page gives reasons just for tests of
        // its own kind.
        bool complete = content == CompleteTestContent;
        EXPECT_EQ(shown.find("<li>Diskette: its tests need someone at the server</li>") != std::string::npos, complete)
            << shown;
        // The browser at the server is offered them all and told nothing.
        std::string local = Page(content);
        // The entry for all devices, the memory and the serial port make 3; the diskette is the
        // fourth on the complete page.
        EXPECT_EQ(OptionValues(local).size(), complete ? 4u : 3u) << local;
        EXPECT_EQ(local.find("leftOutAtServer"), std::string::npos);
        EXPECT_EQ(local.find("leftOutDevices"), std::string::npos);

        // "All Devices" runs exactly what the list offers.
        DiagVekServer::XmlCommandResult.clear();
        Post(page, "deviceSelection=allDevices", remote);
        XmlObject run = SubmittedRun();
        ASSERT_EQ(run.GetNumberOfObjects(), 1u) << run.GetXmlString();
        EXPECT_EQ(run.GetObjectAt(0)->GetAttributeValue(xmldef::device), "mem0");
        // A device it does not list runs nothing, and the page says why.
        DiagVekServer::XmlCommandResult = "<diagOutput type='ExecResult'/>";
        Post(page, "deviceSelection=com1", remote);
        EXPECT_EQ(DiagVekServer::XmlCommandResult, "<diagOutput type='ExecResult'/>");
        std::string answer = Page(content, remote);
        EXPECT_NE(answer.find("no test of Serial Port 1 to a browser on another machine: its tests need equipment "
                              "at the server"),
                  std::string::npos)
            << answer;
        // The reason about the other machine takes the place of the general wording about the test
        // mode, which would send the user to a setting that does not help.
        EXPECT_EQ(answer.find("in this test mode"), std::string::npos) << answer;
    }
}

// A device whose tests the page offers to no browser, a browser at the
// server included, is named with why: the Process device's tests that are
// not field tests, tests that need the Interactive mode (until it is on),
// destructive tests on the complete page. Devices it offers are not named.
TEST_F(TestPages, ADeviceThePageLeavesOutIsNamedWithWhy) {
    XmlObject process = DeviceElement("proc0", "Process", "Process");
    process.AddObject(TestElement("post", Quick | Complete));
    // A second test with the same reason as the first: the expected line for this device gives the
    // reason once and not once per test.
    process.AddObject(TestElement("cmos", Quick | Complete));
    XmlObject keyboard = DeviceElement("kbd0", "Keyboard", "Keyboard");
    keyboard.AddObject(TestElement("keys", Quick | Complete | Fieldtest | Interactive));
    XmlObject disk = DeviceElement("hd0", "Disk", "Disk");
    disk.AddObject(TestElement("wipe", Complete | Fieldtest | Destructive));
    // Its two tests are held back for different reasons, and the notice joins both in one line
    // with a semicolon. In interactive mode the first test is offered, so the device is no longer
    // left out.
    XmlObject mixed = DeviceElement("mix0", "Mixed", "Mixed");
    mixed.AddObject(TestElement("a", Quick | Complete | Interactive | Fieldtest));
    mixed.AddObject(TestElement("b", Quick | Complete));
    XmlObject memory = DeviceElement("mem0", "Memory", "Memory");
    memory.AddObject(TestElement("march", Quick | Complete | Fieldtest));
    DiagVekServer::IDObject = Identification({process, keyboard, disk, mixed, memory});
    const std::string heading =
        "<div id='leftOutDevices'><b>Devices this page leaves out, as it runs none of their tests:</b>\n<ul>\n";
    const struct {
        TagHandler content;
        const char* mode;
        std::string notice;
    } cases[] = {
        {QuickTestContent, "unattended",
         heading + "<li>Process: its tests are not field tests</li>\n<li>Keyboard: its tests need the Interactive "
                   "mode</li>\n<li>Mixed: its tests need the Interactive mode; its tests are not field tests</li>\n"
                   "</ul></div>\n"},
        {CompleteTestContent, "unattended",
         heading + "<li>Process: its tests are not field tests</li>\n<li>Keyboard: its tests need the Interactive "
                   "mode</li>\n<li>Disk: its tests are destructive</li>\n<li>Mixed: its tests need the Interactive "
                   "mode; its tests are not field tests</li>\n</ul></div>\n"},
        {QuickTestContent, "interactive", heading + "<li>Process: its tests are not field tests</li>\n</ul></div>\n"},
    };
    for (const auto& c : cases) {
        DiagVekServer::testMode = c.mode;
        std::string shown = Page(c.content);
        SCOPED_TRACE(std::string(c.mode) + (c.content == QuickTestContent ? " quick" : " complete"));
        std::string::size_type at = shown.find("<div id='leftOutDevices'>");
        ASSERT_NE(at, std::string::npos) << shown;
        // Compares a piece as long as the expected text, closing tags included. A further device
        // in the list would move those tags and fail the comparison.
        EXPECT_EQ(shown.substr(at, c.notice.size()), c.notice);
        EXPECT_EQ(shown.find("Memory: its"), std::string::npos) << shown;
    }
    // Offered everything, a page names nothing.
    DiagVekServer::IDObject = Identification({memory});
    EXPECT_EQ(Page(QuickTestContent).find("leftOutDevices"), std::string::npos);
}

// The list of what a page leaves out names every device it runs nothing
// of, with its own reason, for the browser at the server and for one on
// another machine: memory that cannot be tested, equipment or someone
// needed at the server, the Interactive mode where it is offered (at the
// server), tests that are no field tests; and, elsewhere, the tests of a
// device it does run that need the server.
TEST_F(TestPages, TheLeftOutListNamesEveryDeviceWithItsReason) {
    XmlObject memory = DeviceElement("mem0", "System board - DIMM 1,2 (0 to 1G of 2 x 512 MB)", "Memory");
    memory.AddObject(TestElement("march", Quick | Complete | Fieldtest));
    XmlObject untestable = DeviceElement("mem1", "System board - DIMM 1,2 (64G to 96G of 2 x 16384 MB)", "Memory");
    // The device has no tests at all. Without this attribute there would be no test to take a
    // reason from; with it, the list names the device as one that cannot be tested.
    untestable.SetAttribute(xmldef::listWithoutTests, "1");
    XmlObject serial = DeviceElement("com1", "Serial Port 1", "Serial");
    serial.AddObject(TestElement("loopback", Quick | Complete | Fieldtest | Equipment));
    XmlObject keyboard = DeviceElement("kbd0", "Keyboard", "Keyboard");
    keyboard.AddObject(TestElement("keys", Quick | Complete | Fieldtest | Interactive));
    XmlObject process = DeviceElement("proc0", "Process", "Process");
    process.AddObject(TestElement("post", Quick | Complete));
    XmlObject parallel = DeviceElement("lpt0", "Parallel Port", "Parallel");
    parallel.AddObject(TestElement("register", Quick | Complete | Fieldtest));
    // The same device also has a test that anyone may run, so it stays in the device list. From
    // another machine, just this test is withheld, and the second list names it by its caption.
    XmlObject external = TestElement("external", Quick | Complete | Fieldtest | Equipment);
    external.SetAttribute(xmldef::caption, "External Loopback");
    parallel.AddObject(external);
    DiagVekServer::IDObject = Identification({memory, untestable, serial, keyboard, process, parallel});
    DiagVekServer::testMode = "unattended";
    // The untestable memory opens the list in both cases, since its reason depends neither on the
    // mode nor on where the browser is.
    const std::string heading =
        "<div id='leftOutDevices'><b>Devices this page leaves out, as it runs none of their tests:</b>\n<ul>\n"
        "<li>System board - DIMM 1,2 (64G to 96G of 2 x 16384 MB): it cannot be tested</li>\n";
    const struct {
        bool local;
        std::string devices;
        std::string tests;  // empty: no such list
    } cases[] = {
        {true,
         heading + "<li>Keyboard: its tests need the Interactive mode</li>\n"
                   "<li>Process: its tests are not field tests</li>\n</ul></div>\n",
         ""},
        {false,
         heading + "<li>Serial Port 1: its tests need equipment at the server</li>\n"
                   "<li>Keyboard: its tests need someone at the server</li>\n"
                   "<li>Process: its tests are not field tests</li>\n</ul></div>\n",
         "<div id='leftOutAtServer'><b>Tests not offered to a browser on another machine:</b>\n<ul>\n"
         "<li>Parallel Port: External Loopback: its tests need equipment at the server</li>\n</ul></div>\n"},
    };
    for (TagHandler content : {QuickTestContent, CompleteTestContent})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.local ? "at the server" : "elsewhere") +
                         (content == QuickTestContent ? " quick" : " complete"));
            std::string shown = Page(content, c.local ? htonl(INADDR_LOOPBACK) : htonl(0x0A000001));
            std::string::size_type at = shown.find("<div id='leftOutDevices'>");
            ASSERT_NE(at, std::string::npos) << shown;
            EXPECT_EQ(shown.substr(at, c.devices.size()), c.devices);
            at = shown.find("<div id='leftOutAtServer'>");
            // A missing list is turned into an empty text, so one comparison covers both cases:
            // the expected text, or no such list at all.
            EXPECT_EQ(at == std::string::npos ? std::string() : shown.substr(at, c.tests.size()), c.tests) << shown;
            // The keyboard's reason depends on the browser. At the server, the Interactive mode
            // would help and is named; elsewhere it would not, so the reason there is that someone
            // is needed at the server.
            EXPECT_EQ(shown.find("Interactive mode") != std::string::npos, c.local) << shown;
        }
}

// A test that reads its parameters gets the defaults it publishes: the
// pages have no field for them.
TEST_F(TestPages, PostedTestsCarryTheirPublishedDefaults) {
    XmlObject disk = DeviceElement("disk", "Disk", "Drive");
    XmlObject test = TestElement("revision", Quick | Complete | Fieldtest);
    // The values are chosen for what can go wrong with them: leading zeros must stay text, quotes
    // and ampersands must survive the way to the engine, an empty default is still a default, and
    // the last parameter has the same name as an attribute that the page itself sets.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"fwRev", "0000"}, {"fileName", "a'b&c.txt"}, {"empty", ""}, {"test", "shadowed"}})
        test.AddObject(XmlObject("<parameter name='" + name + "' caption='c' type='dword' defaultValue='" +
                                 XmlEscaped(value) + "'/>"));
    test.AddObject(XmlObject("<parameter name='noDefault' caption='c' type='dword'/>"));
    disk.AddObject(test);
    DiagVekServer::IDObject = Identification({disk});
    for (const char* page : {"/quicktest.htm", "/completetest.htm"}) {
        Post(page, "deviceSelection=disk");
        XmlObject run = SubmittedRun();
        ASSERT_EQ(run.GetNumberOfObjects(), 1u) << page;
        const XmlObject& posted = *run.BeginObjects();
        // The fallback text tells a missing attribute from an empty one. This matters for the
        // parameter "empty", which must be sent with no value.
        EXPECT_EQ(posted.GetAttributeValue("fwRev", "(none)"), "0000") << page;
        EXPECT_EQ(posted.GetAttributeValue("fileName", "(none)"), "a'b&c.txt") << page;
        EXPECT_EQ(posted.GetAttributeValue("empty", "(none)"), "") << page;
        EXPECT_EQ(posted.GetAttributeValue("test"), "revision") << "a parameter never replaces the page's own";
        EXPECT_EQ(posted.FindAttribute("noDefault"), nullptr) << page;
    }
}

TEST_F(TestPages, PickerMediaTableAndScripts) {
    XmlObject disk = DeviceElement("disk", "Disk", "SATA <b>disk</b>");
    disk.AddObject(TestElement("t", Quick | Complete | Fieldtest));
    // The tape's one media test is not a quick test, yet the quick page is expected to mark the
    // tape as needing a medium: the flag follows the device's tests and not just those that the
    // page runs.
    XmlObject tape = DeviceElement("tape", "Tape", "Drive");
    tape.AddObject(TestElement("read", Quick | Fieldtest));
    tape.AddObject(TestElement("media", Complete | Media));  // not a quick test
    XmlObject fan = DeviceElement("fan", "Fan", "No quick test");
    fan.AddObject(TestElement("t", Complete));
    DiagVekServer::IDObject = Identification({disk, tape, fan});
    std::string page = Page(QuickTestContent);
    EXPECT_NE(page.find("<option value='allDevices' selected>All Devices</option>\n"
                        "<option value='disk'>Disk: SATA &lt;b&gt;disk&lt;/b&gt;</option>\n"
                        "<option value='tape'>Tape: Drive</option>\n</select>"),
              std::string::npos)
        << page;
    // The index matches the position in the picker: 0 stands for all devices, and the listed
    // devices start at 1, which gives 3 entries for two devices. Entry 0 comes last and is true as
    // soon as one device's flag is true, here the tape's.
    EXPECT_NE(page.find("var mediaFlags = new Array(3);\n"
                        "mediaFlags[1] = new Array(false, \"Disk\");\n"
                        "mediaFlags[2] = new Array(true, \"Tape\");\n"
                        "mediaFlags[0] = new Array(true, \"All Devices\");\n"),
              std::string::npos)
        << page;
    // No job was posted, so the function exists with nothing to do; a page without the function
    // would give "(none)".
    EXPECT_EQ(CheckStatusBody(page), "");
    EXPECT_NE(page.find("document.quickTestForm.submit();"), std::string::npos);
    EXPECT_NE(page.find("onchange='validate(this.value)'"), std::string::npos);
    EXPECT_NE(page.find("schedule.htm?task=quicktest','schedule','width=400,height=500,"), std::string::npos);
    EXPECT_EQ(page.find("</FORM>"), std::string::npos) << "the template closes the quick form";
    EXPECT_EQ(page.find("saveScript"), std::string::npos);

    // Without the tape no device has a media test, so the entry for all devices must turn to false
    // on the complete page.
    DiagVekServer::IDObject = Identification({disk, fan});
    std::string complete = Page(CompleteTestContent);
    EXPECT_NE(complete.find("mediaFlags[0] = new Array(false, \"All Devices\");\n"), std::string::npos);
    EXPECT_NE(complete.find("<FORM name='completeTestForm' method=post>"), std::string::npos);
    EXPECT_NE(complete.find("document.completeTestForm.submit();"), std::string::npos);
    EXPECT_EQ(complete.find("onchange="), std::string::npos);
    EXPECT_NE(complete.find("</table>\n<input type=hidden name=saveScript value=0>\n</FORM>\n"), std::string::npos)
        << complete;
    EXPECT_NE(complete.find("schedule.htm?task=completetest"), std::string::npos);
    EXPECT_NE(complete.find("run a complete test of the selected device."), std::string::npos);

    // The variables are set one at a time, so each has to remove the schedule button by itself.
    for (const char* variable : {"QUILLON", "FACTORY"}) {
        ScopedEnv set(variable, std::string("1"));
        EXPECT_EQ(Page(QuickTestContent).find("schedule.htm"), std::string::npos) << variable;
        EXPECT_EQ(Page(CompleteTestContent).find("schedule.htm"), std::string::npos) << variable;
    }
}

TEST_F(TestPages, TheAnswerToASavedScriptNamesItsFileOnce) {
    DiagVekServer::IDObject = AttributeFixture();
    struct Case {
        const char* page;
        TagHandler tag;
        const char* file;
    } cases[] = {
        {"/quicktest.htm", QuickTestContent, "quickTest.src.xml"},
        {"/completetest.htm", CompleteTestContent, "completeTest.src.xml"},
    };
    for (const Case& c : cases) {
        Post(c.page, "deviceSelection=allDevices&saveScript=1");
        std::string answer = Page(c.tag);
        EXPECT_TRUE(Has(answer, std::string("<p id='savedScript'><b>The tests were saved, not run, as the script ") +
                                    c.file + "</b></p>"))
            << c.page;
        EXPECT_FALSE(Has(Page(c.tag), "savedScript")) << "said once: " << c.page;
        // An ordinary run straight after a save: its page must not repeat the notice of the saved
        // script.
        Post(c.page, "deviceSelection=allDevices");
        EXPECT_FALSE(Has(Page(c.tag), "savedScript")) << "a run saves nothing: " << c.page;

        // A file that cannot be written is not reported as saved: the page
        // that says so names the cause and answers an error status, once.
        std::filesystem::remove(c.file);
        // A directory under the script's name makes opening the file for writing fail with EISDIR,
        // even for a user whom file permissions would not stop. The file saved above has to go
        // first, as it has the same name.
        std::filesystem::create_directory(c.file);
        Post(c.page, "deviceSelection=allDevices&saveScript=1");
        // The block starts zeroed, so a status other than 0 was set by the tag. Page passes no
        // block, which is why the tag is called by hand here.
        EXTENSION_CONTROL_BLOCK told{};
        CapturedPage().clear();
        EXPECT_EQ(c.tag(&told, CapturingWriter, 0), 1);
        answer = CapturedPage();
        EXPECT_TRUE(Has(answer, std::string("<p id='savedScript'><b>The script could not be saved: ") + c.file + ": " +
                                    std::strerror(EISDIR)))
            << c.page << answer;
        EXPECT_FALSE(Has(answer, "were saved")) << c.page;
        EXPECT_EQ(told.dwHttpStatusCode, 503u) << c.page;
        EXTENSION_CONTROL_BLOCK next{};
        CapturedPage().clear();
        c.tag(&next, CapturingWriter, 0);
        // A fresh block that stays at 0 shows that the failure was used up by the drawing before
        // and does not turn later pages into errors.
        EXPECT_EQ(next.dwHttpStatusCode, 0u) << c.page;
        std::filesystem::remove(c.file);
    }
}

TEST_F(TestPages, CheckStatusFollowsTheEnginesAnswerToTheJob) {
    DiagVekServer::IDObject = AttributeFixture();
    // The two lines that move the browser's frames to the status view. They are expected after a
    // job that the engine accepted, and an empty function otherwise.
    const std::string toStatus =
        "  parent.frames.headerFrame.doTab(2);\n  parent.frames.menuFrame.location='statusmenu.htm';\n";
    for (TagHandler tag : {QuickTestContent, CompleteTestContent}) {
        const char* page = tag == QuickTestContent ? "/quicktest.htm" : "/completetest.htm";
        // The function is written from the engine's last reply, so the reply is cleared first to
        // begin without a job, also for the second page.
        DiagVekServer::XmlCommandResult.clear();
        EXPECT_EQ(CheckStatusBody(Page(tag)), "");
        program.Script("runReply='running'");
        Post(page, "deviceSelection=allDevices");
        EXPECT_EQ(CheckStatusBody(Page(tag)), toStatus);
        // Follows directly on an accepted job, so the refusal must replace the earlier reply: the
        // page may not go to the status view on the strength of the job before.
        program.Script("runReply='refused'");
        Post(page, "deviceSelection=allDevices");
        EXPECT_EQ(CheckStatusBody(Page(tag)), "") << "the page stays on the test view";
        EXPECT_EQ(DiagVekServer::XmlCommandResult,
                  "<diagOutput type='Exception'>The scheduler is running other tests.</diagOutput>");
        // A post that only saves a script keeps the reply.
        Post(page, "deviceSelection=allDevices&saveScript=1");
        EXPECT_EQ(CheckStatusBody(Page(tag)), "");
    }
}

TEST_F(TestPages, PostedAndEngineTextsComeBackEscaped) {
    // A name and a caption with characters that mean something in HTML, in a script string or in
    // both: quotes, angle brackets, an end tag for scripts, a backslash and the line separator
    // U+2028.
    XmlObject odd = DeviceElement("a'b\"<c>&d", "Cap\"tion'</script>\\\xE2\x80\xA8", "Desc<&>\"'\r\nx");
    odd.AddObject(TestElement("t", Quick | Complete | Fieldtest | Media));
    DiagVekServer::IDObject = Identification({odd});
    // The loop field posted with markup and a line break.
    Post("/quicktest.htm", "deviceSelection=%27%3Cb%3E&runMode=loops&testLoops=1%27%3E%3Cscript%3E%0A%26");
    // Nothing runs, for two reasons: no device has the posted name, and the loop field is no
    // number.
    EXPECT_EQ(Count("diagRun"), 0u);
    std::string page = Page(QuickTestContent);
    EXPECT_NE(page.find("value='1&#39;&gt;&lt;script&gt;\n&amp;'"), std::string::npos) << page;
    // In HTML text the markup characters and both quotes become references, while the backslash,
    // the line separator and the line break stay as they are, since they mean nothing there.
    EXPECT_NE(page.find("<option value='a&#39;b&quot;&lt;c&gt;&amp;d'>Cap&quot;tion&#39;&lt;/script&gt;\\\xE2\x80\xA8"
                        ": Desc&lt;&amp;&gt;&quot;&#39;\r\nx</option>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("mediaFlags[1] = new Array(true, \"Cap\\\"tion\\'\\x3c/script>\\\\\\u2028\");"),
              std::string::npos)
        << page;
    // The device comes back by its name, quotes and all.
    Post("/quicktest.htm", "deviceSelection=a%27b%22%3Cc%3E%26d");
    EXPECT_EQ(SubmittedRun().GetNumberOfObjects(), 1u);
}

TEST_F(TestPages, UnattendedRunsWaitAndRefuseAsTheEngineSays) {
    XmlObject fixture = AttributeFixture();
    std::ofstream("id.xml") << fixture.GetXmlString();
    std::ofstream("pending.xml") << "<diagOutput type='idResult' percentComplete='40'/>";
    const std::string running = "<diagOutput type='jobStatus' currentState='running' percentComplete='10'/>";
    const std::string done = "<diagOutput type='jobStatus' currentState='idle' percentComplete='100'/>";
    // The first job reply answers the question asked before submitting: with "running" there, the
    // run is blocked and nothing is sent. After "done" the job is submitted and the replies that
    // follow are polled, so done, running, running, done is one submission and three polls. A
    // refused job is submitted 10 times before the run gives up as blocked.
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> jobs;  // the replies to diagJobStatus, in turn
        std::string result;             // "" for the last job reply
        unsigned submissions;
    } cases[] = {
        {"a job runs", "idFile='id.xml'", {running}, BlockedJobReply, 0},
        {"a job cancels",
         "idFile='id.xml'",
         {"<diagOutput type='jobStatus' currentState='cancelling' percentComplete='30'/>"},
         BlockedJobReply,
         0},
        {"the job ends", "idFile='id.xml'", {done, running, running, done}, "", 1},
        {"the job is cancelled",
         "idFile='id.xml'",
         {done, running, "<diagOutput type='jobStatus' currentState='canceled' percentComplete='50'/>"},
         "",
         1},
        {"the engine reports no job", "idFile='id.xml'", {done, running, "<diagOutput type='ExecResult'/>"}, "", 1},
        {"the identification never ends", "idFile='pending.xml'", {}, "", 0},
        // The last job's status is never taken for this run's result.
        {"the engine refuses the job", "idFile='id.xml' runReply='refused'", {done}, BlockedJobReply, 10},
    };
    // The 50 milliseconds limit the case whose identification stays at 40 percent; without a short
    // limit that case would hold up the test.
    UnattendedWaits waits{std::chrono::milliseconds(0), std::chrono::milliseconds(50)};
    for (const Case& c : cases) {
        std::remove("scriptedengine.log");
        // Removed together with the log, so that a case neither counts the submissions of the one
        // before nor continues in the middle of its replies.
        std::remove("jobs.txt.count");
        std::ofstream jobs("jobs.txt");
        for (const std::string& reply : c.jobs)
            jobs << reply << "\n";
        // Closed by hand because the stream lives on to the end of the pass: replies still in its
        // buffer would not be there for the engine to read.
        jobs.close();
        program.Script(c.script + " jobReplies='jobs.txt'");
        std::string result = RunUnattendedTest(quickTestKind, waits);
        EXPECT_EQ(Count("<diagRun"), c.submissions) << c.what;
        if (!c.result.empty()) {
            EXPECT_EQ(result, c.result) << c.what;
        } else if (c.submissions > 0) {
            // Both sides are parsed and written out again, so that a difference in quotes or
            // spacing does not matter; the content must be that of the last job reply.
            EXPECT_EQ(XmlObject(result).GetXmlString(), XmlObject(c.jobs.back()).GetXmlString()) << c.what;
        } else {
            // Without an expected text or a submission, the run must have ended in an error of its
            // own, here the wait for the identification.
            XmlObject reply(result);
            EXPECT_EQ(reply.GetAttributeValue(xmldef::type), xmldef::exception) << c.what << result;
        }
    }
    // The identification's end names the wait; the engine's own failure
    // comes back as it came.
    program.Script("idFile='pending.xml'");
    std::string timedOut = RunUnattendedTest(completeTestKind, waits);
    EXPECT_NE(timedOut.find("identification"), std::string::npos) << timedOut;
    program.Script("idFile='none.xml'");
    std::ofstream("none.xml") << "<diagOutput type='Exception'>no engine today</diagOutput>";
    EXPECT_EQ(RunUnattendedTest(completeTestKind, waits), "<diagOutput type='Exception'>no engine today</diagOutput>");
}

TEST_F(TestPages, UnattendedRunsSubmitAJobWhenNoTestQualifies) {
    XmlObject fan = DeviceElement("fan", "Fan", "Interactive only");
    // Has no field-test flag but is interactive, which alone rules it out of an unattended run.
    fan.AddObject(TestElement("t", Quick | Complete | Interactive));
    XmlObject disk = DeviceElement("disk", "Disk", "Destructive only");
    disk.AddObject(TestElement("t", Complete | Destructive | Fieldtest));
    std::ofstream("id.xml") << Identification({fan, disk}).GetXmlString();
    program.Script("idFile='id.xml'");
    UnattendedWaits waits{std::chrono::milliseconds(0), std::chrono::milliseconds(60000)};
    for (const TestPageKind* kind : {&quickTestKind, &completeTestKind}) {
        std::remove("scriptedengine.log");
        RunUnattendedTest(*kind, waits);
        std::string log = program.EngineLog();
        std::string::size_type at = log.find("<diagRun");
        ASSERT_NE(at, std::string::npos) << log;
        // The end of the line is used here and not the end tag, because a run without tests may be
        // written as a single empty element.
        XmlObject run(log.substr(at, log.find('\n', at) - at));
        EXPECT_EQ(run.GetNumberOfObjects(), 0u) << "no interactive test, and never a destructive one";
        EXPECT_EQ(run.GetAttributeValue(xmldef::testLoops), "1");
        EXPECT_EQ(run.GetAttributeValue(xmldef::caption), kind->caption);
    }
}

TEST_F(TestPages, UnattendedUrlsRefuseABrowsersRequestNotFromThisServer) {
    DiagVekServer::IDObject = AttributeFixture();
    std::ofstream("id.xml") << AttributeFixture().GetXmlString();
    // The engine is ready to answer, so an empty log means that the request was turned away before
    // the engine was asked.
    program.Script("idFile='id.xml' jobState='running'");
    for (const char* page : {"/autoquicktest.xml", "/autocompletetest.xml"}) {
        std::remove("scriptedengine.log");
        FakeRequest elsewhere("GET", page, "", {"Host: 127.0.0.1:2381", "Origin: https://evil.example"});
        elsewhere.Run();
        EXPECT_EQ(elsewhere.ecb.dwHttpStatusCode, 403u) << page;
        // A link opened from outside the browser (a mail, a bookmark).
        FakeRequest outside("GET", page, "", {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: none"});
        outside.Run();
        EXPECT_EQ(outside.ecb.dwHttpStatusCode, 403u) << page;
        // The log is empty even of an identification or a status question: the refusal comes
        // before the first command and not just before the job.
        EXPECT_EQ(program.EngineLog(), "") << "nothing ran";
    }
}

// A value that is no whole number of minutes in range is told once on the
// standard error, with the value and the wait used; a good one, or none,
// is not.
TEST(UnattendedWaitSetting, MinutesOfTheIdentificationWait) {
    // The accepted range is 1 to 10080 minutes, which is 7 * 24 * 60, one week. The text must be
    // wholly a number: "7x" does not count as 7. An unset variable quietly gives 30 minutes,
    // whereas one set to an empty text is reported.
    struct Case {
        std::optional<std::string> value;
        long minutes;
        bool told;
    } cases[] = {
        {std::nullopt, 30, false},
        {std::string("5"), 5, false},
        {std::string("10080"), 10080, false},
        {std::string("0"), 30, true},
        {std::string("-1"), 30, true},
        {std::string("1e9"), 30, true},
        {std::string("1000000000"), 30, true},
        {std::string("99999999999999999999"), 30, true},
        {std::string("10081"), 30, true},
        {std::string("abc"), 30, true},
        {std::string("7x"), 30, true},
        {std::string(""), 30, true},
    };
    for (const Case& c : cases) {
        std::string shown = c.value.value_or("(unset)");
        ScopedEnv wait("SENTRID_ID_WAIT_MINUTES", c.value);
        testing::internal::CaptureStderr();
        // Three reads of the same setting within one capture. The comparison with the whole error
        // output below then fails if the message was written more than once.
        std::vector<UnattendedWaits> reads = {ProgramWaits(), ProgramWaits(), ProgramWaits()};
        std::string errors = testing::internal::GetCapturedStderr();
        for (const UnattendedWaits& waits : reads) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::minutes>(waits.identification).count(), c.minutes)
                << shown;
            EXPECT_EQ(waits.poll, std::chrono::milliseconds(3000));
        }
        if (!c.told) {
            EXPECT_EQ(errors, "") << shown;
            continue;
        }
        EXPECT_EQ(errors, "SENTRID_ID_WAIT_MINUTES=\"" + *c.value +
                              "\" is no whole number of minutes from 1 to 10080: the wait for the hardware "
                              "identification is 30 minutes\n")
            << shown;
    }
}

TEST_F(TestPages, UnattendedWaitsLeaveTheLockFree) {
    std::ofstream("pending.xml") << "<diagOutput type='idResult' percentComplete='40'/>";
    program.Script("idFile='pending.xml'");
    std::atomic<bool> done{false};
    std::string result;
    std::thread run([&] {
        // Polls every 200 milliseconds for 3 seconds at an identification that never ends, so that
        // the run spends nearly all its time asleep between short commands.
        result = RunUnattendedTest(quickTestKind, {std::chrono::milliseconds(200), std::chrono::milliseconds(3000)});
        done = true;
    });
    // While it sleeps, the pages' lock is free: it is had at the first try
    // of one of a few attempts (a poll holds it only for its command), in
    // most rounds of looking; held through the waits it is had in none but
    // those before and after the run.
    int rounds = 0, free = 0;
    // A limit for the loop itself, far above the 3 seconds of the run, so that a run that does not
    // end is reported by the check after the loop.
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done && std::chrono::steady_clock::now() < end) {
        ++rounds;
        for (int attempt = 0; attempt < 5; ++attempt) {
            try {
                // An exception from this constructor means that the lock was not had. If it was,
                // the lock is given back on leaving the block, before the pause, so the test does
                // not hold up the run.
                MutexLock hold(diagWEXOMutex, 1, __LINE__);
                ++free;
                break;
            } catch (...) {
                // held by the poll at this moment
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(done) << "the run did not end";
    // The result is written by the thread without a lock, so it may be read just after this join.
    run.join();
    // With pauses of 100 milliseconds, 3 seconds make up to about 30 rounds. Asking for 10 leaves
    // room for a slow machine and still rules out a run that returned at once.
    EXPECT_GE(rounds, 10) << "the run waits 3 s";
    // At least half of the rounds must have found the lock free: with 30 rounds, 15 are enough. A
    // run that kept the lock while it slept would leave nearly none.
    EXPECT_GE(free * 2, rounds) << free << " of " << rounds << " rounds found the lock free";
    EXPECT_NE(result.find("identification"), std::string::npos) << result;
    // Two questions are the least that show repeated polling; the settings above would allow about
    // 15.
    EXPECT_GE(Count("<diagID/>"), 2u) << "it polled on";
}

}  // namespace
