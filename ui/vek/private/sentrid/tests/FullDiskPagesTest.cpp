// The diagnostics pages' writes on a full disk (a child whose files may
// hold one byte): the configuration records' base and dated snapshot, the
// factory header's error log, the demo page's document and the engine
// configuration each raise the write failure naming the file and its
// cause, leave the file as it was (no part of a new one), and are stored
// once there is room again; through the dispatch the error page answers
// with an error status while a stored act keeps its usual answer.
#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"
#include "ui/vek/private/sentrid/tests/MediaFakes.h"

#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/FileRoom.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/webserver/CapturingWriter.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "ui/vek/private/sentrid/pages/ConfigRecords.h"
#include "ui/vek/private/sentrid/pages/DiagConfigPage.h"
#include "ui/vek/private/sentrid/pages/FactoryScript.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace {

using diagtest::DiagProgram;
using diagtest::FakeRequest;
using diagtest::FormEncoded;
using diagtest::Has;
using diagtest::ReadFile;

const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};

const char identification[] =
    "<diagOutput type='identification' language='en' timeStamp='1079359509' timeStampCaption='Now' version='1'"
    " percentComplete='100' currentComponent=''>"
    "<category name='overview' caption='Overview'><property name='model' caption='Model' value='Rack 9'/></category>"
    "<category name='system' caption='System'><device name='cpu' caption='CPU' value='x86'>"
    "<property name='speed' caption='Speed' value='2 GHz'/></device></category>"
    "</diagOutput>";

const char demo[] = "<demo caption=\"Demo\"><property name=\"place\" caption=\"Place\">Lab</property></demo>";
const char config[] = "<diagConfig><tc name='libcheckram.so' load='1'/></diagConfig>";

std::string ConfigForm(const std::string& threads) {
    return "tc=&foundScripts=0&threads=" + threads +
           "&device=&configXML=" + FormEncoded("<tc name='libcheckram.so' load='0'/>");
}

class FullDiskPages : public ::testing::Test {
protected:
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    MediaFakes fakes{scratch, program.path};
    ScopedEnv quillon{"QUILLON", std::nullopt};
    ScopedEnv bootCd{"SENTRID_CD", std::nullopt};
    ScopedEnv factory{"FACTORY", std::string("1")};

    void SetUp() override {
        fakes.Mountable(fakes.root + "/mnt/floppy");
        configRecordState = ConfigRecordState();
        DiagVekServer::IDObject = XmlObject(identification);
        DiagVekServer::diagConfigObject = XmlObject("<diagConfig><src name='plain.xml'/></diagConfig>");
        Write("plain.xml", "<diagRun/>");
        Write("demo.xml", demo);
        Write("diagconfig.xml", config);
        Write("libcheckram.so", "x");
    }
    void TearDown() override { configRecordState = ConfigRecordState(); }

    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(program.path + "/" + name) << text;
    }
    // The directory's entries other than those the set-up wrote.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(program.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static void ConfigRecordHeaderView(const std::string& query) {
        FakeRequest request("GET", "/configrecordheader.htm", query);
        CapturedPage().clear();
        ConfigRecordHeader(&request.ecb, CapturingWriter, 0);
    }
    std::vector<std::string> DatedSnapshots() const {
        std::vector<std::string> names;
        std::regex dated("[0-9]{2}-[0-9]{2}-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.config\\.xml");
        for (const std::string& name : Entries())
            if (std::regex_match(name, dated))
                names.push_back(name);
        return names;
    }
};

// Each write: its act, the file it writes, the text the file holds before
// (empty: none) and after a stored act, as a check.
TEST_F(FullDiskPages, AWriteThatCannotBeStoredIsToldAndLeavesTheFileAsItWas) {
    struct Case {
        const char* write;
        const char* file;
        std::function<void()> before;
        std::function<void()> act;
        std::function<bool()> stored;
    } cases[] = {
        {"the first base configuration", "base.config.xml", [] {}, [] { ConfigRecordHeaderView(""); },
         [this] {
             XmlObject base;
             return base.LoadFromFile(program.path + "/base.config.xml") &&
                    base == CurrentConfiguration(XmlObject(identification));
         }},
        {"a dated snapshot", nullptr, [] { ConfigRecordHeaderView(""); },
         [] { ConfigRecordHeaderView("saveConfig=1"); }, [this] { return DatedSnapshots().size() == 1; }},
        {"the factory error log", "errorlog.xml", [] {}, [] { RunScriptFile(); },
         [this] { return Has(ReadFile(program.path + "/errorlog.xml"), "No tests defined"); }},
        {"the demo document", "demo.xml", [] {}, [] { XmlDemoPost("place=Shelf"); },
         [this] { return Has(ReadFile(program.path + "/demo.xml"), ">Shelf<"); }},
        {"the engine configuration", "diagconfig.xml", [] {}, [] { DiagConfigPost(ConfigForm("3")); },
         [this] { return Has(ReadFile(program.path + "/diagconfig.xml"), "threads='3'"); }},
    };
    const std::string cause = std::strerror(EFBIG);
    for (Case& c : cases) {
        SCOPED_TRACE(c.write);
        std::filesystem::remove(program.path + "/base.config.xml");
        Write("demo.xml", demo);
        Write("diagconfig.xml", config);
        std::filesystem::remove(program.path + "/errorlog.xml");
        c.before();
        std::vector<std::string> entries = Entries();
        std::string was = c.file ? ReadFile(program.path + "/" + c.file) : "";

        // 1: not raised; 2: another error; 3: the file or the cause not named.
        int status = ExitStatusWithFileRoom(1, [&] {
            try {
                c.act();
            } catch (const JvrError& error) {
                if (error.GetCaption() != schedname::logWriteFailure)
                    return 2;
                return (!c.file || Has(error.GetDetails(), c.file)) && Has(error.GetDetails(), cause) ? 0 : 3;
            } catch (...) {
                return 2;
            }
            return 1;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Entries(), entries) << "a file made or left behind";
        if (c.file) {
            EXPECT_EQ(ReadFile(program.path + "/" + c.file), was);
        }

        // With room again the same act is stored.
        EXPECT_NO_THROW(c.act());
        EXPECT_TRUE(c.stored());
    }
}

// Through the dispatch: a post that could not be stored is the error page
// under status 503, with the file and the cause, and the server's status
// page (which answers in its place) says the same; the same post stored
// keeps its usual answer without any status of its own.
TEST_F(FullDiskPages, ThroughTheDispatchTheErrorPageAnswersAnErrorStatus) {
    ScratchWorkingSet server;
    int status = ExitStatusWithFileRoom(1, [&] {
        FakeRequest post("POST", "/diagconfig.htm", ConfigForm("4"), sameOrigin);
        post.request.ws = server.ws;
        post.AsAdministrator().Run();
        std::string page = post.sent.size() == 1 ? post.sent[0].text : "";
        std::string statusPage = post.request.Response ? post.request.Response : "";
        std::string told = std::string("diagconfig.xml: ") + std::strerror(EFBIG);
        return (post.ecb.dwHttpStatusCode == 503 ? 0 : 1) | (Has(page, schedname::logWriteFailure) ? 0 : 2) |
               (Has(page, told) ? 0 : 4) | (Has(statusPage, told) ? 0 : 8);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(program.path + "/diagconfig.xml"), config);

    FakeRequest stored("POST", "/diagconfig.htm", ConfigForm("4"), sameOrigin);
    stored.AsAdministrator().Run();
    EXPECT_EQ(stored.ecb.dwHttpStatusCode, 0u);
    EXPECT_FALSE(Has(stored.Page().text, schedname::logWriteFailure));
    EXPECT_TRUE(Has(ReadFile(program.path + "/diagconfig.xml"), "threads='4'"));

    // A refused form keeps its own answer: the error page without a status.
    FakeRequest refused("POST", "/diagconfig.htm", ConfigForm("x"), sameOrigin);
    refused.AsAdministrator().Run();
    EXPECT_EQ(refused.ecb.dwHttpStatusCode, 0u);
    EXPECT_TRUE(Has(refused.Page().text, "threads"));
}

}  // namespace
