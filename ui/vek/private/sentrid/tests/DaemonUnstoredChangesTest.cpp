// Changes through the running web daemon ("sentrid -w" with the real
// engine, in the private namespaces of DaemonProgramFixture.h) while the
// disk that keeps them is full or read-only: a password, the login switch,
// a management-log note and a saved survey's delete are refused under 503
// with the file and its cause, and nothing of them is in force; once there
// is room the same change works without a restart. Deleting a saved survey
// is the local administrator's, as saving one on the server is; a script
// saved with no test chosen says that nothing was saved.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include "testsupport/FakeCrontab.h"
#include "webserver/core/ForwardingSecret.h"
#include "webserver/http/HttpParse.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace daemontest;

using Reply = BrowserReply;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DaemonUnstoredChanges : public DaemonProgram {
protected:
    std::string state = scratch.File("state");

    // A request of a browser at `address` as the server's own page makes
    // it (posting `body` when given); its status, cookie and answer.
    static Reply Send(const std::string& address, const std::string& path, const std::string& cookie = "",
                      const std::string& body = "") {
        return SendFrom(address, path, cookie, body,
                        {"Origin: " + serverUrl, "Referer: " + serverUrl + "/diagnostics/",
                         "Sec-Fetch-Site: same-origin"});
    }
    // A login from another machine (an address other than 127.0.0.1); a
    // login beyond the server's logins a second is tried again.
    static Reply LogIn(const std::string& user, const std::string& password) {
        Reply reply;
        Within(60, [&] {
            reply = Send("127.0.0.2", "/Proxy/SSLLogin", "", "user=" + user + "&password=" + password);
            return !Has(reply.text, "Too many logins to this server");
        });
        return reply;
    }
    static Reply Local(const std::string& path, const std::string& body = "") {
        return Send("127.0.0.1", path, "", body);
    }

    // The program, base and state directories each on a small file system
    // of their own; false when none can be mounted here.
    bool OnSmallDisks(std::vector<std::unique_ptr<ScopedSmallDisk>>& disks) {
        for (const std::string& directory : {program, root, state}) {
            fs::create_directories(directory);
            fs::rename(directory, directory + "-files");
            disks.push_back(std::make_unique<ScopedSmallDisk>(directory, directory == program ? "8m" : "4m"));
            if (!disks.back()->Mounted())
                return false;
            fs::copy(directory + "-files", directory, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        return true;
    }
    // The daemon with the real engine, the server's own pages and
    // passwords for the users, once its survey page answers.
    void StartDaemon() {
        fs::create_symlink(binDirectory + "/libjvri.so", program + "/libjvri.so");
        for (const char* name : {"libchecksample.so", "checksample.en.xml", "checksample.err.xml"})
            fs::create_symlink(std::string(SAMPLE_COMPONENT_DIR) + "/" + name, program + "/" + name);
        ServeOwnPagesToLocalAdministrator();
        ChildResult start = Run({"-w"});
        ASSERT_EQ(start.exitCode, 0) << start.err;
        ASSERT_TRUE(Within(120, [] { return Has(Local("/diagnostics/survey.htm").text, "surveyForm"); }));
        for (const char* change :
             {"user=administrator&password=boss&confpassword=boss", "user=user&password=guest&confpassword=guest"})
            ASSERT_TRUE(Has(Local("/Proxy/SSLPwdChange", change).text, "Password successfully changed.")) << change;
    }
    std::string acl() const { return base + "/TZKWEXD.ACL"; }
    // The saved surveys of the program's directory.
    std::vector<std::string> SavedSurveys() const {
        std::vector<std::string> found;
        std::regex name("survey\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.xml");
        for (const auto& entry : fs::directory_iterator(program))
            if (std::regex_match(entry.path().filename().string(), name))
                found.push_back(entry.path().filename().string());
        return found;
    }
};

// Fills the disk and makes sure that no more fits on it.
void Fill(const ScopedSmallDisk& disk, const std::string& directory) {
    disk.Fill();
    std::ofstream probe(directory + "/probe");
    probe << std::string(1 << 16, 'x') << std::flush;
    EXPECT_FALSE(probe.good()) << directory << " is not full";
    fs::remove(directory + "/probe");
}

// Each change on a full disk, then on a read-only one: refused under 503,
// naming the file and the cause, and nothing of it in force or on disk.
// With room again (without a restart) the same change is made and kept.
// The server's own files are read again meanwhile and give what they hold.
TEST_F(DaemonUnstoredChanges, AChangeThatCannotBeStoredIsRefusedAndWorksOnceThereIsRoom) {
    RUN_INSIDE_NAMESPACES();
    std::vector<std::unique_ptr<ScopedSmallDisk>> disks;
    if (!OnSmallDisks(disks))
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    ASSERT_NO_FATAL_FAILURE(StartDaemon());
    const std::string acl = base + "/TZKWEXD.ACL";
    const std::string ini = base + "/homepage/tzkwexd.ini";
    std::vector<std::string> surveys = SavedSurveys();
    ASSERT_FALSE(surveys.empty()) << "no survey saved at the start";
    const std::string survey = surveys[0];
    const std::string anonymousStatus = Send("127.0.0.2", "/diagnostics/survey.htm").status;

    struct Change {
        const char* what;
        std::function<Reply()> act;
        const char* file;               // named in a refusal
        std::function<bool()> inForce;  // the change holds (in memory and on disk)
    } changes[] = {
        {"a password", [] { return Local("/Proxy/SSLPwdChange", "user=user&password=fresh&confpassword=fresh"); },
         "TZKWEXD.ACL", [] { return LogIn("user", "fresh").status == "302"; }},
        {"the login switch", [] { return Local("/tzkopts.htm?LoginRequired=no"); }, "tzkwexd.ini",
         [&] {
             return Send("127.0.0.2", "/diagnostics/survey.htm").status != anonymousStatus &&
                    Has(Read(ini), "AnonymousAccess=true");
         }},
        {"a management-log note", [] { return Local("/diagnostics/hvlentry.htm", "maintenanceNote=fan+replaced"); },
         "mgmtlog.xml", [] { return Has(Local("/diagnostics/hvllog.htm").text, "fan replaced"); }},
        {"a saved survey's delete",
         [&] { return Local("/diagnostics/survey.htm", "vm=manage&manageAction=delete&configuration0=" + survey); },
         survey.c_str(), [&] { return !fs::exists(program + "/" + survey); }},
    };
    const std::string aclBefore = Read(acl);
    const std::string iniBefore = Read(ini);

    for (const char* condition : {"No space left on device", "Read-only file system"}) {
        SCOPED_TRACE(condition);
        bool full = std::string(condition) == "No space left on device";
        for (size_t n = 0; n < disks.size(); ++n) {
            if (full)
                Fill(*disks[n], std::vector<std::string>{program, root, state}[n]);
            else
                ASSERT_TRUE(disks[n]->MakeReadOnly());
        }
        for (Change& change : changes) {
            SCOPED_TRACE(change.what);
            // A delete needs no room: a full disk takes it.
            if (full && std::string(change.what) == "a saved survey's delete")
                continue;
            Reply refused = change.act();
            EXPECT_EQ(refused.status, "503") << refused.text;
            EXPECT_TRUE(Has(refused.text, std::string(change.file) + ": " + condition)) << refused.text;
            EXPECT_FALSE(Has(refused.text, "Password successfully changed.")) << refused.text;
            EXPECT_FALSE(change.inForce());
        }
        EXPECT_EQ(Read(acl), aclBefore);
        EXPECT_EQ(Read(ini), iniBefore);
        // The server reads its files again, as when an extension registers:
        // a disk that takes no write still gives every setting, account
        // and extension (the local administrator's access among them).
        Reply registration =
            SendFrom("127.0.0.1", "/Proxy/Registration", "", "",
                     {std::string(ForwardingKeyHeader) + ": " + Read(base + "/" + ForwardingSecretFile)});
        EXPECT_EQ(registration.status, "200") << registration.text;
        EXPECT_TRUE(Has(Local("/diagnostics/survey.htm").text, "surveyForm"));
        EXPECT_TRUE(LogIn("user", "guest").status == "302");
        for (size_t n = 0; n < disks.size(); ++n) {
            if (full)
                fs::remove(std::vector<std::string>{program, root, state}[n] + "/filler");
            else
                ASSERT_TRUE(disks[n]->MakeWritable());
        }
    }

    for (Change& change : changes) {
        SCOPED_TRACE(change.what);
        Reply made = change.act();
        EXPECT_NE(made.status, "503") << made.text;
        EXPECT_TRUE(change.inForce());
    }
    EXPECT_NE(Read(acl), aclBefore);
    EXPECT_NE(LogIn("user", "guest").status, "302");
}

// A `user` deletes no saved survey: the page says that only a local
// administrator may. A script saved with no test chosen is not written,
// and the page says that nothing was saved.
TEST_F(DaemonUnstoredChanges, AUserDeletesNoSurveyAndASaveOfNoTestSaysSo) {
    RUN_INSIDE_NAMESPACES();
    ASSERT_NO_FATAL_FAILURE(StartDaemon());
    std::vector<std::string> surveys = SavedSurveys();
    ASSERT_FALSE(surveys.empty()) << "no survey saved at the start";
    Reply login = LogIn("user", "guest");
    ASSERT_EQ(login.status, "302") << login.text;
    Reply refused = Send("127.0.0.2", "/diagnostics/survey.htm", login.cookie,
                         "vm=manage&manageAction=delete&configuration0=" + surveys[0]);
    EXPECT_TRUE(Has(refused.text, "Only a local administrator")) << refused.text;
    EXPECT_TRUE(fs::exists(program + "/" + surveys[0]));

    for (const char* page : {"/diagnostics/quicktest.htm", "/diagnostics/completetest.htm"}) {
        SCOPED_TRACE(page);
        Reply nothing = Local(page, "deviceSelection=none&runMode=loops&testLoops=1&saveScript=1");
        EXPECT_TRUE(Has(nothing.text, "Nothing was saved: no test was chosen.")) << nothing.text;
        EXPECT_FALSE(Has(nothing.text, "The tests were saved")) << nothing.text;
    }
    EXPECT_FALSE(fs::exists(program + "/quickTest.src.xml"));
    EXPECT_FALSE(fs::exists(program + "/completeTest.src.xml"));
    Reply saved =
        Local("/diagnostics/quicktest.htm", "deviceSelection=allDevices&runMode=loops&testLoops=1&saveScript=1");
    EXPECT_TRUE(Has(saved.text, "The tests were saved")) << saved.text;
    EXPECT_TRUE(fs::exists(program + "/quickTest.src.xml"));
}

// The hash a user's password is stored as: the MD5 text of
// "name:password", in capitals.
std::string PasswordHash(const std::string& user, const std::string& password) {
    std::string text = user + ":" + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int n = 0; n < size; ++n) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", digest[n]);
        hex += pair;
    }
    return hex;
}

// A management server's ModifyInstance of the proxy class with the
// properties, as it posts it to "/CIMOM".
Reply ModifyInstance(const std::string& properties) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
        "<MESSAGE ID=\"61\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL NAME=\"ModifyInstance\">"
        "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"tresko\"/></LOCALNAMESPACEPATH>"
        "<IPARAMVALUE NAME=\"ModifiedInstance\"><VALUE.NAMEDINSTANCE><INSTANCE CLASSNAME=\"Tzk_Proxy\">" +
        properties + "</INSTANCE></VALUE.NAMEDINSTANCE></IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
    return SendFrom("127.0.0.1", "/CIMOM", "", body,
                    {"Content-Type: application/xml; charset=\"utf-8\"", "CIMOperation: MethodCall",
                     "CIMMethod: ModifyInstance", "CIMObject: root/tresko/proxy"});
}

std::string CimProperty(const std::string& name, const std::string& value) {
    return "<PROPERTY NAME=\"" + name + "\" TYPE=\"string\"><VALUE>" + value + "</VALUE></PROPERTY>";
}

// The other changes of state on a full disk, then on a read-only one: a
// management server's password change, an option, a schedule added and
// one removed (on the crontab stand-in, whose table is on the full disk),
// a quick test saved as a script, a custom-test project and a report
// ticket on the diskette (its files on the full disk, as are the
// management server's account file, not its request's cache file), and a
// test run from the pages, whose log cannot be written. Each is refused, naming the file (or for the
// crontab, the program) and the cause; a management server's request gets
// the error of its own protocol, the pages an error status. Nothing of it
// is in force; with room again each works, without a restart.
TEST_F(DaemonUnstoredChanges, EveryOtherChangeOfStateIsRefusedUntilThereIsRoom) {
    RUN_INSIDE_NAMESPACES();
    std::vector<std::unique_ptr<ScopedSmallDisk>> disks;
    if (!OnSmallDisks(disks))
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    // The requests of the management protocol are taken through a cache
    // file: on a disk of their own with room, they reach the account file.
    ScopedSmallDisk cache(base + "/cache", "1m");
    ASSERT_TRUE(cache.Mounted());
    const std::string table = state + "/crontab";
    WriteFakeCrontab(scratch.File("bin"), table, scratch.File("crontab.log"));
    std::ofstream(table) << "0 1 * * * true\n";
    // The crontab and the diskette's mount stand-ins.
    extra["PATH"] = scratch.File("bin") + ":" + binDirectory + "/tools:/usr/bin:/bin";
    fs::create_directories(root + "/mnt/floppy");
    ASSERT_NO_FATAL_FAILURE(StartDaemon());
    const std::string ini = base + "/homepage/tzkwexd.ini";
    const std::string completeTest = "task=completetest&scheduleMode=Weekly&Friday=on&hour=02&minute=15";
    ASSERT_NE(Local("/diagnostics/schedule.htm", completeTest).status, "503");
    ASSERT_TRUE(Has(Read(table), "15 2 * * 5 ")) << Read(table);
    const std::string cimHash = PasswordHash("user", "managed");
    const std::string quickRun = "deviceSelection=allDevices&runMode=loops&testLoops=1";

    // Refused: a page's error status, or the protocol's error of the
    // management server's request.
    auto pageRefused = [](const Reply& reply) { return reply.status == "503"; };
    auto cimRefused = [](const Reply& reply) {
        return reply.status == "200" && Has(reply.text,
                                            "<ERROR CODE=\"1\" DESCRIPTION=\"The settings could not be "
                                            "stored, nothing was changed: ");
    };
    struct Change {
        const char* what;
        std::function<Reply()> act;
        std::function<bool(const Reply&)> refused;
        const char* file;               // named in a refusal, with the cause
        std::function<bool()> inForce;  // the change holds
    } changes[] = {
        {"a management server's password change",
         [&] { return ModifyInstance(CimProperty("user", cimHash) + CimProperty("AnonymousAccess", "false")); },
         cimRefused, "TZKWEXD.ACL", [] { return LogIn("user", "managed").status == "302"; }},
        {"an option", [] { return Local("/tzkopts.htm?KeyExpirationMins=33"); }, pageRefused, "tzkwexd",
         [&] { return Has(Read(ini) + Read(base + "/homepage/tzkwexdx.ini"), "KeyExpirationMins=33"); }},
        {"a schedule added",
         [] {
             return Local("/diagnostics/schedule.htm",
                          "task=quicktest&scheduleMode=Weekly&Monday=on&hour=03&minute=30");
         },
         pageRefused, "crontab", [&] { return Has(Read(table), "30 3 * * 1 "); }},
        {"a schedule removed",
         [] { return Local("/diagnostics/schedule.htm", "task=completetest&scheduleMode=Weekly&hour=02&minute=15"); },
         pageRefused, "crontab",
         [&] { return !Has(Read(table), "15 2 * * 5 ") && Has(Read(table), "0 1 * * * true"); }},
        {"a quick test saved as a script",
         [] {
             return Local("/diagnostics/quicktest.htm",
                          "deviceSelection=allDevices&runMode=loops&testLoops=1&saveScript=1");
         },
         pageRefused, "quickTest.src.xml", [&] { return fs::exists(program + "/quickTest.src.xml"); }},
        {"a custom-test project",
         [] { return Local("/diagnostics/scripterheader.htm", "fileName=project.src.xml&loops=1&time=&numTests=0"); },
         pageRefused, "project.src.xml", [&] { return fs::exists(program + "/project.src.xml"); }},
        {"a report ticket", [] { return Local("/diagnostics/reportticket.htm", "customerName=Ann&Time=t"); },
         pageRefused, "DiagTicket.html", [&] { return fs::exists(root + "/mnt/floppy/DiagTicket.html"); }},
    };
    const std::string aclBefore = Read(acl());
    const std::string iniBefore = Read(ini);
    const std::string tableBefore = Read(table);

    const std::vector<std::string> directories = {program, root, state};
    for (const char* condition : {"No space left on device", "Read-only file system"}) {
        SCOPED_TRACE(condition);
        bool full = std::string(condition) == "No space left on device";
        for (size_t n = 0; n < disks.size(); ++n) {
            if (full)
                Fill(*disks[n], directories[n]);
            else
                ASSERT_TRUE(disks[n]->MakeReadOnly());
        }
        for (Change& change : changes) {
            SCOPED_TRACE(change.what);
            Reply refused = change.act();
            EXPECT_TRUE(change.refused(refused)) << refused.status << "\n" << refused.text;
            EXPECT_TRUE(Has(refused.text, change.file)) << refused.text;
            EXPECT_TRUE(Has(refused.text, condition)) << refused.text;
            EXPECT_FALSE(change.inForce());
        }
        // A management server's request that cannot even be taken (its
        // cache file, or its directory) gets the protocol's error naming it.
        if (full)
            Fill(cache, base + "/cache");
        else
            ASSERT_TRUE(cache.MakeReadOnly());
        Reply untaken = ModifyInstance(CimProperty("user", cimHash));
        EXPECT_TRUE(cimRefused(untaken)) << untaken.text;
        EXPECT_TRUE(Has(untaken.text, "/wbem/cache") && Has(untaken.text, condition)) << untaken.text;
        if (full)
            fs::remove(base + "/cache/filler");
        else
            ASSERT_TRUE(cache.MakeWritable());
        // A test run from the pages whose log cannot be written ends as
        // told, naming the log and the cause, never as a plain pass.
        Reply run = Local("/diagnostics/quicktest.htm", quickRun);
        EXPECT_NE(run.status, "503") << run.text;
        std::string status;
        EXPECT_TRUE(Within(180, [&] {
            status = Local("/diagnostics/teststatus.htm").text;
            return Has(status, "Testing Completed!") && Has(status, std::string("testlog.xml: ") + condition);
        })) << status;
        EXPECT_EQ(Read(acl()), aclBefore);
        EXPECT_EQ(Read(ini), iniBefore);
        EXPECT_EQ(Read(table), tableBefore);
        EXPECT_EQ(LogIn("user", "guest").status, "302");
        for (size_t n = 0; n < disks.size(); ++n) {
            if (full)
                fs::remove(directories[n] + "/filler");
            else
                ASSERT_TRUE(disks[n]->MakeWritable());
        }
    }

    for (Change& change : changes) {
        SCOPED_TRACE(change.what);
        Reply made = change.act();
        EXPECT_FALSE(change.refused(made)) << made.text;
        EXPECT_TRUE(Within(30, change.inForce));
    }
    EXPECT_NE(LogIn("user", "guest").status, "302");
    Local("/diagnostics/quicktest.htm", quickRun);
    std::string status;
    EXPECT_TRUE(Within(180, [&] {
        status = Local("/diagnostics/teststatus.htm").text;
        return Has(status, "Testing Completed!") && !Has(status, "Unable to write to file");
    })) << status;
    EXPECT_TRUE(Has(Read(program + "/testlog.xml"), "TestLogRecord"));
}

// A daemon started on a web base that takes no write says what that keeps
// from being kept, and only that: the local administrator and a login get
// their pages (the sessions and secrets are held in memory), a change of a
// password is refused, and the command line, for want of the key file,
// cannot reach the daemon and says why.
TEST_F(DaemonUnstoredChanges, AReadOnlyBaseIsToldAsWhatItKeepsFromBeingKept) {
    RUN_INSIDE_NAMESPACES();
    std::vector<std::unique_ptr<ScopedSmallDisk>> disks;
    if (!OnSmallDisks(disks))
        SKIP_FOR_WANT_OF("namespaces", "no file system can be mounted here");
    ASSERT_NO_FATAL_FAILURE(StartDaemon());
    ChildResult stop = Run({"-k"});
    ASSERT_EQ(stop.exitCode, 0) << stop.out << stop.err;
    ASSERT_TRUE(Within(60, [&] { return SentridProcesses().empty(); }));
    ASSERT_TRUE(disks[1]->MakeReadOnly());

    ChildResult start = Run({"-w"});
    ASSERT_EQ(start.exitCode, 0) << start.err;
    const std::string told = start.out + start.err;
    EXPECT_TRUE(Has(told, "The web base directory " + base +
                              " cannot be written (Read-only file system): the pages are served and logins work, "
                              "but no change of the settings, accounts or passwords is kept.\n"))
        << told;
    EXPECT_TRUE(Has(told, "The key file " + base +
                              "/local.key cannot be written (Read-only file system): the command line's requests "
                              "to this server (sentrid -rq, -rc, a survey while it runs) are refused.\n"))
        << told;
    EXPECT_FALSE(Has(told, "no login")) << told;

    EXPECT_TRUE(Within(120, [] { return Has(Local("/diagnostics/survey.htm").text, "surveyForm"); }));
    EXPECT_EQ(LogIn("user", "guest").status, "302");
    Reply refused = Local("/Proxy/SSLPwdChange", "user=user&password=fresh&confpassword=fresh");
    EXPECT_EQ(refused.status, "503") << refused.text;
    EXPECT_TRUE(Has(refused.text, "TZKWEXD.ACL: Read-only file system")) << refused.text;
    ChildResult quick = Run({"-rq"});
    EXPECT_NE(quick.exitCode, 0);
    // The command line tells the key file's cause as the daemon told it,
    // and guesses no other daemon; what else the base keeps from being kept
    // is the server's to tell, and it told it.
    EXPECT_TRUE(Has(quick.out + quick.err, "The key file " + base +
                                               "/local.key cannot be written (Read-only file system): the daemon "
                                               "could not write it at its start either"))
        << quick.out << quick.err;
    EXPECT_FALSE(Has(quick.out + quick.err, "another base directory")) << quick.out << quick.err;
    EXPECT_FALSE(Has(quick.out + quick.err, "The web base directory")) << quick.out << quick.err;
    ChildResult ended = Run({"-k"});
    EXPECT_EQ(ended.exitCode, 0) << ended.out << ended.err;
    EXPECT_TRUE(Has(ended.out, "successfully stopped")) << ended.out << ended.err;
    EXPECT_FALSE(Has(ended.out + ended.err, "cannot be written")) << ended.out << ended.err;
}

}  // namespace
