// The report ticket on the scripted engine (error and test logs), a
// management log in the machine state, and fake mount programs: the
// identity table, the log sections, the time normalisation, the pending
// text buffer and its result messages, and the ticket on the diskette.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"
#include "ui/vek/private/sentrid/tests/MediaFakes.h"
#include "ui/vek/private/sentrid/pages/ReportTicket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::ReadFile;

using diagtest::Count;
using diagtest::Has;

// The product name carries escaped angle brackets, so that the identity table must escape them
// again on output. "Rack 9" stands only in the overview category, which lets a test tell from it
// that the overview reached the ticket.
const char identification[] =
    "<diagOutput percentComplete='100'>"
    "<category name='overview' caption='Overview'><property name='model' caption='Model' value='Rack 9'/></category>"
    "<category name='system' caption='System'>"
    "<structure name='assetControl' caption='Asset'><property name='productName' caption='Product' "
    "value='Server &lt;9&gt;'/><property name='serialNumber' caption='Serial' value='SN123'/></structure>"
    "<structure name='biosInfo0000' caption='ROM'><property name='biosVersion' caption='Version' value='P01'/>"
    "<property name='biosReleaseDate' caption='Date' value='01/02/2004'/></structure>"
    "</category>"
    "</diagOutput>";

// The text goes into the XML as it is, so callers escape it themselves. The initial update is
// fixed with a one-digit minute, 9:5, which the page is expected to show as 9:05. The tag chooses
// the caption under which the entry's text is found.
std::string Entry(const std::string& text, const std::string& last = "03/15/2004 10:15",
                  const std::string& textTag = "Text") {
    return "<hvlEntry index='1' class='POST' code='7'><field caption='Severity'>Critical</field>"
           "<field caption='lastUpdate'>" +
           last +
           "</field><field caption='initialUpdate'>03/14/2004 9:5</field>"
           "<field caption='" +
           textTag + "'>" + text + "</field></hvlEntry>";
}

// The failed count is fixed at 2, which the expected tested counts build on. Device and test are
// the words looked for in the management log's texts, while the caption is the key into the test
// log. The error is a ready XML element, or empty for a record without one.
std::string Record(const std::string& device, const std::string& test, const std::string& caption,
                   const std::string& error) {
    return "<ErrorLogRecord FailedCount='2'><testResult device='" + device + "' test='" + test + "' testCaption='" +
           caption + "' testTime='10:5'>" + error + "</testResult></ErrorLogRecord>";
}

const char fullError[] =
    "<error caption='Bad bit' errorCode='E42'><repairAction>Replace the DIMM.</repairAction></error>";

// A test writes the page's sources (the identification object, the engine's two log replies and
// the management log) and then asks for the page. The page also leaves its text in the global
// buffer oss, which a later save writes to the diskette, so the order of page and save decides
// what a ticket holds.
class ReportTicketPage : public ::testing::Test {
protected:
    // The scratch directory must stay the first member, because the two below build their paths
    // from it as they are constructed.
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    ScopedEnv state{"SENTRID_STATE_DIR", scratch.File("state")};

    void SetUp() override {
        // The buffer is global and outlives a test: without a fresh one here and in TearDown, text
        // of an earlier page could turn up in another test's ticket.
        oss = PendingPageText();
        DiagVekServer::IDObject = XmlObject(identification);
        std::filesystem::create_directories(scratch.File("state"));
        // The scripted replies name the two files that Logs writes, so a test changes the engine's
        // answer by rewriting them.
        program.Script("diagErrorLogReply='errors.xml' diagTestLogReply='tests.xml'");
        Logs("", "");
        Management("");
    }
    void TearDown() override { oss = PendingPageText(); }

    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the page reads them. Every call replaces both logs as a whole.
    void Logs(const std::string& records, const std::string& testRecords) const {
        std::ofstream(program.path + "/errors.xml") << "<diagOutput type='errorLog'>" << records << "</diagOutput>";
        std::ofstream(program.path + "/tests.xml") << "<diagOutput type='testLog'>" << testRecords << "</diagOutput>";
    }
    void Management(const std::string& entries) const {
        std::ofstream(scratch.File("state") + "/mgmtlog.xml") << "<hvlLog>" << entries << "</hvlLog>";
    }
    static std::string Page() {
        FakeRequest request("GET", "/reportticket.htm", "");
        // The captured text is shared by all requests, so it is emptied first and the result holds
        // this page alone.
        CapturedPage().clear();
        EXPECT_EQ(ReportTicket(&request.ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
};

TEST_F(ReportTicketPage, ThePageShowsTheIdentityAndTheTimeField) {
    std::string page = Page();
    EXPECT_TRUE(Has(page,
                    "<table><tr><td><B>Server:</B></td><td>Server &lt;9&gt;</td></tr>\n"
                    "<tr><td><B>Serial Number:</B></td><td>SN123</td></tr>\n"
                    "<tr><td><B>BIOS:</B></td><td>P01 01/02/2004</td></tr></table>\n"))
        << page;
    EXPECT_TRUE(Has(page, "<input type=hidden name=Time id='Time' value=''>\n"));
    EXPECT_TRUE(Has(page, "<input type=text name=customerName size=25 maxlength=40>"));
    EXPECT_TRUE(Has(page, "</table>\n</form>\n<SCRIPT Language='JavaScript'>\nfunction saveConfig()\n"));
    // Searching backwards from position 0 can only match at the start, so this checks how the page
    // begins.
    EXPECT_EQ(page.rfind("<HTML><HEAD>", 0), 0u);

    // Without the identification's values the row stays and its cell is empty.
    DiagVekServer::IDObject = XmlObject("<diagOutput/>");
    EXPECT_TRUE(Has(Page(), "<td><B>Server:</B></td><td></td>")) << "a missing identity is empty";
}

TEST_F(ReportTicketPage, LogSections) {
    const std::string memoryRecord = Record("memory0", "Address", "Memory address test", fullError);
    // clang-format off
    const struct {
        const char* name;
        std::string records;
        std::string entries;
        // The expected numbers of the two headings: a management entry that matches an error
        // record is shown within the error section, one that does not gets an HVL section of its
        // own. Entries with an empty text, or a text already shown, add none: the five entries of
        // the third case give two sections.
        int errorSections;
        int entrySections;
        std::vector<std::string> shown;
        // Texts that must not appear, such as 10:50, which would come from putting the missing
        // zero of 10:5 behind the minute instead of before it.
        std::vector<std::string> absent;
    } cases[] = {
        {"matched by the first record", memoryRecord,
         Entry("memory0 Address failed") + Entry("memory0 Address failed") + Entry("again memory0 Address"), 1, 0,
         {"<tr><td><b>Failed:</b></td><td>Memory address test</td></tr>",
          "<tr><td><b>Failed Count:</b></td><td>2</td></tr>", "<tr><td><b>Tested Count:</b></td><td>7</td></tr>",
          "<tr><td><B>Description:</B></td><td>Bad bit</td></tr>",
          "<tr><td><B>Recommended Repair:</B></td><td>Replace the DIMM.</td></tr>",
          "<tr><td><B>Error Code:</B></td><td>E42</td></tr>",
          "<tr><td><B>HVL Text:</td><td>memory0 Address failed</td></tr>",
          "<tr><td><B>Initial Update:</B></td><td>03/14/2004 9:05</td></tr>",
          "<tr><td><B>Last Update:</B></td><td>03/15/2004 10:15</td></tr>"},
         {}},
        {"a non-matching record before the matching one gives both sections",
         Record("disk0", "Read", "Disk read", "") + memoryRecord, Entry("memory0 Address failed"), 1, 1,
         {"<tr><td><B>Severity:</B></td><td>Critical</td></tr>", "<tr><td><B>Class:</B></td><td>POST</td></tr>"},
         {}},
        {"form B without error records; repeated and contained texts once", "",
         Entry("fan 2 failed") + Entry("fan 2 failed") + Entry("fan 2") + Entry("", "1:1") +
             Entry("from message", "10:5", "Message"),
         0, 2,
         {"<tr><td><B>Severity:</td><td>Critical</B></td></tr>",
          "<tr><td><B>Description:</td><td>fan 2 failed</B></td></tr>",
          "<tr><td><B>Last Update:</td><td>10:05</B></td></tr>",
          "<tr><td><B>Description:</td><td>from message</B></td></tr>"},
         {"10:50"}},
        {"no error child: no description, repair or code", Record("memory0", "Address", "Unlogged test", ""),
         Entry("memory0 Address failed", "10:5"), 1, 0,
         {"<tr><td><B>Last Update:</B></td><td>10:5</td></tr>", "<tr><td><b>Tested Count:</b></td><td>2</td></tr>"},
         {"Description:", "Recommended Repair", "Error Code"}},
        {"no repair", Record("memory0", "Address", "Memory address test", "<error caption='Bad' errorCode='E1'/>"),
         Entry("memory0 Address failed"), 1, 0, {"<tr><td><B>Error Code:</B></td><td>E1</td></tr>"},
         {"Recommended Repair"}},
        {"texts are escaped", "", Entry("a &lt;b&gt; 100%"), 0, 1, {"a &lt;b&gt; 100%"}, {"a <b>"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The tested count is failed plus passed: the memory test gives 2 + 5 = 7, while "Unlogged
        // test" has no record here and gives 2 + 0 = 2.
        Logs(c.records,
             "<TestLogRecord TestCaption='Memory address test' passedCount='5'/>"
             "<TestLogRecord TestCaption='Disk read' passedCount=''/>");
        Management(c.entries);
        std::string page = Page();
        // Headings are counted, not just looked for, so that a section written twice fails the
        // case.
        EXPECT_EQ(Count(page, "<b>Error Log</b>"), c.errorSections) << c.name << "\n" << page;
        EXPECT_EQ(Count(page, "<b>HVL Entry</b>"), c.entrySections) << c.name << "\n" << page;
        for (const std::string& text : c.shown)
            EXPECT_TRUE(Has(page, text)) << c.name << ": " << text << "\n" << page;
        for (const std::string& text : c.absent)
            EXPECT_FALSE(Has(page, text)) << c.name << ": " << text;
    }
}

TEST_F(ReportTicketPage, Lookups) {
    Logs("",
         "<TestLogRecord TestCaption='x' passedCount='9'/><TestLogRecord TestCaption='a' passedCount='4'/>"
         "<TestLogRecord TestCaption='b' passedCount=''/>");
    EXPECT_EQ(GetTestPassedCount("a"), "4");
    EXPECT_EQ(GetTestPassedCount("b"), "0");
    // Quotes in a caption are plain text. If they widened the search, the first record's 9 would
    // come back, which is why a record that no look-up names stands in front.
    EXPECT_EQ(GetTestPassedCount("a' or '1"), "0");
    EXPECT_EQ(GetTestPassedCount("none"), "0");
    std::vector<std::string> texts = {"memory0 Address", "", "disk0 Read"};
    // The number limits the search to that many texts from the front: with 2, the third text is
    // not looked at, and with 3 it is.
    EXPECT_TRUE(AnyEntryContainsBoth(texts, 1, "memory0", "Address"));
    EXPECT_FALSE(AnyEntryContainsBoth(texts, 2, "disk0", "Read"));
    EXPECT_TRUE(AnyEntryContainsBoth(texts, 3, "disk0", "Read"));
    // Both words occur in the list, but in different texts; one text must hold both.
    EXPECT_FALSE(AnyEntryContainsBoth(texts, 3, "disk0", "Address"));
    // Only a single digit after the colon gets a zero before it. The hour is left as it is, and so
    // are texts with no minute or no colon.
    const std::pair<const char*, const char*> times[] = {
        {"10:5", "10:05"}, {"10:15", "10:15"}, {"03/15/2004 9:5", "03/15/2004 9:05"},
        {"", ""},          {"10:", "10:"},     {"7", "7"}};
    for (const auto& t : times)
        EXPECT_EQ(NormalisedUpdateTime(t.first), t.second) << t.first;
}

// Rewinding moves the write position to the start and removes nothing, so XY over abcdef reads
// XYcdef. Terminating ends the text at the write position, after XY. What is appended behind that
// end is not read, and the end survives the next rewind: Q over X gives QY.
TEST_F(ReportTicketPage, ThePendingTextBuffer) {
    PendingPageText text;
    text.Append("abcdef");
    text.Rewind();
    text.Append("XY");
    EXPECT_EQ(text.Read(), "XYcdef");
    text.Terminate();
    EXPECT_EQ(text.Read(), "XY");
    text.Append("0123456789");
    EXPECT_EQ(text.Read(), "XY");
    text.Rewind();
    text.Append("Q");
    EXPECT_EQ(text.Read(), "QY");
}

// Adds a diskette whose mounting succeeds only once a test has declared it mountable. The fakes
// are built from the base class's members and must precede the floppy path, which is taken from
// them.
class ReportTicketSave : public ReportTicketPage {
protected:
    MediaFakes fakes{scratch, program.path};
    std::string floppy = fakes.root + "/mnt/floppy";
    std::string Ticket() const { return ReadFile(floppy + "/DiagTicket.html"); }
};

TEST_F(ReportTicketSave, ASaveWritesTheTicketAndTellsTheNextPage) {
    fakes.Mountable(floppy);
    Management(Entry("fan 2 failed"));
    // The form is URL-encoded: the name decodes to "Ann <b>" and must be escaped in the ticket,
    // and %2F gives the slashes of the date.
    ReportTicketPost("customerName=Ann+%3Cb%3E&email=a%40b&streetName=Main&phone=1&cityZip=Town&Time=03%2F15%2F2004");
    std::string first = Ticket();
    EXPECT_EQ(first.rfind("<!.DisableRightClick>\n<form name='reportTicketForm' method='post'>\n", 0), 0u) << first;
    EXPECT_TRUE(Has(first, "<td>Ann &lt;b&gt;</td>"));
    EXPECT_TRUE(Has(first, "</td><td align='right'>03/15/2004</td></tr></table>\n<br>\n<table width=100%>\n"));
    EXPECT_TRUE(Has(first, "Rack 9"));
    // The log entry exists, but showing a page is what puts it into the buffer, and none has been
    // shown yet.
    EXPECT_FALSE(Has(first, "HVL Entry")) << "no page was shown: customer part and overview only";
    EXPECT_TRUE(Has(fakes.Log(), "umount " + floppy)) << fakes.Log();

    std::string page = Page();
    // The save's result waits for the next page, which uses it up: the page after that has no
    // alert.
    EXPECT_EQ(Count(page, "alert('File write complete');"), 1) << page;
    EXPECT_LT(page.find("alert('File write complete')"), page.find("<input type=hidden name=Time"));
    EXPECT_EQ(Count(Page(), "alert("), 0) << "the message is shown once";

    // Saved from the page a save produced: the file carries the alert.
    ReportTicketPost("customerName=Bob&Time=t");
    // This page takes up the message of the save before it, so the alert becomes part of the text
    // that the next save writes.
    Page();
    ReportTicketPost("customerName=Cy&Time=t");
    std::string second = Ticket();
    EXPECT_TRUE(Has(second,
                    "<script language=Javascript>\n  alert('File write complete');\n</script>\n"
                    "<input type=hidden name=Time"))
        << second;
    EXPECT_TRUE(Has(second, "fan 2 failed"));
}

TEST_F(ReportTicketSave, FailuresAreToldOnTheNextPage) {
    // Nothing is mountable yet, so the save fails before any file is made.
    EXPECT_FALSE(ReportTicketPost("customerName=Ann"));
    EXPECT_FALSE(std::filesystem::exists(floppy + "/DiagTicket.html"));
    EXPECT_TRUE(Has(Page(),
                    "<script language=javascript>\nalert('Please insert formatted diskette and click the Save "
                    "button again');\n</script>\n"));

    fakes.Mountable(floppy);
    // A directory in the ticket's place lets the mount succeed and the opening for writing fail
    // with EISDIR, which the next page must name along with the path. The diskette is unmounted
    // after this failure too.
    std::filesystem::create_directories(floppy + "/DiagTicket.html");  // cannot be replaced
    EXPECT_FALSE(ReportTicketPost("customerName=Ann"));
    EXPECT_TRUE(Has(fakes.Log(), "umount " + floppy));
    std::string page = Page();
    EXPECT_TRUE(Has(page, "alert('Error writing.  Please check")) << page;
    EXPECT_TRUE(Has(page, "/DiagTicket.html: " + std::string(std::strerror(EISDIR)))) << page;
}

TEST_F(ReportTicketSave, APercentSignStaysText) {
    fakes.Mountable(floppy);
    Management(Entry("load 100%s %d"));
    // The page is shown first so that the log text is in the buffer when the ticket is saved.
    Page();
    // The name decodes to "50% %s". Both it and the log text would be altered if they were ever
    // used as a printf format.
    ReportTicketPost("customerName=50%25+%25s");
    std::string ticket = Ticket();
    EXPECT_TRUE(Has(ticket, "<td>50% %s</td>")) << ticket;
    EXPECT_TRUE(Has(ticket, "load 100%s %d"));
}

}  // namespace
