// What only the administrator may do, asked of the web daemon as a user
// runs it ("sentrid -w" with the build's engine and process component, in
// the private namespaces of DaemonProgramFixture.h): the logins "user" and
// "operator" from another address start no program, probe no file, change
// neither the engine's configuration nor its debug output and stop nothing,
// whichever page or engine command they try; the administrator's login and
// the local administrator still do all of it. Nor do they keep a job or a
// test's values for later that names a test only the administrator runs:
// the later run would have the rights of whoever starts it. Nor do they
// schedule a survey capture. A test value outside its published bounds is
// its test's to read, for everyone. Nor does a lower login's slow request
// body hold the administrator's pages.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include "testsupport/FakeCrontab.h"
#include "testsupport/RunProgram.h"
#include "testsupport/webserver/RawConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace daemonadministrator {

using namespace daemontest;
namespace fs = std::filesystem;

// Another address than the local host's: no local administrator access.
const std::string remote = "127.0.0.2";
const std::string ownPage = "Origin: " + serverUrl;
// The words every refusal of what only the administrator may do starts
// with; each then names what it refused.
const std::string refusal = "Only the administrator ";
const std::string configurationRefused = "Only the administrator can change the engine configuration or debug output.";
const std::string commandRefused = "Only the administrator can send commands to the engine.";
const std::string programRefused = "Only the administrator can start programs on the server.";
const std::string testRefused = "Only the administrator may run this test";
const std::string captureRefused = "Only the administrator can schedule captures.";

struct Account {
    const char* name;
    const char* password;
};
const Account lowerAccounts[] = {{"user", "plain"}, {"operator", "secret"}};

class DaemonAdministrator : public DaemonProgram {
protected:
    std::string marker = scratch.File("marker");

    // The configuration check's program, a stand-in that leaves a mark once
    // it ran: the mark's path.
    std::string AuditProgramMark() {
        std::string audited = scratch.File("audited");
        std::ofstream(program + "/setupaudit") << "#!/bin/sh\ntouch '" << audited << "'\n";
        fs::permissions(program + "/setupaudit", fs::perms::owner_all);
        return audited;
    }

    void StartDaemon() {
        for (const char* name :
             {"libjvri.so", "libjvrcommon.so", "libchecksys.so", "checksys.en.xml", "checksys.err.xml"})
            fs::create_symlink(binDirectory + "/" + name, program + "/" + name);
        Launch();
    }

    // The daemon with the accounts, its own pages served to the local
    // administrator, waited for until the hardware has been identified.
    void Launch() {
        ServeOwnPagesToLocalAdministrator();
        WriteAccounts();
        extra["ASAN_OPTIONS"] = std::string("detect_leaks=0:verify_asan_link_order=0");
        ChildResult start = Run({"-w"});
        ASSERT_EQ(start.exitCode, 0) << start.err;
        ASSERT_GT(Daemon(), 0);
        // The pages once the hardware has been identified.
        ASSERT_TRUE(Within(120, [&] {
            std::string page = Request("", "/diagnostics/survey.htm", {}, "127.0.0.1");
            return Status(page) == "200" && page.find("idStatus") == std::string::npos;
        }));
    }

    // The logins of lowerAccounts and the administrator's ("boss").
    void WriteAccounts() {
        std::ofstream(base + "/TZKWEXD.ACL", std::ios::binary)
            << std::string("Tresko-WBEM-AclFile, 1.1", 25)
            << AclRecord("anonymous", "", "737EEEFA7617ED94EDD74E659B83035F")
            << AclRecord("administrator", "23BD05EFE7E998F428817D9291547262", "4533EB69460EBA341DD421ABB6048E62")
            << AclRecord("operator", "F51EDFB66C42A1091FB4655A45F118D0", "E40FD06E3BC7D012D144000C76C3525A")
            << AclRecord("user", "3F2E98D44FC3823318C64C6287F58FDE", "CDF06C3822C4B6CABD75A5A189649CDD");
    }

    // The answer with its head to a request of the diagnostics' own page,
    // in the session of the cookie, from the address given.
    static std::string Request(const std::string& cookie, const std::string& path,
                               const std::vector<std::string>& options = {}, const std::string& from = remote) {
        std::vector<std::string> arguments = {"-sk", "--max-time", "60", "-D", "-", "--interface", from, "-H", ownPage};
        if (!cookie.empty())
            arguments.insert(arguments.end(), {"-H", "Cookie: " + cookie});
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(serverUrl + path);
        return RunProgram("/usr/bin/curl", arguments).text;
    }
    // The answers with their heads to requests of each path in turn, sent
    // as they are spelled (no "." segment resolved) by one client from
    // another address.
    static std::vector<std::string> Requests(const std::string& cookie, const std::vector<std::string>& paths,
                                             const std::vector<std::string>& options = {}) {
        const std::string end = "\n--end of reply--\n";
        std::vector<std::string> arguments = {"--path-as-is", "-w", end};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (size_t n = 0; n + 1 < paths.size(); ++n)
            arguments.push_back(serverUrl + paths[n]);
        std::string text = paths.empty() ? std::string() : Request(cookie, paths.back(), arguments);
        std::vector<std::string> replies;
        for (std::string::size_type at = 0, next; (next = text.find(end, at)) != std::string::npos;
             at = next + end.size())
            replies.push_back(text.substr(at, next - at));
        return replies;
    }
    static std::string Post(const std::string& cookie, const std::string& page, const std::string& form,
                            const std::string& from = remote) {
        return Request(cookie, "/diagnostics/" + page, {"--data-raw", form}, from);
    }
    static std::string Status(const std::string& reply) {
        std::smatch match;
        return std::regex_search(reply, match, std::regex("^HTTP/1\\.[01] ([0-9]{3}) ")) ? std::string(match[1])
                                                                                         : std::string();
    }
    // The session cookie of a login from another address.
    static std::string Login(const Account& account) {
        std::string reply =
            Request("", "/Proxy/SSLLogin",
                    {"--data-raw", std::string("user=") + account.name + "&password=" + account.password});
        std::smatch match;
        return std::regex_search(reply, match, std::regex("Set-Cookie: (Tresko-WEXD=[0-9A-F]+)"))
                   ? std::string(match[1])
                   : std::string();
    }
    // The custom test of the process device with the one test ticked and its
    // parameters as given; the reply to the run.
    static std::string CustomRun(const std::string& cookie, const std::string& test, const std::string& parameters,
                                 const std::string& from = remote) {
        Post(cookie, "tdefinitionparam.htm", "device=processDevice&test=" + test + "&retries=1&" + parameters, from);
        return Post(cookie, "testdefinition.htm", "processDevice-" + test + "=on", from);
    }
    // The engine command that runs the process device's test.
    static std::string RawJob(const std::string& test, const std::string& attributes) {
        return "xmlCommand=" + FormText("<diagRun><runTest component='libchecksys.so' device='process0' test='" + test +
                                        "' retries='1' " + attributes + "/></diagRun>");
    }
    // The text as a form value: every byte but letters and digits encoded.
    static std::string FormText(const std::string& text) {
        std::string encoded;
        for (unsigned char c : text) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
        }
        return encoded;
    }
    // The spawn test's command line, as a form field and as an attribute.
    std::string SpawnPath() const { return "path=" + FormText("/usr/bin/touch " + marker); }
    std::string SpawnAttribute() const { return "path='/usr/bin/touch " + marker + "'"; }
    // Whether the job the engine took has ended: the job's own state (the
    // status element's, not a test's) is no longer running. The engine
    // shows that end and lets the job slot go at once, so the next job may
    // be sent then. The page shows the reply escaped.
    bool JobEnded(const std::string& cookie, const std::string& from) {
        std::string reply = Post(cookie, "passthru.htm", "xmlCommand=%3CdiagJobStatus%2F%3E", from);
        for (const char* quote : {"&quot;", "&#39;", "&apos;"})
            reply = std::regex_replace(reply, std::regex(quote), "\"");
        reply = std::regex_replace(reply, std::regex("&lt;"), "<");
        std::smatch status;
        if (!std::regex_search(reply, status, std::regex("<diagOutput [^>]*")))
            return false;  // no status in the answer: nothing is known yet
        return !std::regex_search(status.str(), std::regex("\\scurrentState=[\"']running[\"']"));
    }
};

TEST_F(DaemonAdministrator, OnlyTheAdministratorStartsProgramsNamesFilesReconfiguresAndStops) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    pid_t daemon = Daemon();
    const std::string configuration = Read(program + "/diagconfig.xml");

    for (const Account& account : lowerAccounts) {
        SCOPED_TRACE(account.name);
        std::string cookie = Login(account);
        ASSERT_FALSE(cookie.empty());
        // The diagnostics pages themselves still serve this login.
        std::string survey = Request(cookie, "/diagnostics/survey.htm");
        EXPECT_EQ(Status(survey), "200") << survey;
        EXPECT_EQ(survey.find(refusal), std::string::npos);

        // The custom test with the spawn and the file tests: the engine
        // refuses the job, so nothing of it starts.
        std::string spawn = CustomRun(cookie, "SpawnTest", SpawnPath());
        EXPECT_NE(spawn.find("Only the administrator may run this test"), std::string::npos) << spawn;
        std::string probe = CustomRun(cookie, "FileExistsTest", "path=/etc/passwd&condition=Fail");
        EXPECT_NE(probe.find("Only the administrator may run this test"), std::string::npos) << probe;

        // Any engine command of the request's own, the engine configuration,
        // debug output and the stop: refused before anything acts.
        struct Ask {
            const char* what;
            std::string page, form;  // a GET without a form
            std::string refused;     // the refusal's text, which names its cause
        } asks[] = {
            {"a raw job with the spawn test", "passthru.htm", RawJob("SpawnTest", SpawnAttribute()), commandRefused},
            {"a raw job in another page's form", "survey.htm", RawJob("SpawnTest", SpawnAttribute()), commandRefused},
            {"a raw job with the file test", "quicktest.htm", RawJob("FileExistsTest", "path='/etc/passwd'"),
             commandRefused},
            {"a raw status command", "passthru.htm", "xmlCommand=%3CdiagJobStatus%2F%3E", commandRefused},
            {"the engine command page", "passthru.htm", "", commandRefused},
            {"the engine configuration", "diagconfig.htm",
             "threads=1&foundScripts=none&configXML=%3ClogDirectory+name%3D'%2Ftmp%2Fx-'%2F%3E", configurationRefused},
            {"the engine configuration page", "diagconfig.htm", "", configurationRefused},
            {"debug output", "debugenable.htm", "debugEnableCheckbox=on", configurationRefused},
            {"the stop", "exit.htm?killDiags=1", "", "Only the administrator can stop the server."},
        };
        for (const Ask& ask : asks) {
            std::string reply = ask.form.empty() ? Request(cookie, "/diagnostics/" + ask.page)
                                                 : Post(cookie, ask.page, ask.form);
            EXPECT_EQ(Status(reply), "403") << ask.what << "\n" << reply;
            EXPECT_NE(reply.find(ask.refused), std::string::npos) << ask.what << "\n" << reply;
        }
        EXPECT_EQ(Read(program + "/diagconfig.xml"), configuration);
        EXPECT_EQ(kill(daemon, 0), 0);
    }
    // Nothing the lower logins asked reached the engine's log or turned
    // debug output on.
    EXPECT_FALSE(fs::exists(marker));
    std::string debug = Request("", "/diagnostics/debugenable.htm", {}, "127.0.0.1");
    EXPECT_EQ(Status(debug), "200") << debug;
    EXPECT_EQ(debug.find("checked=true"), std::string::npos) << debug;

    // The administrator's login from the other address runs the spawn test
    // of the custom test page: the marker shows that the refusals above
    // stood between the same request and a program that starts.
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    std::string run = CustomRun(administrator, "SpawnTest", SpawnPath());
    EXPECT_EQ(run.find("Only the administrator may run this test"), std::string::npos) << run;
    EXPECT_TRUE(Within(60, [&] { return fs::exists(marker); }));
    ASSERT_TRUE(Within(60, [&] { return JobEnded(administrator, remote); }));
    // A raw job of the local administrator runs the spawn test.
    fs::remove(marker);
    std::string raw = Post("", "passthru.htm", RawJob("SpawnTest", SpawnAttribute()), "127.0.0.1");
    EXPECT_EQ(Status(raw), "200") << raw;
    EXPECT_TRUE(Within(60, [&] { return fs::exists(marker); })) << raw;
    ASSERT_TRUE(Within(60, [&] { return JobEnded("", "127.0.0.1"); }));
    // Debug output and the engine configuration page answer the administrator.
    EXPECT_EQ(Status(Post(administrator, "debugenable.htm", "debugEnableCheckbox=off")), "200");
    EXPECT_EQ(Status(Request(administrator, "/diagnostics/diagconfig.htm")), "200");
    // And the administrator stops the server.
    Request(administrator, "/diagnostics/exit.htm?killDiags=1");
    WaitForEnd(daemon);
    EXPECT_NE(kill(daemon, 0), 0);
}

// The custom test's tree and the test definition's class tree, as each
// login gets them from another address (at a factory station, where the
// custom test offers the process device's tests that are no field tests):
// the lower logins are offered none of the tests only the administrator
// runs (the spawn and the file tests of the process device), the
// administrator all of them (the spawn test among them), and each device's box is followed by the boxes
// of the tests it ticks. A lower login's post of such a test all the same
// is refused with the engine's text before anything is sent.
TEST_F(DaemonAdministrator, EachLoginsTestTreesOfferTheTestsItRuns) {
    RUN_INSIDE_NAMESPACES();
    extra["FACTORY"] = "1";
    StartDaemon();
    // The tree's boxes, in order, checked against the device boxes' counts.
    auto treeBoxes = [](const std::string& page) {
        std::vector<std::string> inputs;
        std::regex input("<input ([^>]*)>");
        for (std::sregex_iterator at(page.begin(), page.end(), input), end; at != end; ++at)
            inputs.push_back((*at)[1]);
        std::vector<std::string> boxes;
        std::regex named("name='([^']*)'"), device("checkDeviceTests\\(this,([0-9]+),");
        for (std::size_t n = 0; n < inputs.size(); ++n) {
            std::smatch name, count;
            if (inputs[n].find("type=checkbox") != 0 || !std::regex_search(inputs[n], name, named))
                continue;
            boxes.push_back(name[1]);
            if (!std::regex_search(inputs[n], count, device))
                continue;
            std::size_t tests = std::stoul(count[1]);
            for (std::size_t t = 1; t <= tests; ++t) {
                std::smatch test;
                bool own = n + t < inputs.size() && std::regex_search(inputs[n + t], test, named) &&
                           test[1].str().rfind(name[1].str() + "-", 0) == 0;
                EXPECT_TRUE(own) << name[1] << " ticks input " << t
                                 << " after it: " << (n + t < inputs.size() ? inputs[n + t] : "none");
            }
        }
        return boxes;
    };
    auto offers = [](const std::vector<std::string>& boxes, const std::string& box) {
        return std::find(boxes.begin(), boxes.end(), box) != boxes.end();
    };

    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    const struct {
        const char* page;
        std::string device;  // what the boxes' names start with
    } trees[] = {{"customtest.htm", "process0"}, {"testdefinition.htm", "processDevice"}};
    for (const auto& tree : trees) {
        SCOPED_TRACE(tree.page);
        std::string page = Request(administrator, std::string("/diagnostics/") + tree.page);
        ASSERT_EQ(Status(page), "200") << page;
        std::vector<std::string> all = treeBoxes(page);
        std::vector<std::string> others;
        for (const std::string& box : all)
            if (box != tree.device + "-SpawnTest" && box != tree.device + "-FileExistsTest")
                others.push_back(box);
        // A process test the lower logins are offered.
        auto offered = std::find_if(others.begin(), others.end(),
                                    [&](const std::string& box) { return box.rfind(tree.device + "-", 0) == 0; });
        ASSERT_NE(offered, others.end()) << page;

        for (const Account& account : lowerAccounts) {
            SCOPED_TRACE(account.name);
            std::string cookie = Login(account);
            ASSERT_FALSE(cookie.empty());
            std::string lower = Request(cookie, std::string("/diagnostics/") + tree.page);
            ASSERT_EQ(Status(lower), "200") << lower;
            EXPECT_EQ(treeBoxes(lower), others) << lower;
            std::string reply =
                Post(cookie, tree.page, *offered + "=on&" + tree.device + "-SpawnTest=on&runMode=loops&testLoops=1");
            EXPECT_EQ(Status(reply), "403") << reply;
            EXPECT_NE(reply.find(testRefused), std::string::npos) << reply;
        }
        EXPECT_TRUE(offers(all, tree.device + "-SpawnTest")) << page;
    }
    EXPECT_FALSE(fs::exists(marker));
}

// A value beyond the published bounds of its parameter, or in a form of its
// own, is the test's to read: the CMOS write test takes the number in the
// base the text chooses, as far as it reads, and writes its low bits,
// whoever posts it and whichever page or command carries it.
TEST_F(DaemonAdministrator, AValueBeyondItsPublishedBoundsRunsAsItsTestReadsIt) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    std::string cookie = Login(lowerAccounts[0]);
    ASSERT_FALSE(cookie.empty());
    std::string image = scratch.File("state") + "/cmos.bin";
    auto byteAt = [&](int index) {
        std::ifstream in(image, std::ios::binary);
        in.seekg(index);
        return in.get();
    };
    struct Case {
        const char* parameters;
        int index;
        int written;
    } cases[] = {
        {"cmosWriteTestAddress=010&cmosWriteTestValue=17", 8, 17},
        {"cmosWriteTestAddress=129&cmosWriteTestValue=256", 129, 0},
        {"cmosWriteTestAddress=129&cmosWriteTestValue=-1", 129, 0xFF},
        {"cmosWriteTestAddress=0x82&cmosWriteTestValue=4097", 130, 1},
        {"cmosWriteTestAddress=10h&cmosWriteTestValue=5", 10, 5},
        {"cmosWriteTestAddress=%2B12&cmosWriteTestValue=7", 12, 7},
        {"cmosWriteTestAddress=%2013&cmosWriteTestValue=9", 13, 9},
    };
    for (const Case& c : cases) {
        std::string reply = CustomRun(cookie, "CmosWriteTest", c.parameters);
        EXPECT_EQ(reply.find("Refused"), std::string::npos) << c.parameters << "\n" << reply;
        ASSERT_TRUE(Within(60, [&] { return JobEnded("", "127.0.0.1"); })) << c.parameters;
        EXPECT_EQ(byteAt(c.index), c.written) << c.parameters;
    }
    // The administrator's own engine command, with eight tries.
    std::string raw = Post("", "passthru.htm",
                           RawJob("CmosWriteTest", "retries='7' cmosWriteTestAddress='-0x10' cmosWriteTestValue='0'"),
                           "127.0.0.1");
    EXPECT_EQ(raw.find("Refused"), std::string::npos) << raw;
    ASSERT_TRUE(Within(60, [&] { return JobEnded("", "127.0.0.1"); }));
}

// The other ways a lower login might reach what only the administrator
// does: an administrator's page under a doubled slash (the server serves
// the same file), the configuration check (it starts its program), a value
// of a test only the administrator runs stored for the test's later runs
// or saved in a project that the administrator loads, the report ticket
// written on the server's diskette, and a scheduled survey capture (its run
// identifies the hardware anew with the command line's administrator
// rights and saves a survey). Each is refused and nothing starts or is
// written; the administrator still does each, so each could have acted.
// The tests stay the lower logins' to schedule.
TEST_F(DaemonAdministrator, NoOtherWayGivesALowerLoginTheAdministratorsActs) {
    RUN_INSIDE_NAMESPACES();
    // The configuration check's program and the diskette's mount stand-ins.
    const std::string audited = AuditProgramMark();
    // The crontab program's stand-in, for the scheduled capture.
    const std::string table = scratch.File("crontab");
    WriteFakeCrontab(scratch.File("cron"), table, scratch.File("crontab.log"));
    const char* path = std::getenv("PATH");
    extra["PATH"] = scratch.File("cron") + ":" + binDirectory + "/tools:" + (path ? path : "/usr/bin:/bin");
    std::string ticket = root + "/mnt/floppy/DiagTicket.html";
    fs::create_directories(root + "/mnt/floppy");
    StartDaemon();
    pid_t daemon = Daemon();
    std::string spawn = "<runTest component='libchecksys.so' device='process0' test='SpawnTest' retries='1' ";
    const std::string project = "runTest0=" + FormText(spawn + SpawnAttribute() + "/>");

    for (const Account& account : lowerAccounts) {
        SCOPED_TRACE(account.name);
        std::string cookie = Login(account);
        ASSERT_FALSE(cookie.empty());
        struct Ask {
            const char* what;
            std::string path, form;  // a GET without a form
            std::string refused;     // the refusal's text, which names its cause
        } asks[] = {
            {"the engine configuration, doubled slash", "//diagconfig.htm", "", configurationRefused},
            {"the engine configuration, three slashes", "///diagconfig.htm", "threads=1", configurationRefused},
            {"debug output, doubled slash", "/.//debugenable.htm", "debugEnableCheckbox=on", configurationRefused},
            {"the engine command page, doubled slash", "//passthru.htm", "", commandRefused},
            {"the configuration frame, doubled slash", "//configframe.htm", "", configurationRefused},
            {"the configuration check", "/setupaudit.htm", "", programRefused},
            {"the configuration check, doubled slash", "//setupaudit.htm", "", programRefused},
            // Each with a test mode, which the refused post leaves as it was.
            {"a stored spawn command line", "/tdefinitionparam.htm",
             "testMode=interactive&device=processDevice&test=SpawnTest&" + SpawnPath(), testRefused},
            {"a stored file to probe", "/parameters.htm",
             "device=process0&test=FileExistsTest&path=%2Fetc%2Fpasswd&testMode=interactive", testRefused},
            {"a project with the spawn test", "/scripterheader.htm",
             "testMode=interactive&fileName=lower.src.xml&loops=1&time=&numTests=1&" + project, testRefused},
            {"a custom test of the spawn test", "/customtest.htm",
             "testMode=interactive&process0-SpawnTest=on&runMode=loops&testLoops=1", testRefused},
            {"a definition's run of the spawn test", "/testdefinition.htm",
             "testMode=interactive&processDevice-SpawnTest=on", testRefused},
            {"a scheduled capture (it identifies anew as the administrator)", "/schedule.htm",
             "scheduleMode=Weekly&Monday=on&hour=06&minute=15", captureRefused},
            {"a scheduled capture, named", "/schedule.htm",
             "task=capture&scheduleMode=Monthly&May=on&day4=on&hour=06&minute=15&testMode=interactive",
             captureRefused},
        };
        // Nor are they offered a capture: the survey page has no button for
        // it, and its schedule window no OK, only the refusal's text.
        std::string survey;
        EXPECT_TRUE(Within(120, [&] {
            survey = Request(cookie, "/diagnostics/survey.htm");
            return survey.find("Manage System Configurations") != std::string::npos;
        })) << survey;
        EXPECT_EQ(survey.find("Schedule Captures"), std::string::npos) << survey;
        std::string window = Request(cookie, "/diagnostics/schedule.htm");
        EXPECT_EQ(Status(window), "200") << window;
        EXPECT_NE(window.find(captureRefused), std::string::npos) << window;
        EXPECT_EQ(window.find("scheduleForm"), std::string::npos) << window;
        for (const Ask& ask : asks) {
            std::string page = "/diagnostics" + ask.path;
            std::string reply = ask.form.empty() ? Request(cookie, page)
                                                 : Request(cookie, page, {"--data-raw", ask.form});
            EXPECT_EQ(Status(reply), "403") << ask.what << "\n" << reply;
            EXPECT_NE(reply.find(ask.refused), std::string::npos) << ask.what << "\n" << reply;
        }
        std::string menu = Request(cookie, "/diagnostics/testmenu.htm");
        EXPECT_NE(menu.find("value='unattended' onClick=document.menuForm.submit(); checked>"), std::string::npos)
            << menu;
        std::string saved = Post(cookie, "reportticket.htm", "customerName=lower&email=x&Time=now");
        EXPECT_EQ(Status(saved), "403") << saved;
        EXPECT_FALSE(fs::exists(program + "/lower.src.xml"));
    }
    EXPECT_FALSE(fs::exists(audited));
    EXPECT_FALSE(fs::exists(ticket));
    EXPECT_FALSE(fs::exists(table)) << Read(table);
    // The tests are still theirs to schedule.
    std::string quick =
        Post(Login(lowerAccounts[0]), "schedule.htm", "task=quicktest&scheduleMode=Weekly&Monday=on&hour=05&minute=07");
    EXPECT_EQ(Status(quick), "200") << quick;
    EXPECT_EQ(Read(table).rfind("7 5 * * 1 (cd ", 0), 0u) << Read(table);
    std::string debug = Request("", "/diagnostics/debugenable.htm", {}, "127.0.0.1");
    EXPECT_EQ(debug.find("checked=true"), std::string::npos) << debug;

    // The administrator runs the spawn test with what is stored: no lower
    // login's command line.
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    std::string run = Post(administrator, "testdefinition.htm", "processDevice-SpawnTest=on");
    EXPECT_EQ(Status(run), "200") << run;
    ASSERT_TRUE(Within(60, [&] { return JobEnded(administrator, remote); }));
    EXPECT_FALSE(fs::exists(marker));
    // The administrator saves a project with the spawn test.
    std::string saved =
        Post(administrator, "scripterheader.htm", "fileName=own.src.xml&loops=1&time=&numTests=1&" + project);
    EXPECT_EQ(Status(saved), "200") << saved;
    EXPECT_NE(Read(program + "/own.src.xml").find(marker), std::string::npos);
    // The doubled slash serves the administrator the page; the check runs
    // for the administrator, the ticket is written for the local one.
    EXPECT_EQ(Status(Request(administrator, "/diagnostics//diagconfig.htm")), "200");
    EXPECT_EQ(Status(Request(administrator, "/diagnostics/setupaudit.htm")), "200");
    EXPECT_TRUE(fs::exists(audited));
    EXPECT_NE(Request(administrator, "/diagnostics/survey.htm").find("Schedule Captures"), std::string::npos);
    EXPECT_NE(Request(administrator, "/diagnostics/schedule.htm").find("scheduleForm"), std::string::npos);
    std::string capture = Post(administrator, "schedule.htm", "scheduleMode=Weekly&Monday=on&hour=06&minute=15");
    EXPECT_EQ(Status(capture), "200") << capture;
    EXPECT_NE(Read(table).find("\n15 6 * * 1 (cd "), std::string::npos) << Read(table);
    EXPECT_EQ(Status(Post("", "reportticket.htm", "customerName=local&email=x&Time=now", "127.0.0.1")), "200");
    EXPECT_NE(Read(ticket).find("local"), std::string::npos);
    EXPECT_EQ(kill(daemon, 0), 0);
}

// Every spelling of an administrator's page that the server takes as its
// path: letter case, the template's own ".frm" name, "." segments and runs
// of slashes anywhere in the path. For "user" and "operator" from another
// address, by GET and by POST, each is refused with its sentence and
// nothing of the page acts or shows: the configuration check's program
// does not start, debug output stays off, the engine configuration stays
// and the administrator's last engine command and its reply are not shown.
// Spellings the server does not take for a path of its own (encoded dots
// and slashes, a trailing dot, a backslash) open no page either. The
// administrator opens each page under the refused spellings, so each
// could have been served.
TEST_F(DaemonAdministrator, EverySpellingOfAnAdministratorsPageIsRefusedToALowerLogin) {
    RUN_INSIDE_NAMESPACES();
    const std::string audited = AuditProgramMark();
    StartDaemon();
    pid_t daemon = Daemon();
    const std::string configuration = Read(program + "/diagconfig.xml");
    // The administrator's engine command, which the command page shows
    // with its reply.
    const std::string shown = "jobStatus";
    std::string command = Post("", "passthru.htm", "xmlCommand=%3CdiagJobStatus%2F%3E", "127.0.0.1");
    ASSERT_NE(command.find(shown), std::string::npos) << command;

    const char* const pages[] = {"setupaudit", "passthru", "diagconfig", "debugenable", "configframe"};
    // The path of a spelling of the page: "@" stands for its name, "^" for
    // its name in capitals.
    auto spelled = [](std::string pattern, std::string page) {
        std::string::size_type at = pattern.find_first_of("@^");
        if (pattern[at] == '^')
            for (char& c : page)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return pattern.replace(at, 1, page);
    };
    // What a spelling gets: the page (the administrator opens it, everyone
    // else is refused it), the refusal alone (no file of that name, which
    // the administrator is told), or no page of the diagnostics at all.
    enum Outcome { Page, RefusalOnly, NoPage };
    struct Spelling {
        const char* pattern;
        Outcome outcome;
    } spellings[] = {
        {"/diagnostics/@.htm", Page},           {"/diagnostics/@.HTM", Page},        {"/diagnostics/@.hTm", Page},
        {"/diagnostics/^.HTM", RefusalOnly},    {"/diagnostics/^.htm", RefusalOnly}, {"/diagnostics/@.frm", Page},
        {"/diagnostics/@.FRM", RefusalOnly},    {"/diagnostics/./@.htm", Page},      {"/./diagnostics/@.htm", Page},
        {"//diagnostics/@.htm", Page},          {"/diagnostics/././@.htm", Page},    {"/diagnostics//@.htm", Page},
        {"/.//diagnostics/.//./@.HTM", Page},   {"/diagnostics/@.htm?x=1", Page},    {"/diagnostics/%2e/@.htm", NoPage},
        {"/diagnostics/@%2ehtm", NoPage},       {"/diagnostics%2F@.htm", NoPage},    {"/%64iagnostics/@.htm", NoPage},
        {"/diagnostics/@.htm.", NoPage},        {"/diagnostics/@.htm/", NoPage},     {"/diagnostics\\@.htm", NoPage},
        {"/diagnostics/help/../@.htm", NoPage},
    };
    // Each spelling of each page, with what it should get, in one list.
    std::vector<std::string> paths;
    std::vector<Outcome> outcomes;
    for (const char* page : pages)
        for (const Spelling& spelling : spellings) {
            paths.push_back(spelled(spelling.pattern, page));
            outcomes.push_back(spelling.outcome);
        }
    for (const Account& account : lowerAccounts) {
        std::string cookie = Login(account);
        ASSERT_FALSE(cookie.empty());
        for (bool post : {false, true}) {
            std::vector<std::string> options;
            if (post)
                options = {"--data-raw", "debugEnableCheckbox=on&threads=1"};
            std::vector<std::string> replies = Requests(cookie, paths, options);
            ASSERT_EQ(replies.size(), paths.size());
            for (size_t n = 0; n < paths.size(); ++n) {
                SCOPED_TRACE(std::string(account.name) + (post ? " POST " : " GET ") + paths[n]);
                if (outcomes[n] != NoPage) {
                    EXPECT_EQ(Status(replies[n]), "403") << replies[n];
                    EXPECT_NE(replies[n].find(refusal), std::string::npos) << replies[n];
                } else {
                    EXPECT_NE(Status(replies[n]), "200") << replies[n];
                }
                EXPECT_EQ(replies[n].find(shown), std::string::npos) << replies[n];
            }
            EXPECT_FALSE(fs::exists(audited));
        }
    }
    EXPECT_EQ(Read(program + "/diagconfig.xml"), configuration);
    std::string debug = Request("", "/diagnostics/debugenable.htm", {}, "127.0.0.1");
    EXPECT_EQ(debug.find("checked=true"), std::string::npos) << debug;

    // The administrator from the same address opens each page under the
    // refused spellings; the configuration check runs its program.
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    std::vector<std::string> replies = Requests(administrator, paths);
    ASSERT_EQ(replies.size(), paths.size());
    for (size_t n = 0; n < paths.size(); ++n) {
        if (outcomes[n] == Page) {
            EXPECT_EQ(Status(replies[n]), "200") << paths[n] << "\n" << replies[n];
        } else {
            EXPECT_NE(Status(replies[n]), "200") << paths[n] << "\n" << replies[n];
        }
    }
    EXPECT_TRUE(fs::exists(audited));
    EXPECT_EQ(kill(daemon, 0), 0);
}

// Every route to an administrator's page through the forwarding's prefix
// "/Proxy/<address>/<port>/": the prefix that names this server itself (in
// any letter case, with leading zeros, twice, among "." segments and
// doubled slashes) asks the page's own path and meets its decisions:
// "user" and "operator" from another address are refused each page with
// its sentence, the administrator opens it. A prefix that names another
// port, a host name or encoded characters reaches no page at all.
TEST_F(DaemonAdministrator, EveryRouteToAnAdministratorsPageMeetsTheDecisionsOfItsOwnPath) {
    RUN_INSIDE_NAMESPACES();
    const std::string audited = AuditProgramMark();
    StartDaemon();
    pid_t daemon = Daemon();
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const char* const pages[] = {"setupaudit", "passthru", "diagconfig", "debugenable", "configframe"};
    struct Route {
        std::string pattern;  // "@" stands for the page's name
        bool page;            // the page's own path is asked
    } routes[] = {
        {"/Proxy/127_0_0_1/2301/diagnostics/@.htm", true},
        {"/proxy/127_0_0_1/2301/diagnostics/@.htm", true},
        {"/PROXY/127_0_0_1/2301/Diagnostics/@.HTM", true},
        {"/Proxy/127_0_0_1/2301/diagnostics/@.frm", true},
        {"/Proxy/127_00_0_001/02301/diagnostics/@.htm", true},
        {"/./Proxy//127_0_0_1/2301//diagnostics/./@.htm", true},
        {"/Proxy/127_0_0_1/2301/Proxy/127_0_0_1/2301/diagnostics/@.htm", true},
        {"/Proxy/127_0_0_1/2301/diagnostics/@.htm?x=1", true},
        {"/Proxy/127_0_0_1/2381/diagnostics/@.htm", false},
        {"/Proxy/127_0_0_1/49400/diagnostics/@.htm", false},
        {"/Proxy/127_0_0_2/2301/diagnostics/@.htm", false},
        {"/Proxy/localhost/2301/diagnostics/@.htm", false},
        {"/Proxy/" + std::string(host) + "/2301/diagnostics/@.htm", false},
        {"/Proxy/127%5F0_0_1/2301/diagnostics/@.htm", false},
        {"/%50roxy/127_0_0_1/2301/diagnostics/@.htm", false},
        {"/Proxy/127_0_0_1/2301/diagnostics%2F@.htm", false},
        {"/Proxy/127_0_0_1/2301%2Fdiagnostics/@.htm", false},
    };
    std::vector<std::string> paths;
    std::vector<bool> isPage;
    for (const char* page : pages)
        for (const Route& route : routes) {
            std::string path = route.pattern;
            paths.push_back(path.replace(path.find('@'), 1, page));
            isPage.push_back(route.page);
        }
    for (const Account& account : lowerAccounts) {
        std::string cookie = Login(account);
        ASSERT_FALSE(cookie.empty());
        std::vector<std::string> replies = Requests(cookie, paths);
        ASSERT_EQ(replies.size(), paths.size());
        for (size_t n = 0; n < paths.size(); ++n) {
            SCOPED_TRACE(std::string(account.name) + " " + paths[n] + "\n" + replies[n]);
            if (isPage[n]) {
                EXPECT_EQ(Status(replies[n]), "403");
                EXPECT_NE(replies[n].find(refusal), std::string::npos);
            } else {
                EXPECT_NE(Status(replies[n]), "200");
            }
        }
        EXPECT_FALSE(fs::exists(audited));
    }
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    std::vector<std::string> replies = Requests(administrator, paths);
    ASSERT_EQ(replies.size(), paths.size());
    for (size_t n = 0; n < paths.size(); ++n)
        EXPECT_EQ(Status(replies[n]) == "200", isPage[n]) << paths[n] << "\n" << replies[n];
    EXPECT_TRUE(fs::exists(audited));
    EXPECT_EQ(kill(daemon, 0), 0);
}

// The stop is read from its field in any letter case, and so is the check
// of who may ask for it: "user" and "operator" from another address are
// refused it under every letter case of the field and spelling of the exit
// page, and the server runs on; the administrator stops it with the field
// in another letter case under another spelling of the page.
TEST_F(DaemonAdministrator, TheStopInAnyLetterCaseIsTheAdministratorsOnly) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    pid_t daemon = Daemon();
    const char* const stops[] = {"/diagnostics/exit.htm?KILLDIAGS=1", "/diagnostics/exit.htm?KillDiags=1",
                                 "/diagnostics/exit.HTM?killdiags=1", "/./diagnostics//exit.frm?kIlLdIaGs=1",
                                 "/diagnostics/exit.htm?a=0&killDiags=0&KILLDIAGS=1"};
    for (const Account& account : lowerAccounts) {
        std::string cookie = Login(account);
        ASSERT_FALSE(cookie.empty());
        for (const char* stop : stops) {
            SCOPED_TRACE(std::string(account.name) + " " + stop);
            std::string reply = Request(cookie, stop, {"--path-as-is"});
            EXPECT_EQ(Status(reply), "403") << reply;
            EXPECT_NE(reply.find(refusal), std::string::npos) << reply;
            std::string query = std::string(stop).substr(std::string(stop).find('?') + 1);
            std::string posted = Request(cookie, "/diagnostics/./exit.Htm", {"--path-as-is", "--data-raw", query});
            EXPECT_EQ(Status(posted), "403") << posted;
            EXPECT_EQ(kill(daemon, 0), 0);
        }
    }
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    Request(administrator, "/./diagnostics//exit.HTM?KILLDIAGS=1", {"--path-as-is"});
    WaitForEnd(daemon);
    EXPECT_NE(kill(daemon, 0), 0);
}

// A script, a test definition or a test's stored values run later with the
// rights of whoever starts them: a lower login keeps none that names a test
// only the administrator runs, and a script on disk that names one runs
// only for the administrator, whoever wrote it.
TEST_F(DaemonAdministrator, ALowerLoginKeepsNoAdministratorTestForLater) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    const std::string spawnLine =
        "<runTest component=\"libchecksys.so\" device=\"process0\" test=\"SpawnTest\" "
        "path=\"/usr/bin/touch " +
        marker + "\"/>";
    struct Keep {
        const char* what;
        std::string page, form;
        const char* file;  // what the program's directory would then hold; null: kept in memory
    } keeps[] = {
        {"a project of the script editor", "scripterheader.htm",
         "fileName=kept.src.xml&loops=1&numTests=1&runTest0=" + FormText(spawnLine), "kept.src.xml"},
        {"the custom test's script", "customtest.htm", "process0-SpawnTest=on&saveScript=1&runMode=loops&testLoops=1",
         "customTest.src.xml"},
        {"the test definition", "testdefinition.htm", "processDevice-SpawnTest=on&saveScript=1", "testdefinition.xml"},
        {"the test definition's values", "tdefinitionparam.htm", "device=processDevice&test=SpawnTest&" + SpawnPath(),
         nullptr},
        {"the custom test's values", "parameters.htm", "device=process0&test=SpawnTest&" + SpawnPath(), nullptr},
    };
    for (const Account& account : lowerAccounts) {
        SCOPED_TRACE(account.name);
        std::string cookie = Login(account);
        ASSERT_FALSE(cookie.empty());
        for (const Keep& keep : keeps) {
            std::string reply = Post(cookie, keep.page, keep.form);
            EXPECT_EQ(Status(reply), "403") << keep.what << "\n" << reply;
            EXPECT_NE(reply.find(refusal), std::string::npos) << keep.what << "\n" << reply;
            if (keep.file) {
                EXPECT_FALSE(fs::exists(program + "/" + keep.file)) << keep.what;
            }
        }
    }

    // The administrator runs both custom tests with the values kept so far:
    // none of the lower logins' command lines, so no marker once each job
    // has ended.
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    for (const std::string& run : {std::string("processDevice-SpawnTest=on"), std::string("process0-SpawnTest=on")}) {
        std::string page = run.rfind("processDevice", 0) == 0 ? "testdefinition.htm" : "customtest.htm";
        std::string reply = Post(administrator, page, run + "&runMode=loops&testLoops=1");
        EXPECT_EQ(Status(reply), "200") << page << "\n" << reply;
        ASSERT_TRUE(Within(60, [&] { return JobEnded(administrator, remote); }));
        EXPECT_FALSE(fs::exists(marker)) << page;
    }
    // The same keeps are the administrator's to make: the files appear, and
    // the values the administrator stores do start the program.
    for (const Keep& keep : keeps) {
        std::string reply = Post(administrator, keep.page, keep.form);
        EXPECT_EQ(Status(reply), "200") << keep.what << "\n" << reply;
        EXPECT_EQ(reply.find(refusal), std::string::npos) << keep.what << "\n" << reply;
        if (keep.file) {
            EXPECT_TRUE(fs::exists(program + "/" + keep.file)) << keep.what;
        }
    }
    Post(administrator, "testdefinition.htm", "processDevice-SpawnTest=on");
    EXPECT_TRUE(Within(60, [&] { return fs::exists(marker); }));
    ASSERT_TRUE(Within(60, [&] { return JobEnded(administrator, remote); }));

    // The script on disk with the spawn line: a lower login's load is
    // refused by the engine, the administrator's runs it.
    fs::remove(marker);
    std::string cookie = Login(lowerAccounts[0]);
    std::string load = Post(cookie, "scriptload.htm", "foundScripts=kept.src.xml");
    EXPECT_NE(load.find("Only the administrator may run this test"), std::string::npos) << load;
    ASSERT_TRUE(Within(60, [&] { return JobEnded(administrator, remote); }));
    EXPECT_FALSE(fs::exists(marker));
    std::string run = Post(administrator, "scriptload.htm", "foundScripts=kept.src.xml");
    EXPECT_EQ(run.find("Only the administrator may run this test"), std::string::npos) << run;
    EXPECT_TRUE(Within(60, [&] { return fs::exists(marker); }));
    ASSERT_TRUE(Within(60, [&] { return JobEnded(administrator, remote); }));
}

// The test pages of a machine whose devices carry tests that need someone
// at the server and a destructive one (the scripted engine identifies it
// and records the jobs it is sent).
class DaemonOfferedTests : public DaemonAdministrator {
protected:
    static std::string TestElement(const std::string& name, const std::string& caption, const std::string& flags) {
        return "<test name='" + name + "' caption='" + caption + "' description='" + caption +
               "' quick='0' complete='1' interactive='0' requiresMedia='0' requiresEquipment='0' requiresWindow='0' "
               "localOnly='0' singleThread='0' destructive='0' fieldtest='1' " +
               flags + "/>";
    }
    static std::string DeviceElement(const std::string& name, const std::string& deviceClass,
                                     const std::string& caption, const std::string& tests) {
        return "<device name='" + name + "' class='" + deviceClass + "' caption='" + caption + "' description='" +
               caption + "' component='libcheckfixture.so'>" + tests + "</device>";
    }

    void StartMachine() {
        // (A flag given twice keeps the last value.)
        std::ofstream(program + "/id.xml")
            << "<diagOutput type='idResult' percentComplete='100'><category name='system' caption='System'>"
            << DeviceElement("mem0", "memory", "System Memory", TestElement("march", "March Test", ""))
            << DeviceElement("com1", "serial", "Serial Port 1",
                             TestElement("loopbackTest", "Loopback Test", "requiresEquipment='1'"))
            << DeviceElement("lpt0", "parallel", "Parallel Port 1",
                             TestElement("loopbackTest", "Port Loopback", "localOnly='1'"))
            << DeviceElement("Stress0", "stress", "Stress", TestElement("MesiTest", "Mesi Test", "destructive='1'"))
            << "<device name='mem1' class='memory' caption='System board - DIMM 1,2 (64G to 96G of 2 x 16384 MB)' "
               "description='Memory' component='libcheckfixture.so' listWithoutTests='1'/>"
            << "</category></diagOutput>";
        UseScriptedEngine("<script idFile='id.xml'/>");
        Launch();
    }

    // The engine's log since it had `from` bytes when a job was sent in
    // that time; else empty.
    std::string JobsSince(std::size_t from) {
        std::string log = Read(program + "/scriptedengine.log");
        log = log.size() > from ? log.substr(from) : std::string();
        return log.find("<diagRun") == std::string::npos ? std::string() : log;
    }
    std::size_t LogSize() { return Read(program + "/scriptedengine.log").size(); }
    // The first group of each match of the pattern, in order.
    static std::vector<std::string> Captures(const std::string& text, const char* pattern) {
        std::vector<std::string> found;
        std::regex expression(pattern);
        for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it)
            found.push_back((*it)[1]);
        return found;
    }
    // The devices of the runTests of the jobs.
    static std::set<std::string> DevicesRun(const std::string& jobs) {
        std::vector<std::string> devices = Captures(jobs, "<runTest [^>]*device=[\"']([^\"']*)[\"']");
        return std::set<std::string>(devices.begin(), devices.end());
    }
    // The values of the complete test page's device picker.
    static std::vector<std::string> Options(const std::string& page) {
        return Captures(page, "<option value='([^']*)'");
    }
};

// The advanced mode that offers destructive tests is the administrator's
// alone: the field from any other login, on any page, changes nothing.
TEST_F(DaemonOfferedTests, OnlyTheAdministratorTurnsOnTheAdvancedMode) {
    RUN_INSIDE_NAMESPACES();
    StartMachine();
    for (const Account& account : lowerAccounts) {
        SCOPED_TRACE(account.name);
        std::string cookie = Login(account);
        ASSERT_FALSE(cookie.empty());
        for (const char* page : {"customtest.htm", "completetest.htm", "survey.htm", "testmenu.htm"})
            Post(cookie, page, "advancedMode=1&testMode=unattended");
        Request(cookie, "/diagnostics/about.htm?advancedMode=1");
    }
    std::string local = Request("", "/diagnostics/customtest.htm", {}, "127.0.0.1");
    EXPECT_EQ(Status(local), "200") << local;
    EXPECT_NE(local.find("name='mem0-march'"), std::string::npos) << local;
    EXPECT_EQ(local.find("Stress0-MesiTest"), std::string::npos) << local;
    std::string complete = Request("", "/diagnostics/completetest.htm", {}, "127.0.0.1");
    EXPECT_EQ(Options(complete), (std::vector<std::string>{"allDevices", "mem0", "com1", "lpt0"})) << complete;

    // The administrator's own field does turn it on.
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    Post(administrator, "about.htm", "advancedMode=1");
    local = Request("", "/diagnostics/customtest.htm", {}, "127.0.0.1");
    EXPECT_NE(local.find("name='Stress0-MesiTest'"), std::string::npos) << local;
}

// A post runs only the tests its page offers that client: a destructive
// test outside the advanced mode, or a test that needs someone at the
// server from a browser elsewhere, starts nothing, by any page that runs
// tests; the page says why.
TEST_F(DaemonOfferedTests, APostOfATestThePageDoesNotOfferStartsNothing) {
    RUN_INSIDE_NAMESPACES();
    StartMachine();
    std::ofstream(program + "/mesi.src.xml") << "<diagRun testLoops='1'><runTest component='libcheckfixture.so' "
                                                "device='Stress0' test='MesiTest'/></diagRun>";
    std::ofstream(program + "/lpt.src.xml")
        << "<diagRun testLoops='1'><runTest component='libcheckfixture.so' device='lpt0' test='loopbackTest'/>"
           "</diagRun>";
    std::string cookie = Login(lowerAccounts[0]);
    ASSERT_FALSE(cookie.empty());
    struct Ask {
        const char* page;
        const char* form;
        const char* said;  // on the answer
    } asks[] = {
        {"customtest.htm", "Stress0-MesiTest=on&testLoops=1", "Stress: Mesi Test"},
        {"customtest.htm", "advancedMode=1&Stress0-MesiTest=on&testLoops=1", "Stress: Mesi Test"},
        {"customtest.htm", "lpt0-loopbackTest=on&testLoops=1", "someone at the server"},
        {"customtest.htm", "mem0-march=on&com1-loopbackTest=on&testLoops=1", "Serial Port 1: Loopback Test"},
        {"testdefinition.htm", "stress-MesiTest=on", "Stress: Mesi Test"},
        {"testdefinition.htm", "parallel-loopbackTest=on", "someone at the server"},
        {"scriptload.htm", "foundScripts=mesi.src.xml", "Stress: Mesi Test"},
        {"scriptload.htm", "foundScripts=lpt.src.xml", "someone at the server"},
        {"completetest.htm", "deviceSelection=Stress0&testLoops=1", "no test of Stress"},
        {"completetest.htm", "deviceSelection=com1&testLoops=1", "no test of Serial Port 1 to a browser"},
        {"quicktest.htm", "deviceSelection=lpt0&testLoops=1", "no test of Parallel Port 1"},
    };
    for (const Ask& ask : asks) {
        std::size_t before = LogSize();
        std::string reply = Post(cookie, ask.page, ask.form);
        EXPECT_EQ(JobsSince(before), "") << ask.page << "?" << ask.form;
        EXPECT_NE(reply.find(ask.said), std::string::npos) << ask.page << "?" << ask.form << "\n" << reply;
    }
    // What the page offers runs.
    std::size_t before = LogSize();
    Post(cookie, "customtest.htm", "mem0-march=on&testLoops=1");
    EXPECT_EQ(DevicesRun(JobsSince(before)), std::set<std::string>{"mem0"});
}

// A browser on another machine: the complete test lists only the devices
// it runs tests of, the post of each listed choice runs exactly those, and
// the page names the tests it leaves out and why. The browser at the
// server is offered them.
TEST_F(DaemonOfferedTests, ARemoteCompleteTestListsOnlyWhatItRuns) {
    RUN_INSIDE_NAMESPACES();
    StartMachine();
    std::string cookie = Login(lowerAccounts[0]);
    ASSERT_FALSE(cookie.empty());
    std::string page = Request(cookie, "/diagnostics/completetest.htm");
    std::vector<std::string> listed = Options(page);
    EXPECT_EQ(listed, (std::vector<std::string>{"allDevices", "mem0"})) << page;
    EXPECT_EQ(page.find("Mesi"), std::string::npos) << "not a test for someone at the server";
    std::set<std::string> devices(listed.begin() + (listed.empty() ? 0 : 1), listed.end());
    for (const std::string& choice : listed) {
        std::size_t before = LogSize();
        Post(cookie, "completetest.htm", "deviceSelection=" + choice + "&runMode=loops&testLoops=1");
        std::set<std::string> expected = choice == "allDevices" ? devices : std::set<std::string>{choice};
        EXPECT_EQ(DevicesRun(JobsSince(before)), expected) << choice;
        std::string answer = Request(cookie, "/diagnostics/completetest.htm");
        EXPECT_EQ(answer.find("nothingToRun"), std::string::npos) << choice << "\n" << answer;
    }
    std::string local = Request("", "/diagnostics/completetest.htm", {}, "127.0.0.1");
    EXPECT_EQ(Options(local), (std::vector<std::string>{"allDevices", "mem0", "com1", "lpt0"})) << local;
    EXPECT_EQ(local.find("leftOutAtServer"), std::string::npos) << local;
}

// The list of the devices a quick or complete page runs nothing of, at the
// server and from another address: the memory that cannot be tested, and
// each device with its own reason; from elsewhere no word of the
// Interactive mode, which only the browser at the server is offered.
TEST_F(DaemonOfferedTests, TheLeftOutListNamesEachDeviceWithItsReason) {
    RUN_INSIDE_NAMESPACES();
    StartMachine();
    std::string cookie = Login(lowerAccounts[0]);
    ASSERT_FALSE(cookie.empty());
    const std::string untestable = "<li>System board - DIMM 1,2 (64G to 96G of 2 x 16384 MB): it cannot be tested</li>";
    const struct {
        const char* page;
        bool local;
        std::vector<std::string> named;
    } cases[] = {
        {"completetest.htm", true, {"<li>Stress: its tests are destructive</li>", untestable}},
        {"completetest.htm",
         false,
         {"<li>Serial Port 1: its tests need equipment at the server</li>",
          "<li>Parallel Port 1: its tests need someone at the server</li>",
          "<li>Stress: its tests are destructive</li>", untestable}},
        {"quicktest.htm", true, {untestable}},
        {"quicktest.htm", false, {untestable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.local ? " at the server" : " elsewhere"));
        std::string page = c.local ? Request("", std::string("/diagnostics/") + c.page, {}, "127.0.0.1")
                                   : Request(cookie, std::string("/diagnostics/") + c.page);
        std::string::size_type begin = page.find("<div id='leftOutDevices'>");
        ASSERT_NE(begin, std::string::npos) << page;
        std::string list = page.substr(begin, page.find("</div>", begin) - begin);
        EXPECT_EQ(Captures(list, "(<li>[^\n]*</li>)"), c.named) << list;
        if (!c.local) {
            EXPECT_EQ(page.find("Interactive mode"), std::string::npos) << page;
        }
    }
}

// True when the server has taken every byte that the connections from the
// address to its HTTPS port sent (the receive queues of its side are
// empty), and there is at least one such connection: a request head sent
// on it has been read.
bool ServerReadAllFrom(const std::string& address) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char peer[16];
    std::snprintf(peer, sizeof peer, "%02X%02X%02X%02X", d, c, b, a);
    std::istringstream table(Read("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);
    bool any = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (local.size() < 13 || local.substr(9) != "094D" || remote.compare(0, 8, peer) != 0 || state != "01")
            continue;
        any = true;
        if (queues.substr(queues.find(':') + 1) != "00000000")
            return false;
    }
    return any;
}

// A request body that a client sends slowly: its head and a first part at
// once, then a byte a second on its own thread until Finish sends the rest
// (or the client is dropped).
class SlowBody {
public:
    SlowBody(const std::string& cookie, const std::string& path, size_t length, const std::string& from = remote)
        : connection_(2381, 0, from.c_str()), rest_(length - 2) {
        connection_.StartTls();
        connection_.Send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:2381\r\nCookie: " + cookie + "\r\n" + ownPage +
                         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                         std::to_string(length) + "\r\nConnection: close\r\n\r\nx=");
        feeder_ = std::thread([this] {
            std::unique_lock<std::mutex> hold(lock_);
            while (!finished_ && rest_ > 0 &&
                   !changed_.wait_for(hold, std::chrono::seconds(1), [&] { return finished_; })) {
                connection_.Send("a");
                --rest_;
            }
        });
    }
    ~SlowBody() { Stop(); }
    // Sends what is left of the body at once; the answer to the request.
    std::string Finish() {
        Stop();
        connection_.Send(std::string(rest_, 'a'));
        rest_ = 0;
        return connection_.ReadAll(std::chrono::seconds(60));
    }

private:
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            finished_ = true;
        }
        changed_.notify_all();
        if (feeder_.joinable())
            feeder_.join();
    }

    RawConnection connection_;
    size_t rest_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::thread feeder_;
};

// The diagnostics serve one request at a time, but a request takes its turn
// only once its body is whole: while a logged-in user's body comes slowly,
// to another page or to the one asked, the local and the remote
// administrator's pages answer. Once the body is whole its request is
// served too.
TEST_F(DaemonAdministrator, ALowerLoginsSlowBodyHoldsNoAdministratorsPage) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    std::string user = Login(lowerAccounts[0]);
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(user.empty());
    ASSERT_FALSE(administrator.empty());
    struct Asker {
        const char* who;
        std::string cookie, from;
    } askers[] = {{"the local administrator", "", "127.0.0.1"}, {"the remote administrator", administrator, remote}};
    for (const char* target : {"/diagnostics/blank.htm", "/diagnostics/status.htm"}) {
        SCOPED_TRACE(target);
        SlowBody body(user, target, 200000);
        ASSERT_TRUE(Within(60, [] { return ServerReadAllFrom(remote); }));
        for (const Asker& asker : askers) {
            // Request waits at most its own minute for the answer.
            std::string page = Request(asker.cookie, "/diagnostics/status.htm", {}, asker.from);
            EXPECT_EQ(Status(page), "200") << asker.who << "\n" << page;
        }
        EXPECT_EQ(Status(body.Finish()), "200");
    }
}

}  // namespace daemonadministrator

namespace daemonadministrator {

// The saved surveys in the program's directory, by name, with their texts.
std::map<std::string, std::string> SavedSurveys(const std::string& directory) {
    std::map<std::string, std::string> surveys;
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex("survey[0-9-]+\\.xml")))
            surveys[name] = Read(entry.path().string());
    }
    return surveys;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& surveys) {
    std::vector<std::string> names;
    for (const auto& survey : surveys)
        names.push_back(survey.first);
    return names;
}

// A new identification saves a dated survey, and the saved-survey list
// deletes the oldest past ten: a survey snapshot of "user" or "operator"
// from another address starts none. It answers the finished
// identification, writes no survey and deletes none. The administrator's
// snapshot identifies the hardware again, writes its survey and so deletes
// the oldest, so the lower logins' snapshots could have done the same.
TEST_F(DaemonAdministrator, ALowerLoginsSnapshotWritesNoSurveyAndDeletesNone) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    ASSERT_TRUE(Within(60, [&] { return SavedSurveys(program).size() == 1; }));
    // Nine older surveys beside the one of the start: the list is full.
    std::string first = SavedSurveys(program).begin()->second;
    for (int n = 1; n <= 9; ++n) {
        std::string older = std::regex_replace(first, std::regex("timeStamp=\"[0-9]+\""),
                                               "timeStamp=\"100000000" + std::to_string(n) + "\"");
        std::ofstream(program + "/survey2001-09-09-01-46-4" + std::to_string(n) + ".xml") << older;
    }
    const std::map<std::string, std::string> saved = SavedSurveys(program);
    ASSERT_EQ(saved.size(), 10u);

    for (const Account& account : lowerAccounts) {
        SCOPED_TRACE(account.name);
        std::string cookie = Login(account);
        ASSERT_FALSE(cookie.empty());
        for (int n = 0; n < 3; ++n) {
            std::string snapshot = Request(cookie, "/diagnostics/surveysnapshot.xml?language=en");
            EXPECT_EQ(Status(snapshot), "200") << snapshot;
            EXPECT_NE(snapshot.find("percentComplete=\"100\""), std::string::npos) << snapshot;
        }
    }
    std::map<std::string, std::string> kept = SavedSurveys(program);
    EXPECT_EQ(Names(kept), Names(saved));
    EXPECT_TRUE(kept == saved) << "a saved survey was written again";

    // A new identification in the second of the last one, of the same
    // hardware, is that survey again: the administrator asks once the
    // clock has moved past it, so that the new survey is a file of its own.
    std::smatch stamp;
    ASSERT_TRUE(std::regex_search(first, stamp, std::regex("timeStamp=\"([0-9]+)\"")));
    std::time_t last = static_cast<std::time_t>(std::stoll(stamp[1].str()));
    ASSERT_TRUE(Within(60, [last] { return std::time(nullptr) > last; }));
    std::string administrator = Login({"administrator", "boss"});
    ASSERT_FALSE(administrator.empty());
    std::string snapshot = Request(administrator, "/diagnostics/surveysnapshot.xml?language=en");
    EXPECT_NE(snapshot.find("timeStamp=\""), std::string::npos) << snapshot;
    EXPECT_EQ(snapshot.find("timeStamp=\"" + stamp[1].str() + "\""), std::string::npos)
        << "the administrator's snapshot answers the identification of the start";
    EXPECT_EQ(Status(snapshot), "200") << snapshot;
    std::map<std::string, std::string> after = SavedSurveys(program);
    EXPECT_EQ(after.size(), 10u);
    EXPECT_EQ(after.count("survey2001-09-09-01-46-41.xml"), 0u) << "the oldest saved survey goes";
}

// How long the server took for a request, from its head sent to the end of
// the answer (what curl's timings tell; the handshake left out); negative
// when the page was not the status page.
double StatusPageSeconds() {
    std::string reply =
        RunProgram("/usr/bin/curl", {"-sk", "--max-time", "120", "--interface", "127.0.0.1", "-H", ownPage, "-w",
                                     "\n%{time_pretransfer} %{time_total}", serverUrl + "/diagnostics/status.htm"})
            .text;
    double pretransfer = 0, total = 0;
    std::string::size_type last = reply.rfind('\n');
    if (last == std::string::npos || std::sscanf(reply.c_str() + last, "%lf %lf", &pretransfer, &total) != 2 ||
        reply.find("statusForm") == std::string::npos || reply.find("idStatus") != std::string::npos)
        return -1;
    return total - pretransfer;
}

// Clients that ask for one page again and again, each on a thread of its
// own, until the scope ends.
class RequestLoops {
public:
    RequestLoops(const std::string& cookie, const std::string& path, int clients) {
        for (int n = 0; n < clients; ++n)
            loops_.emplace_back([this, cookie, path] {
                while (!stop_)
                    if (SendFrom(remote, path, cookie, "", {ownPage}).status == "200")
                        ++answered_;
            });
    }
    ~RequestLoops() {
        stop_ = true;
        for (std::thread& loop : loops_)
            loop.join();
    }
    RequestLoops(const RequestLoops&) = delete;
    RequestLoops& operator=(const RequestLoops&) = delete;
    int Answered() const { return answered_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::vector<std::thread> loops_;
};

// The median of the local administrator's status page times of five
// requests; negative when one was not the status page.
double MedianStatusPageSeconds() {
    std::vector<double> times;
    for (int n = 0; n < 5; ++n) {
        double seconds = StatusPageSeconds();
        if (seconds < 0)
            return seconds;
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Connections of "user" that ask for survey snapshots again and again hold
// no page of the local administrator: the status page answers within a
// small multiple of its own time, or within two seconds on a loaded
// machine, while as many connections of "user" loop over a page that asks
// nothing of the engine (the same load of clients).
// Each snapshot would otherwise identify the hardware again, and the engine
// answers nothing else while it gathers and saves a new identification.
TEST_F(DaemonAdministrator, ALowerLoginsSnapshotLoopsHoldNoAdministratorsPage) {
    RUN_INSIDE_NAMESPACES();
    StartDaemon();
    std::string cookie = Login(lowerAccounts[0]);
    ASSERT_FALSE(cookie.empty());
    const int clients = 8;
    double own = 0;
    {
        RequestLoops pages(cookie, "/diagnostics/blank.htm", clients);
        ASSERT_TRUE(Within(60, [&] { return pages.Answered() >= clients; }));
        own = MedianStatusPageSeconds();
        ASSERT_GE(own, 0) << "the status page itself, not the Loading page";
    }
    RequestLoops snapshots(cookie, "/diagnostics/surveysnapshot.xml?language=en", clients);
    ASSERT_TRUE(Within(60, [&] { return snapshots.Answered() > 0; }));
    double held = MedianStatusPageSeconds();
    ASSERT_GE(held, 0) << "the status page itself, not the Loading page";
    // A page held behind the snapshots waits for a whole identification
    // each time (12-16 s where it did); the page's own time is a
    // millisecond, which a loaded machine may stretch by far more than ten
    // times, never to seconds.
    const double heldMost = 2.0;
    EXPECT_LT(held, std::max(10 * own, heldMost)) << "the page's own time among as many clients: " << own << " s";
}

}  // namespace daemonadministrator
