// Changes through the running web daemon ("sentrid -w" with the real
// engine, in the private namespaces of DaemonProgramFixture.h) while the
// disk that keeps them is full or read-only: a password, the login switch,
// a management-log note and a saved survey's delete are refused under 503
// with the file and its cause, and nothing of them is in force; once there
// is room the same change works without a restart. Deleting a saved survey
// is the local administrator's, as saving one on the server is; a script
// saved with no test chosen says that nothing was saved.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include <gtest/gtest.h>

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
                        {"Origin: " + serverUrl, "Referer: " + serverUrl + "/diagnostics/", "Sec-Fetch-Site: same-origin"});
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
        for (const char* change : {"user=administrator&password=boss&confpassword=boss",
                                   "user=user&password=guest&confpassword=guest"})
            ASSERT_TRUE(Has(Local("/Proxy/SSLPwdChange", change).text, "Password successfully changed.")) << change;
    }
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
        const char* file;                    // named in a refusal
        std::function<bool()> inForce;       // the change holds (in memory and on disk)
    } changes[] = {
        {"a password", [] { return Local("/Proxy/SSLPwdChange", "user=user&password=fresh&confpassword=fresh"); },
         "TZKWEXD.ACL", [] { return LogIn("user", "fresh").status == "302"; }},
        {"the login switch", [] { return Local("/tzkopts.htm?LoginRequired=no"); }, "",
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
            EXPECT_TRUE(Has(refused.text, std::string(change.file) + ": " + condition) ||
                        (!*change.file && Has(refused.text, std::string("nothing was changed") + ": " + condition)))
                << refused.text;
            EXPECT_FALSE(Has(refused.text, "Password successfully changed.")) << refused.text;
            EXPECT_FALSE(change.inForce());
        }
        EXPECT_EQ(Read(acl), aclBefore);
        EXPECT_EQ(Read(ini), iniBefore);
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
    Reply saved = Local("/diagnostics/quicktest.htm", "deviceSelection=allDevices&runMode=loops&testLoops=1&saveScript=1");
    EXPECT_TRUE(Has(saved.text, "The tests were saved")) << saved.text;
    EXPECT_TRUE(fs::exists(program + "/quickTest.src.xml"));
}

}  // namespace
