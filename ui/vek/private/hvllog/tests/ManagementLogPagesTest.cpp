// The management-log pages inside the test process: the tags with a
// capturing writer over a log in a scratch state directory, the ticked
// boxes of a GET, notes, and the requests through the extension's entry.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "ui/vek/private/hvllog/ManagementLogPages.h"
#include "testsupport/FileRoom.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/wait.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <regex>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;

// Runs the page tags and the log's requests against a log file in a scratch directory. SetLog puts
// the file in place; a test then calls a tag through Run and searches the captured text, or sends
// a FakeRequest through the extension, and reads the log back with qhxHvlGetLog to see what
// changed. The capture buffer and the row colour outlive a single call, so Run clears the first
// and the colour test makes no assumption about the second. These headers are those of a click on
// the log page itself.
const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Sec-Fetch-Site: same-origin",
                                             "Referer: https://127.0.0.1:2381/diagnostics/hvllog.htm"};

// Uses one name for both element and caption; the page looks only at the caption. The value goes
// in raw, so callers escape XML characters themselves.
std::string Field(const char* name, const std::string& value) {
    return std::string("<") + name + " caption='" + name + "'>" + value + "</" + name + ">";
}

// Members are built in the order declared and destroyed in reverse: the scratch directory must
// come first, because the others take their paths from it, and so it also goes last.
class ManagementLogPages : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScopedEnv machine{"SENTRID_MACHINE", scratch.File("profile")};
    ScopedEnv state{"SENTRID_STATE_DIR", scratch.File("state")};
    DiagProgram program{scratch.File("program")};

    // ASSERT_TRUE leaves only this function, so after a failed write the calling test still goes
    // on, with the failure recorded.
    static void SetLog(const std::string& entries) {
        ASSERT_TRUE(WriteMachineStateFile("mgmtlog.xml", "<hvlLog>" + entries + "</hvlLog>"));
    }
    static std::string Run(int (*tag)(EXTENSION_CONTROL_BLOCK*, TagWriter, int), const std::string& query = "") {
        // The buffer is shared by all calls; without clearing it a test would also find text of
        // the page before.
        CapturedPage().clear();
        FakeRequest request("GET", "/hvllog.htm", query);
        EXPECT_EQ(tag(&request.ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // Reads the log anew on each call and compares the index as text. An entry that is missing or
    // has no severity gives an empty string, which matches none of the expected names.
    static std::string Severity(unsigned n) {
        XmlObject log(qhxHvlGetLog());
        for (const XmlObject* entry : log.FindObjects(xmldef::hvlEntry))
            if (entry->GetAttributeValue(xmldef::index) == std::to_string(n))
                if (const XmlObject* field = entry->FindFirstMatch(xmldef::Severity, ""))
                    return field->GetContent();
        return "";
    }
};

TEST_F(ManagementLogPages, DescriptionsOfEntries) {
    struct Case {
        std::string fields;
        const char* description;
    };
    // Columns alone, or an empty Text, leave the code followed by three spaces. Message counts as
    // a text just like Text, in upper or lower case, and an empty unknown field is not listed. In
    // the last case the escaped input is decoded by the XML parser and must come out escaped
    // again, in the caption as well as in the values.
    const Case cases[] = {
        {Field("Text", "V") + Field("A", "1") + Field("B", "2"), "C: V ( A=1, B=2 )"},
        {Field("Severity", "Caution") + Field("count", "2"), "C   "},
        {Field("Text", ""), "C   "},
        {Field("Message", "M"), "C: M "},
        {Field("text", "T") + Field("MESSAGE", "M"), "C: T : M "},
        {Field("Fan", "3") + Field("Empty", ""), "C   ( Fan=3 )"},
        {Field("Text", "&lt;b&gt;fan&lt;/b&gt; &amp; 'x'") + "<Odd caption='a&lt;b'>\"1\"</Odd>",
         "C: &lt;b&gt;fan&lt;/b&gt; &amp; &#39;x&#39; ( a&lt;b=&quot;1&quot; )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        SetLog("<hvlEntry index='1' class='7' code='C'>" + c.fields + "</hvlEntry>");
        std::string page = Run(HvlLog);
        // The search includes the cell's start and the row's end, so the whole description has to
        // match, trailing spaces included.
        EXPECT_TRUE(Has(page, std::string("    <td>") + c.description + "</td>\n  </tr>\n")) << page;
    }
}

TEST_F(ManagementLogPages, ColumnsAndOrderLastToFirst) {
    // The first entry fills every column. The second has only a severity, with its caption in
    // capitals, and a class that needs escaping.
    SetLog("<hvlEntry index='1' class='2' code='1'>" + Field("Severity", "Caution") +
           Field("lastUpdate", "06/19/2026 14:05") + Field("initialUpdate", "06/19/2026 14:03") + Field("count", "2") +
           Field("Text", "first") +
           "</hvlEntry>"
           "<hvlEntry index='12' class='&lt;x&gt;' code='3'>" +
           Field("SEVERITY", "Critical") + Field("Text", "second") + "</hvlEntry>");
    std::string page = Run(HvlLog);
    // The closing quote in the search keeps 'hvl1' from matching inside 'hvl12'.
    std::string::size_type second = page.find("name='hvl12'"), first = page.find("name='hvl1'");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    // Entry 12 stands last in the log, so its row has to come first.
    EXPECT_LT(second, first);
    EXPECT_TRUE(Has(page,
                    "    <td align=center width=10><input type=checkbox name='hvl1'></td><td width=50>Caution</td>\n"
                    "    <td width=51>2</td>\n    <td width=100>06/19/2026 14:05</td>\n"
                    "    <td width=100>06/19/2026 14:03</td>\n    <td width=32>2</td>\n    <td>1: first </td>\n"));
    EXPECT_TRUE(Has(page, "<td width=50>Critical</td>\n    <td width=51>&lt;x&gt;</td>\n"));
    // The filler row belongs to an empty log only.
    EXPECT_FALSE(Has(page, "<tr></tr>"));
    EXPECT_TRUE(Has(page,
                    "<table width=100% ID='table0' class='sortable'>\n  <tr>\n"
                    "    <td class=heading align=center width=20>Select</td>\n"));
    EXPECT_TRUE(Has(page, "    <td class=heading>Description</td>\n  </tr>\n"));
    EXPECT_TRUE(Has(page, "<form name='hvlForm' method=get>\n<input type='hidden' name='row2Sort' value='3'>\n"));
    EXPECT_TRUE(Has(page, "<form name='clearform' method=POST></form>\n"));
    EXPECT_TRUE(Has(page, "  <tr><td class=head>Jarvel Log</td></tr>\n"));
    EXPECT_TRUE(Has(page, "    location = \"hvllog.htm?saveConfig=2\";\n"));
    // The sort script is copied in, line by line.
    EXPECT_TRUE(Has(page, "function ovsortInit()\n"));
    EXPECT_TRUE(Has(page, "        && document.hvlForm.elements[i].name != 'stopOnError')\n"));
}

TEST_F(ManagementLogPages, AnEmptyLogAndAMissingSortScript) {
    SetLog("");
    // The tag must cope without the file: the opening script tag is then followed directly by
    // checkAll.
    std::filesystem::remove(program.Pages() + "/ovsort.js");
    std::string page = Run(HvlLog);
    // The filler row comes straight after the headings, and the table is still closed properly.
    EXPECT_TRUE(Has(page, "    <td class=heading>Description</td>\n  </tr>\n<tr></tr>\n</table>\n</form>\n"));
    EXPECT_TRUE(Has(page, "<script language=JavaScript>\nfunction checkAll()\n"));
}

// One colour for the whole process: the next page goes on where the last
// one stopped.
TEST_F(ManagementLogPages, TheRowColourIsCarriedBetweenPages) {
    // One entry means one row, so each page moves the colour on by exactly one step.
    SetLog("<hvlEntry index='1' class='1' code='1'/>");
    std::string first = Run(HvlLog), second = Run(HvlLog), third = Run(HvlLog);
    // Tests run earlier in the same process decide which colour comes first, so only the
    // alternation is checked: the second page differs from the first and the third equals it.
    bool shaded = Has(first, "  <tr bgcolor=#eeeeee>\n");
    EXPECT_EQ(Has(second, "  <tr bgcolor=#eeeeee>\n"), !shaded);
    EXPECT_EQ(Has(third, "  <tr bgcolor=#eeeeee>\n"), shaded);
    // Whichever of the first two pages is unshaded must have a plain row tag with no bgcolor at
    // all.
    EXPECT_TRUE(Has(shaded ? second : first, "  <tr>\n    <td align=center"));
}

TEST_F(ManagementLogPages, TickedBoxes) {
    struct Case {
        const char* query;
        std::vector<unsigned long> entries;
    };
    // Besides plain ticks, these cover a prefix without digits, values other than "on", the
    // largest 32-bit number beside the one after it, digits followed by a letter, and names where
    // the prefix or the digits are not where they should be. The hidden sort field of the form
    // must not count as an entry.
    const Case cases[] = {
        {"hvl3=on&hvl7=on", {3, 7}},
        {"HVL12=ON", {12}},
        {"hvl=on", {}},
        {"hvl5=off&hvl6=", {}},
        {"hvl99999999999999999999=on", {}},
        {"hvl4294967296=on&hvl4294967295=on", {4294967295ul}},
        {"hvl8x=on&xhvl9=on&hvlx9=on", {8}},
        {"row2Sort=3&hvl2=on", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(TickedHvlEntries(ParseFormData(c.query)), c.entries);
    }
    // Entry 5 is named in the query below with the value "no", so it shows that being named is not
    // enough to be marked.
    SetLog("<hvlEntry index='3' class='1' code='1'>" + Field("Severity", "Critical") +
           "</hvlEntry>"
           "<hvlEntry index='5' class='1' code='1'>" +
           Field("Severity", "Critical") +
           "</hvlEntry>"
           "<hvlEntry index='7' class='1' code='1'>" +
           Field("Severity", "Caution") + "</hvlEntry>");
    HvlLogRequest("hvl3=on&hvl7=on&hvl5=no");
    EXPECT_EQ(Severity(3), "Repaired");
    EXPECT_EQ(Severity(5), "Critical");
    EXPECT_EQ(Severity(7), "Repaired");
}

TEST_F(ManagementLogPages, NotesClearScriptAndNoteForm) {
    SetLog("");
    // An empty note is stored too and becomes the first of the two entries.
    HvlEntryPost("maintenanceNote=");
    // The plus signs decode to spaces and %3C and %3E to angle brackets. The second field differs
    // only in its capital M and must not be stored, which is why two entries are expected and not
    // three.
    HvlEntryPost("maintenanceNote=replaced+fan+%3Cb%3E&MaintenanceNote=ignored");
    XmlObject log(qhxHvlGetLog());
    std::vector<XmlObject*> entries = log.FindObjects(xmldef::hvlEntry);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->FindFirstMatch(xmldef::Text, "")->GetContent(), "");
    // The log holds the note as typed; escaping happens only when the page is written, as the next
    // check shows.
    EXPECT_EQ(entries[1]->FindFirstMatch(xmldef::Text, "")->GetContent(), "replaced fan <b>");
    // The 2 before the colon is the code that the stored note carries.
    EXPECT_TRUE(Has(Run(HvlLog), "<td>2: replaced fan &lt;b&gt; </td>"));

    EXPECT_EQ(Run(HvlLogClear),
              "<script language=Javascript>\nfunction doclear()\n{\n"
              "  if(window.confirm('Warning! This will clear the entire contents of the HVL. Are you sure?')){\n"
              "    document.clearform.submit();\n\t}\n}\n</script>\n</body>\n");
    std::string form = Run(HvlLogEntry);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the form begins with this text.
    EXPECT_EQ(form.rfind("<form name='maintenanceNoteForm' method=post>\nAdd Maintenance Note:<br>\n"
                         "  <input type=text name='maintenanceNote' size=80><br>\n",
                         0),
              0u);
    EXPECT_TRUE(Has(form, "onClick='addNote()'"));
    EXPECT_TRUE(Has(form, "onClick='window.close()'"));
}

TEST_F(ManagementLogPages, RequestsThroughTheExtension) {
    // IDObject is static, so each test that goes through the extension sets it for itself and does
    // not lean on another test's value.
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100'/>");
    SetLog("<hvlEntry index='2' class='1' code='1'>" + Field("Severity", "Critical") + "</hvlEntry>");
    // Ticked boxes from another site, or from a link opened outside the
    // browser, change nothing.
    for (std::vector<std::string> headers :
         {std::vector<std::string>{"Host: 127.0.0.1:2381", "Sec-Fetch-Site: none"},
          std::vector<std::string>{"Host: 127.0.0.1:2381", "Referer: https://evil.example/x"}}) {
        // The query would tick entry 2, so a severity that is still Critical afterwards shows that
        // the request was turned away before the log was touched.
        FakeRequest foreign("GET", "/hvllog.htm", "hvl2=on", headers);
        foreign.Run();
        EXPECT_EQ(foreign.request.StatusCode, 0u);
        EXPECT_EQ(Severity(2), "Critical");
    }
    // The page shows itself without a check.
    FakeRequest plain("GET", "/hvllog.htm", "row2Sort=3");
    plain.Run();
    EXPECT_NE(plain.request.StatusCode, 403u);
    EXPECT_TRUE(Has(plain.Page().text, "hvllog"));
    // The same tick as in the loop above, now with the page's own headers, has to reach the log.
    FakeRequest ticked("GET", "/hvllog.htm", "row2Sort=3&hvl2=on", sameOrigin);
    ticked.Run();
    EXPECT_NE(ticked.request.StatusCode, 403u);
    EXPECT_EQ(Severity(2), "Repaired");

    // Clearing leaves the one entry "HVL Cleared"; a note closes its window.
    FakeRequest clear("POST", "/hvllog.htm", "", sameOrigin);
    clear.Run();
    FakeRequest note("POST", "/hvlentry.htm", "maintenanceNote=checked+the+fans", sameOrigin);
    note.Run();
    // The reply reloads the log page in the window that opened this one, so the new note shows up
    // there, and then closes the note window.
    EXPECT_EQ(note.Page().text,
              "<html><body onLoad=\"window.opener.location.href='hvllog.htm';window.close();\"></body></html>");
    XmlObject log(qhxHvlGetLog());
    std::vector<XmlObject*> entries = log.FindObjects(xmldef::hvlEntry);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->FindFirstMatch(xmldef::Text, "")->GetContent(), "HVL Cleared");
    EXPECT_EQ(entries[1]->FindFirstMatch(xmldef::Text, "")->GetContent(), "checked the fans");
}

// Each change of the log that cannot be stored (a child whose files may
// hold one byte, as on a full disk) is the error page under 503, naming
// what was not done, the log's file and the cause; the log keeps its one
// entry as it was (no "HVL Cleared" note, no new note, no new severity).
TEST_F(ManagementLogPages, AChangeNotStoredIsTheErrorPage) {
    DiagVekServer::IDObject = XmlObject("<diagOutput percentComplete='100'/>");
    // The last member is the sentence the error page must contain for that change.
    const struct {
        const char* method;
        const char* path;
        const char* form;
        const char* told;
    } cases[] = {
        {"POST", "/hvllog.htm", "", "The management log was not cleared."},
        {"POST", "/hvlentry.htm", "maintenanceNote=checked+the+fans", "The note was not added to the management log."},
        {"GET", "/hvllog.htm", "hvl2=on", "The entry was not marked repaired."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + std::string(" ") + c.form);
        // Written outside the child, where the size limit does not apply, so each case starts from
        // the same single entry.
        SetLog("<hvlEntry index='2' class='1' code='1'>" + Field("Severity", "Critical") + "</hvlEntry>");
        // A failed expectation inside the child would not reach this process, so the lambda
        // returns one bit for each thing that is wrong: 1 for the missing heading, 2 for what was
        // not done, 4 for the file and cause, 8 for the status. A result of 6 would mean that both
        // the told sentence and the file with its cause are absent.
        int status = ExitStatusWithFileRoom(1, [&] {
            FakeRequest change(c.method, c.path, c.form, sameOrigin);
            change.Run();
            std::string page = change.Page().text;
            // EFBIG is the error a write gets when it goes past the process's file size limit.
            std::string file = std::string("mgmtlog.xml: ") + std::strerror(EFBIG);
            return (Has(page, "Unable to write to file") ? 0 : 1) | (Has(page, c.told) ? 0 : 2) |
                   (Has(page, file) ? 0 : 4) | (change.ecb.dwHttpStatusCode == 503 ? 0 : 8);
        });
        EXPECT_EQ(status, 0);
        // Reads the file back in the parent, so this checks what is really on disk and not what
        // the child held in memory.
        XmlObject log(qhxHvlGetLog());
        std::vector<XmlObject*> entries = log.FindObjects(xmldef::hvlEntry);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->GetAttributeValue(xmldef::index), "2");
        EXPECT_EQ(Severity(2), "Critical");
    }
}

TEST_F(ManagementLogPages, TheSaveStepMovesToTheSaveAsPage) {
    SetLog("");
    // The script must follow the closing form tag, since the save step runs after the table is
    // complete.
    std::string page = Run(HvlLog, "saveConfig=2");
    EXPECT_TRUE(Has(page, "</form>\n<script language=Javascript>\nwindow.location = 'filesave.htm';\n</script>\n"));
    // The value is compared as a whole, so "20" is not taken for "2".
    EXPECT_FALSE(Has(Run(HvlLog, "saveConfig=20"), "filesave.htm"));
}

}  // namespace
