// Removable media on stand-in programs (diskette, USB key through the SCSI
// list, sg_scan and sg_map), the save-as flow's form answer, scripts and
// report writer, and the factory script run and the demo page.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/sentrid/extension/DiagTags.h"
#include "ui/vek/private/sentrid/pages/FactoryScript.h"
#include "ui/vek/private/sentrid/tests/MediaFakes.h"
#include "ui/vek/private/sentrid/saving/RemovableMedia.h"
#include "ui/vek/private/sentrid/saving/SavedPages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using diagtest::DiagProgram;
using diagtest::ReadFile;

using diagtest::Has;

// The host to find stands between two others: scsi0 is a fixed disk, and scsi4 comes after the USB
// model line with no lines of its own. A search that kept the last Host: line of the text would
// answer scsi4; the right one keeps the Host: line that precedes the USB line, scsi3.
const char scsiWithUsb[] =
    "Attached devices:\n"
    "Host: scsi0 Channel: 00 Id: 00 Lun: 00\n"
    "  Vendor: ATA      Model: DISK             Rev: 1.0\n"
    "  Type:   Direct-Access                    ANSI  SCSI revision: 05\n"
    "Host: scsi3 Channel: 00 Id: 00 Lun: 00\n"
    "  Vendor: Generic  Model: USB Flash Disk   Rev: 1.00\n"
    "Host: scsi4 Channel: 00 Id: 00 Lun: 00\n";
// The second line carries on from the SCSI list: scsi3 leads to /dev/sg1, and the map below leads
// from there to /dev/sdb. Host scsi0 leads the same way to the fixed disk /dev/sda.
const char sgScan[] = "/dev/sg0: scsi0 channel=0 id=0 lun=0 [em]\n/dev/sg1: scsi3 channel=0 id=0 lun=0 [em]\n";
const char sgMap[] = "/dev/sg0  /dev/sda\n/dev/sg1  /dev/sdb\n";

// Gives each test its own scratch tree, program directory and fake programs. The order of the
// members matters: the program directory lies in the scratch tree, the fakes write their tools
// into the program directory, and the mount point is built from the fakes' root.
class Media : public ::testing::Test {
protected:
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    MediaFakes fakes{scratch, program.path};
    // Without a value for these three variables, the tests do not depend on the environment they
    // are started from. A test that needs one set declares its own ScopedEnv over this one.
    ScopedEnv quillon{"QUILLON", std::nullopt};
    ScopedEnv bootCd{"SENTRID_CD", std::nullopt};
    ScopedEnv factory{"FACTORY", std::nullopt};
    std::string floppy = fakes.root + "/mnt/floppy";
};

// The fake SCSI tools are in place and would log their names if started, so a log of exactly one
// line proves that the search was not begun.
TEST_F(Media, ADisketteMountsWithoutAnyUsbSearch) {
    fakes.Mountable(floppy);
    fakes.Tool("sg_scan", sgScan);
    fakes.Tool("sg_map", sgMap);
    EXPECT_EQ(MountFloppy(), 0);
    EXPECT_EQ(fakes.Log(), "mount " + floppy + "\n");
    // The two calls report success differently: 0 from the mount, 1 from the unmount. The log is
    // compared before this call because umount adds a line to it.
    EXPECT_EQ(UMountFloppy(), 1);
    // The path comes back without the root prefix of the test and with a closing slash, so that a
    // file name can be appended to it.
    EXPECT_EQ(GetPathToFloppy(), "/mnt/floppy/");
}

// The mount point is not listed as mountable, so the first mount exits with 32 and the search
// begins. The fake mount looks only at its first argument, which makes /dev/sdb the entry that
// lets the second call succeed.
TEST_F(Media, WithoutADisketteTheUsbKeyIsMountedOnTheMountPoint) {
    fakes.ScsiList(scsiWithUsb);
    fakes.Tool("sg_scan", sgScan);
    fakes.Tool("sg_map", sgMap);
    fakes.Mountable("/dev/sdb");
    EXPECT_EQ(MountFloppy(), 0);
    // The order of the lines is part of the check. The tools get no arguments, and the space after
    // their names comes from the fake's echo, which puts one between the name and an empty
    // argument list.
    EXPECT_EQ(fakes.Log(), "mount " + floppy + "\nsg_scan \nsg_map \nmount /dev/sdb " + floppy + "\n");
}

TEST_F(Media, WithoutAUsbDeviceTheResultIsNonZero) {
    fakes.ScsiList("Attached devices:\nHost: scsi0 Channel: 00 Id: 00 Lun: 00\n  Vendor: ATA Model: DISK\n");
    fakes.Tool("sg_scan", "/dev/sg0: scsi0 channel=0 id=0 lun=0 [em]\n");
    fakes.Tool("sg_map", "/dev/sg0  /dev/sda\n");
    // No USB device is listed: the fixed disk of the last Host: line is not
    // taken, so nothing is mounted at all.
    EXPECT_NE(MountFloppy(), 0);
    EXPECT_FALSE(Has(fakes.Log(), "mount /dev")) << fakes.Log();
    EXPECT_EQ(UsbHostName("Attached devices: none\n"), "");
    // The log still holds the failed diskette mount from above; without clearing it the comparison
    // with an empty log could not hold.
    fakes.ClearLog();
    // No list, no tools at all: nothing is mounted.
    std::filesystem::remove(fakes.root + "/proc/scsi/scsi");
    std::filesystem::remove(program.path + "/sg_scan");
    std::filesystem::remove(program.path + "/sg_map");
    // Called directly instead of through MountFloppy, which would first try the diskette and leave
    // a mount line in the log.
    EXPECT_NE(MountUsbKey(), 0);
    EXPECT_EQ(fakes.Log(), "");
}

// The whole text has to match: /dev/sd, at least one lower-case letter, then optional digits. So
// /dev/sdab12 passes, while /dev/sda1x fails for the letter after its digit and /dev/sd for having
// no letter at all.
TEST_F(Media, ADeviceThatIsNoWholeBlockDeviceNameIsNeverMounted) {
    struct Case {
        const char* device;
        bool valid;
    } cases[] = {{"/dev/sda", true},       {"/dev/sdab12", true},
                 {"/dev/sd", false},       {"/dev/sda;reboot", false},
                 {"/dev/sda /etc", false}, {"/dev/hda1", false},
                 {"-o remount", false},    {"/dev/sdA", false},
                 {"/dev/sda1x", false},    {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsUsbBlockDevice(c.device), c.valid) << c.device;
    fakes.ScsiList(scsiWithUsb);
    fakes.Tool("sg_scan", sgScan);
    // The first two steps of the search succeed here, scsi3 and then /dev/sg1, so the refusal
    // comes from the name that the map gives for that device.
    fakes.Tool("sg_map", "/dev/sg1  x;reboot\n");
    fakes.Mountable("/dev/sdb");
    EXPECT_NE(MountUsbKey(), 0);
    EXPECT_FALSE(Has(fakes.Log(), "mount /dev")) << fakes.Log();
}

// A SCSI tool that prints its listing and then fails gave no answer: no
// device of that listing is mounted.
TEST_F(Media, AToolThatFailsAfterItsListingMountsNothing) {
    fakes.ScsiList(scsiWithUsb);
    fakes.Mountable("/dev/sdb");
    for (const char* failing : {"sg_scan", "sg_map"}) {
        SCOPED_TRACE(failing);
        // Both tools are rebuilt in each pass, so that only one of them fails at a time. Tool also
        // writes the .out file, which the failing replacement below still prints in full before it
        // exits with 3.
        fakes.Tool("sg_scan", sgScan);
        fakes.Tool("sg_map", sgMap);
        fakes.Fake(program.path + "/" + failing,
                   "cat '" + program.path + "/" + failing + ".out'\nexit 3");
        // Clears the lines of the pass before, so that the check below judges this pass alone.
        fakes.ClearLog();
        EXPECT_NE(MountUsbKey(), 0);
        EXPECT_FALSE(Has(fakes.Log(), "mount /dev")) << fakes.Log();
    }
    // The same listings with both tools succeeding do mount the key. This shows that the exit
    // status alone stopped the passes above, not the listings or the list of mountable targets.
    fakes.Tool("sg_scan", sgScan);
    fakes.Tool("sg_map", sgMap);
    EXPECT_EQ(MountUsbKey(), 0);
}

// The three steps work on plain text and run no program. Each takes the answer of the one before:
// host name, generic device, block device.
TEST_F(Media, TheUsbSearchPieces) {
    EXPECT_EQ(UsbHostName(scsiWithUsb), "scsi3");
    EXPECT_EQ(GenericDevice(sgScan, "scsi3"), "/dev/sg1");
    EXPECT_EQ(BlockDevice(sgMap, "/dev/sg1"), "/dev/sdb");
    // With a carriage return before the line end, the device name must stop ahead of it; otherwise
    // it would no longer be a valid block device name.
    EXPECT_EQ(BlockDevice("/dev/sg1  /dev/sdc\r\n", "/dev/sg1"), "/dev/sdc");
}

// The name holds spaces and a semicolon. Had it gone through a shell, the command would have ended
// at the semicolon and the log would show only "plancast station 1". The result is 1 when the
// translator exits with 0.
TEST_F(Media, TheTranslatorGetsTheProfileAsItsOneArgument) {
    fakes.Fake(program.path + "/plancast", "exit 0");
    EXPECT_EQ(RunProfileTranslator("station 1; rm -rf x.src.xml"), 1);
    EXPECT_EQ(fakes.Log(), "plancast station 1; rm -rf x.src.xml\n");
}

// The kept file name and the identity object are shared by the whole process, so SetUp sets both
// again before each test. The product name holds escaped angle brackets, which lets the report
// test see that the heading escapes them again.
class SavedPages : public Media {
protected:
    void SetUp() override {
        saveAsFileName.clear();
        DiagVekServer::IDObject = XmlObject(
            "<diagOutput percentComplete='100'><category name='system'><structure name='assetControl'>"
            "<property name='productName' value='Rack &lt;9&gt;'/><property name='serialNumber' value='SN42'/>"
            "</structure></category></diagOutput>");
    }
    // CapturingWriter collects into one shared page, so the page is cleared first and the result
    // holds the output of this handler alone. Each handler run here has to return 1.
    static std::string Run(TagHandler handler) {
        CapturedPage().clear();
        EXPECT_EQ(handler(nullptr, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    std::string Saved(const std::string& name) { return ReadFile(program.path + "/" + name); }
};

TEST_F(SavedPages, AReportIsWrittenWithItsHeadingWholeAndWithoutFollowingALink) {
    // The name has no extension, and the file appears as report.html.
    EXPECT_EQ(SaveHtmlReport("<tr><td>page</td></tr>", XmlObject("<diagOutput type='survey'/>"), "report"), 0);
    std::string report = Saved("report.html");
    // A search backwards from position 0 can match only at the start, so this compares a prefix.
    // It stops after the word Version because what follows is not fixed by the test.
    EXPECT_EQ(report.rfind("<html><head></head><body><table><tr><td>Rack &lt;9&gt;</td> <td>SN42</td></tr>"
                           "<tr><td colspan=2>Version ",
                           0),
              0u)
        << report;
    EXPECT_TRUE(Has(report, "</table><table width=100%><tr><td>page</td></tr>\r\n</table></body></html>"));
    struct stat information {};
    ASSERT_EQ(stat((program.path + "/report.html").c_str(), &information), 0);
    // The mask keeps only the permission bits: the owner may write, everyone may read.
    EXPECT_EQ(information.st_mode & 0777, 0644u);

    // A link at the name is replaced, its target left as it was.
    scratch.Write("elsewhere.txt", "keep");
    std::filesystem::create_symlink(scratch.File("elsewhere.txt"), program.path + "/linked.html");
    // The write must not go through the link. Afterwards the target still holds "keep" and the
    // name is no longer a link.
    EXPECT_EQ(SaveHtmlReport("x", XmlObject("<a/>"), "linked.html"), 0);
    EXPECT_EQ(ReadFile(scratch.File("elsewhere.txt")), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(program.path + "/linked.html"));

    // A name that leads out of the directory and a directory that does not exist both give a
    // non-zero result.
    EXPECT_NE(SaveHtmlReport("x", XmlObject("<a/>"), "../outside.html"), 0);
    EXPECT_NE(SaveHtmlReport("x", XmlObject("<a/>"), scratch.File("missing/dir/r.html")), 0);
    // Runs after the successful saves and the failed ones alike: neither may leave a .savedpage-
    // file in the program directory.
    for (const auto& entry : std::filesystem::directory_iterator(program.path))
        EXPECT_EQ(entry.path().filename().string().rfind(".savedpage-", 0), std::string::npos) << entry.path();
}

// The extension is added only where there is none, and directories before a backslash are dropped.
// A path with ".." in it gives an empty name instead of a shortened one.
TEST_F(SavedPages, ReportNames) {
    EXPECT_EQ(SavedReportName("report"), "report.html");
    EXPECT_EQ(SavedReportName("report.txt"), "report.txt");
    EXPECT_EQ(SavedReportName("C:\\temp\\report"), "report.html");
    EXPECT_EQ(SavedReportName("/tmp/../etc/passwd"), "");
    std::string dated = SavedReportName("_default_.html");
    // The date and time take 19 characters and .html another 5, so 24 in all. The length is
    // asserted first because the next line reads fixed positions and substr(19) throws on a text
    // shorter than that.
    ASSERT_EQ(dated.size(), std::string("12-31-2003-23-59-58.html").size()) << dated;
    EXPECT_TRUE(dated[2] == '-' && dated[5] == '-' && dated[10] == '-' && dated.substr(19) == ".html") << dated;
    // From here on QUILLON is set, and the same names are placed on the diskette. The prefix is
    // the plain mount point, without the root of the test.
    ScopedEnv boot("QUILLON", std::string("1"));
    EXPECT_EQ(SavedReportName("report"), "/mnt/floppy/report.html");
    EXPECT_EQ(SavedReportName("_default_.html").rfind("/mnt/floppy/", 0), 0u);
}

TEST_F(SavedPages, InTheBootEnvironmentTheReportGoesToTheDiskette) {
    ScopedEnv boot("QUILLON", std::string("1"));
    fakes.Mountable(floppy);
    EXPECT_EQ(SaveHtmlReport("x", XmlObject("<a/>"), "report"), 0);
    EXPECT_TRUE(Has(ReadFile(floppy + "/report.html"), "x\r\n</table></body></html>"));
    // The diskette is mounted before the report is written and unmounted afterwards, once each.
    EXPECT_EQ(fakes.Log(), "mount " + floppy + "\numount " + floppy + "\n");
}

// For these two kinds of document the body is built from the XML, and the page text passed as the
// first argument is left out of the report.
TEST_F(SavedPages, ManagementLogAndJobStatusBodies) {
    // The fields as the management log writes them.
    XmlObject log(
        "<diagOutput><hvlEntry class='Fan'><Severity>Critical</Severity><lastUpdate>today</lastUpdate>"
        "<initialUpdate>yesterday</initialUpdate><count>2</count><Text>fan &lt;b&gt;</Text></hvlEntry>"
        "<hvlEntry class='Power'><Severity>Caution</Severity><initialUpdate>then</initialUpdate>"
        "<count>1</count></hvlEntry></diagOutput>");
    ASSERT_EQ(SaveHtmlReport("ignored", log, "hvl"), 0);
    std::string report = Saved("hvl.html");
    EXPECT_TRUE(Has(report,
                    "<tr><td bgcolor='#006699'><font color=white><b>Severity</td><td bgcolor='#006699'><font "
                    "color=white><b>Class</td>"));
    EXPECT_TRUE(Has(report,
                    "<tr><td>Critical</td><td>Fan</td><td>today</td><td>yesterday</td><td>2</td>"
                    "<td>fan &lt;b&gt;</td></tr>\r\n"));
    // A missing child gives no cell at all, not an empty one, so later cells move to the left.
    // Here "then" stands third, where the row above has its lastUpdate.
    EXPECT_TRUE(Has(report, "<tr><td>Caution</td><td>Power</td><td>then</td><td>1</td></tr>\r\n")) << "one cell fewer";
    EXPECT_FALSE(Has(report, "ignored"));

    XmlObject status(
        "<diagOutput type='jobStatus'><testResult TestCaption='Memory, Pattern' currentState='passed' "
        "percentComplete='100' testTime='0:01:02'/></diagOutput>");
    ASSERT_EQ(SaveHtmlReport("", status, "status"), 0);
    report = Saved("status.html");
    EXPECT_TRUE(Has(report,
                    "<tr><td>Test Status</td></tr><tr><td bgcolor='#006699'><font color=white><b>Device, "
                    "Test</td>"));
    EXPECT_TRUE(Has(report, "<tr><td>Memory, Pattern</td><td>passed</td><td>100%</td><td>0:01:02</td></tr>\r\n"));
    // With no testResult the table still gets its heading row, and the closing tags follow
    // directly.
    ASSERT_EQ(SaveHtmlReport("", XmlObject("<diagOutput type='jobStatus'/>"), "empty"), 0);
    EXPECT_TRUE(Has(Saved("empty.html"), "Test Time</td></tr>\r\n</table></body></html>"));
}

// The cases run in order and share the kept name. Only an accepted name replaces it, so
// "not-there.txt" stays through every empty or refused answer after it. The result is 1 if the
// file exists and 0 if it does not or no name was given.
TEST_F(SavedPages, TheFormAnswerAndTheConfirmationScripts) {
    // The first case asks for "there", so the file is found only if .html is added before the
    // look-up.
    scratch.Write("program/there.html", "old");
    struct Case {
        const char* form;
        int result;
        const char* kept;
    } cases[] = {
        {"saAs=there", 1, "there.html"},
        {"saAs=not-there.txt", 0, "not-there.txt"},
        {"saAs=", 0, "not-there.txt"},
        {"other=1", 0, "not-there.txt"},
        {"saAs=..%2Fescape", FileNameRefused, "not-there.txt"},
        // Nothing left once cleaned: no hidden ".html".
        {"saAs=%5C", FileNameRefused, "not-there.txt"},
        {"saAs=C%3A%5Ctemp%5C", FileNameRefused, "not-there.txt"},
        {"saAs=reports%2F", FileNameRefused, "not-there.txt"},
        {"saAs=%7C%7B%7D", FileNameRefused, "not-there.txt"},
        {"saAs=.html", FileNameRefused, "not-there.txt"},
        {"saAs=_default_", 0, "_default_.html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileSavePost(c.form), c.result) << c.form;
        EXPECT_EQ(saveAsFileName, c.kept) << c.form;
    }
    // The report itself writes no hidden file for such a name either.
    for (const char* name : {"\\", "a\\.html", "\\"}) {
        // In the second name only ".html" is left after the backslash, which counts as no name,
        // just like the lone backslash.
        EXPECT_NE(SaveHtmlReport("<p>page</p>", XmlObject("<x/>"), name), 0) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.File("program/.html")));
    // The space and the apostrophe must arrive as %20 and %27: the address stands in a script
    // string between single quotes, and a bare apostrophe would end it.
    saveAsFileName = "my report's.html";
    std::string exists = Run(fileVerifyExist);
    EXPECT_TRUE(Has(exists, "if (confirm(\"File already exists. \\n Do you want to overwrite it? \"))\n{\n"));
    EXPECT_TRUE(Has(exists, "     window.location = 'status.htm?saveAs=my%20report%27s.html';\n"));
    EXPECT_TRUE(Has(exists, "}\nelse \n  window.location = \"filesave.htm\";\n    }\n</script>\n"));
    // No file would be overwritten, so this script goes straight on without asking.
    std::string notThere = Run(fileVerifyNotExist);
    EXPECT_TRUE(Has(notThere, "       window.location = parent.frames.headerFrame.mostRecentPage+'&saveAs="));
    EXPECT_FALSE(Has(notThere, "confirm"));

    // The field is empty although a name is still kept from above: the handler does not offer that
    // name again.
    EXPECT_TRUE(Has(Run(SaveAs), "<input type='text' name='saAs' maxlength=30 value='\n'></td><td>\n"));
    {
        // The block limits the setting to the two checks inside it; the handlers after it run
        // without it.
        ScopedEnv boot("QUILLON", std::string("1"));
        std::string page = Run(SaveAs);
        EXPECT_TRUE(Has(page, "value='\n/mnt/floppy/\n'>"));
        EXPECT_TRUE(Has(page, "The file will be saved on the diskette drive."));
    }
    EXPECT_EQ(Run(BadFormat), "alert(\"Bad filename format\");\n");
    EXPECT_TRUE(Has(Run(SaveRemotely), "    alert('Remote save is not supported by this browser');\n"));
}

// Looking for a file on the diskette needs it mounted, so the form answer alone causes one mount
// and one unmount. The decoded name /mnt/floppy/there gets .html and is found under the root of
// the test.
TEST_F(SavedPages, TheProbeOfADisketteNameMountsAndUnmounts) {
    fakes.Mountable(floppy);
    scratch.Write("root/mnt/floppy/there.html", "x");
    EXPECT_EQ(FileSavePost("saAs=%2Fmnt%2Ffloppy%2Fthere"), 1);
    EXPECT_EQ(fakes.Log(), "mount " + floppy + "\numount " + floppy + "\n");
}

// Sets FACTORY to 1 over the unset value of the base fixture, which is constructed earlier. Config
// replaces the shared configuration object whole, so a test can call it again to change its script
// source.
class FactoryScript : public Media {
protected:
    ScopedEnv station{"FACTORY", std::string("1")};
    void SetUp() override { fakes.Mountable(floppy); }
    void Config(const std::string& children) {
        DiagVekServer::diagConfigObject = XmlObject("<diagConfig>" + children + "</diagConfig>");
    }
    void Write(const std::string& name, const std::string& text) { scratch.Write("program/" + name, text); }
    const std::string script = "<diagRun><test device='memory'/></diagRun>";
};

TEST_F(FactoryScript, TheStationsScriptIsSentWhileTheErrorLogIsEmpty) {
    Config("<src name='factory.xml'/>");
    // The station attribute of the root selects the source: station 2 leads to two.xml. The script
    // one.xml exists as well, with another device, so that a wrong choice would show in the engine
    // log.
    Write("factory.xml",
          "<factory station='2'><src station='1' name='one.xml'/><src station='2' name='two.xml'/></factory>");
    Write("two.xml", script);
    Write("one.xml", "<diagRun><test device='disk'/></diagRun>");
    EXPECT_TRUE(RunScriptFile());
    EXPECT_TRUE(RunScriptFile()) << "every header sends it again";
    std::string log = program.EngineLog();
    EXPECT_EQ(log.find("device=\"disk\""), std::string::npos) << log;
    // The second search starts one character after the first hit, so it succeeds only if the
    // script was sent twice. The log has double quotes where the script has single ones.
    std::string::size_type first = log.find("test device=\"memory\"");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("test device=\"memory\"", first + 1), std::string::npos);
    EXPECT_TRUE(Has(fakes.Log(), "mount " + floppy));

    // The header switches to the Status tab.
    CapturedPage().clear();
    // The handler changes shared state as well as writing the page: the current tab becomes 2 and
    // the menu page follows it.
    HeaderTabs(nullptr, CapturingWriter, 0);
    EXPECT_EQ(currentTabIndex, 2);
    EXPECT_STREQ(mostRecentMenuPage, "statusmenu.htm");
    EXPECT_TRUE(Has(CapturedPage(), "  if (currenttab != 2)\n  {\n    parent.menuFrame.location='statusmenu.htm';\n"));
}

// The error log is read from the logDirectory of the configuration. One record in it is enough to
// hold back the tests of the script; an empty run goes to the engine instead, and the result is
// still true.
TEST_F(FactoryScript, ErrorRecordsSendOnlyAnEmptyRun) {
    Config("<src name='factory.xml'/><logDirectory name='logs/'/>");
    Write("factory.xml", "<factory station='1'><src station='1' name='one.xml'/></factory>");
    Write("one.xml", script);
    Write("logs/errorlog.xml", "<diagOutput type='ErrorLog'><ErrorLogRecord device='x'/></diagOutput>");
    EXPECT_TRUE(RunScriptFile());
    std::string log = program.EngineLog();
    EXPECT_TRUE(Has(log, "Execute <diagRun/>\n")) << log;
    EXPECT_FALSE(Has(log, "memory"));
}

// The configuration may name a script directly, without a factory file around it. A script with no
// tests gives false and, unlike the case of error records, sends no empty run.
TEST_F(FactoryScript, AnEmptyScriptRecordsNoTestsDefined) {
    Config("<src name='plain.xml'/>");
    Write("plain.xml", "<diagRun/>");
    EXPECT_FALSE(RunScriptFile());
    XmlObject errors;
    // No logDirectory is configured here, so the record is written to the program directory
    // itself.
    ASSERT_TRUE(errors.LoadFromFile(program.path + "/errorlog.xml"));
    const XmlObject* record = errors.FindFirstMatch("ErrorLogRecord", "");
    ASSERT_NE(record, nullptr) << errors.GetXmlString();
    EXPECT_EQ(record->GetAttributeValue("device"), "User");
    const XmlObject* result = record->FindFirstMatch("testResult", "");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetAttributeValue("TestCaption"), "No tests defined");
    ASSERT_NE(result->FindFirstMatch("error", ""), nullptr);
    EXPECT_EQ(result->FindFirstMatch("error", "")->GetAttributeValue("errorCode"), "000000");
    EXPECT_FALSE(Has(program.EngineLog(), "Execute <diagRun"));
}

// The configured factory.xml is never written, so the profile with the .src.xml ending is handed
// to the translator. Its exit status of 0 is not enough: the result is false because no script
// came out of it.
TEST_F(FactoryScript, WithoutFactoryXmlTheFirstProfileIsTranslated) {
    Config("<src name='factory.xml'/>");
    Write("station 7.src.xml", "<profile/>");
    fakes.Fake(program.path + "/plancast", "exit 0");
    EXPECT_FALSE(RunScriptFile()) << "the fake translator wrote nothing";
    EXPECT_TRUE(Has(fakes.Log(), "plancast station 7.src.xml\n")) << fakes.Log();
}

TEST_F(FactoryScript, OutsideFactoryModeALoadedScriptSendsNothing) {
    // Declared in the test body, so it takes effect after the fixture has set the variable to 1.
    ScopedEnv off("FACTORY", std::nullopt);
    Config("<src name='plain.xml'/>");
    Write("plain.xml", script);
    // True here means that the script was loaded, not that anything was sent; the engine log shows
    // the difference. Without a src element, or with one whose file is missing, the result is
    // false.
    EXPECT_TRUE(RunScriptFile());
    EXPECT_FALSE(Has(program.EngineLog(), "memory"));
    Config("");
    EXPECT_FALSE(RunScriptFile());
    Config("<src name='missing.xml'/>");
    EXPECT_FALSE(RunScriptFile());
}

// The form can be answered in two ways: fields named after properties change single values, while
// xmlContent replaces the whole document.
TEST_F(FactoryScript, TheDemoPageEditsDemoXml) {
    const std::string demo =
        "<demo caption=\"Demo &amp; co\"><property name=\"owner\" caption=\"Owner\">Bench</property>"
        "<property name=\"place\" caption=\"It's\">Lab</property></demo>";
    Write("demo.xml", demo);
    CapturedPage().clear();
    XmlDemo(nullptr, CapturingWriter, 0);
    std::string page = CapturedPage();
    EXPECT_TRUE(Has(page, "    <tr><td class='head'>Demo &amp; co</td></tr>\n")) << page;
    // The apostrophe of the caption is escaped in the page, as the attributes there stand between
    // single quotes.
    EXPECT_TRUE(
        Has(page, "    <tr><td>It&#39;s:</td><td><input name='place' type=text value='Lab' size=50></td></tr>\n"));
    EXPECT_TRUE(Has(page, "<textarea name='xmlContent' cols=100 rows=10>\n&lt;demo"));

    // Decoding gives "Lab <3>", which has to survive being written as XML and read back. No
    // property is called saveButton, so that field has no effect, and the owner keeps its value.
    XmlDemoPost("place=Lab+%3C3%3E&saveButton=Save+Changes");
    XmlObject saved;
    ASSERT_TRUE(saved.LoadFromFile(program.path + "/demo.xml"));
    EXPECT_EQ(saved.FindFirstMatch("property", "@name='place'")->GetContent(), "Lab <3>");
    EXPECT_EQ(saved.FindFirstMatch("property", "@name='owner'")->GetContent(), "Bench");

    std::string before = ReadFile(program.path + "/demo.xml");
    // The text decodes to an element that is never closed. It does not parse, so the file must
    // stay the same byte for byte.
    XmlDemoPost("xmlContent=%3Cdemo%3E%3Cbroken");
    EXPECT_EQ(ReadFile(program.path + "/demo.xml"), before);
    XmlDemoPost("xmlContent=%3Cdemo+caption%3D%27new%27%2F%3E");
    EXPECT_EQ(XmlObject(ReadFile(program.path + "/demo.xml")).GetAttributeValue("caption"), "new");

    // Without the file the page is empty; there is no error text to expect.
    std::filesystem::remove(program.path + "/demo.xml");
    CapturedPage().clear();
    XmlDemo(nullptr, CapturingWriter, 0);
    EXPECT_EQ(CapturedPage(), "");
}

// A field names its property in any letter case, as the filters of the XML
// library match names; the first property of that name takes the value and
// a field of no property changes nothing.
TEST_F(FactoryScript, TheDemoFormMatchesPropertyNamesInAnyLetterCase) {
    // The second and third properties differ only in the case of their names, so their contents
    // show which of the two a field reached.
    const std::string demo =
        "<demo caption='Demo'><property name='owner' caption='Owner'>Bench</property>"
        "<property name='Place' caption='Place'>Lab</property>"
        "<property name='place' caption='Second'>Hall</property></demo>";
    struct Case {
        const char* form;
        const char* owner;
        const char* firstPlace;
        const char* secondPlace;
    } cases[] = {
        {"OWNER=Upper", "Upper", "Lab", "Hall"},
        {"Owner=Mixed&saveButton=Save+Changes", "Mixed", "Lab", "Hall"},
        {"place=Shelf", "Bench", "Shelf", "Hall"},
        {"PLACE=Rack&owner=Desk", "Desk", "Rack", "Hall"},
        {"owners=None&plac=None", "Bench", "Lab", "Hall"},
    };
    // The file is written anew for each case, so no value carries over from the one before. The
    // last case has one name too long and one too short: names must match whole, not by their
    // beginning.
    for (const Case& c : cases) {
        Write("demo.xml", demo);
        XmlDemoPost(c.form);
        XmlObject saved(ReadFile(program.path + "/demo.xml"));
        std::vector<XmlObject*> properties = saved.FindObjects("property");
        // Asserted because the lines below index three properties, in document order.
        ASSERT_EQ(properties.size(), 3u) << c.form;
        EXPECT_EQ(properties[0]->GetContent(), c.owner) << c.form;
        EXPECT_EQ(properties[1]->GetContent(), c.firstPlace) << c.form;
        EXPECT_EQ(properties[2]->GetContent(), c.secondPlace) << c.form;
    }
}

}  // namespace
