// The default machine profile as a user runs it: the program with the
// build's engine and every component beside it, the memory-test driver's
// stand-in in LD_PRELOAD and the stand-in tools first in PATH, no daemon.
// Its unattended quick and complete tests pass with every test's default
// parameters; a copy of the profile with a fault of its own still fails.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include "testsupport/FakeCrontab.h"
#include "testsupport/PreloadEnvironment.h"

#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace daemontest;
namespace fs = std::filesystem;

class DefaultMachine : public DaemonProgram {
protected:
    void UseTheBuild() {
        for (const auto& entry : fs::directory_iterator(binDirectory)) {
            std::string name = entry.path().filename().string();
            bool library = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
            bool catalog = name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
            if (entry.is_regular_file() && (library || catalog) && !fs::exists(program + "/" + name))
                fs::create_symlink(entry.path(), program + "/" + name);
        }
        // The video component runs its probe from the program's directory.
        fs::create_symlink(binDirectory + "/tools/gfxsense", program + "/gfxsense");
        const char* path = std::getenv("PATH");
        extra["PATH"] = binDirectory + "/tools:" + (path ? path : "/usr/bin:/bin");
        SetPreload(extra, binDirectory + "/libovqhxkd_preload.so");
        extra["ASAN_OPTIONS"] = std::string("detect_leaks=0:verify_asan_link_order=0");
    }

    // The job of an unattended run: "device/test state caption" per result.
    std::vector<std::string> Results(const std::string& option, int exitCode = 0) {
        ChildResult run = Run({option, "-o", program + "/job.xml", "-f"});
        EXPECT_EQ(run.exitCode, exitCode) << run.err;
        XmlObject job(Read(program + "/job.xml"));
        EXPECT_EQ(job.GetAttributeValue(xmldef::percentComplete), "100") << job.GetXmlString();
        std::vector<std::string> results;
        for (const XmlObject* result : job.FindObjects(xmldef::testResult)) {
            const XmlObject* error = result->FindFirstMatch(xmldef::error, "");
            results.push_back(result->GetAttributeValue(xmldef::device) + "/" +
                              result->GetAttributeValue(xmldef::test) + " " +
                              result->GetAttributeValue(xmldef::currentState) +
                              (error ? " " + error->GetAttributeValue(xmldef::caption) : std::string()));
        }
        return results;
    }

    static bool Has(const std::vector<std::string>& results, const std::string& result) {
        for (const std::string& each : results)
            if (each == result)
                return true;
        return false;
    }
};

TEST_F(DefaultMachine, QuickAndCompleteTestsPassWithTheirDefaults) {
    RUN_INSIDE_NAMESPACES();
    UseTheBuild();
    for (const char* option : {"-rq", "-rc"}) {
        std::vector<std::string> results = Results(option);
        ASSERT_FALSE(results.empty()) << option;
        for (const std::string& result : results)
            EXPECT_NE(result.find(" passed"), std::string::npos) << option << ": " << result;
        EXPECT_TRUE(Has(results, "MEM_DEVICE_0/noiseTest passed")) << option;
        EXPECT_TRUE(Has(results, "process0/CmosByteVerificationTest passed")) << option;
        if (std::string(option) == "-rc") {
            EXPECT_TRUE(Has(results, "MEM_DEVICE_0/randomAddressTest passed"));
            EXPECT_TRUE(Has(results, "memory0/readTest passed"));
        }
    }
}

TEST_F(DefaultMachine, ACopyOfTheProfileInjectsAFault) {
    RUN_INSIDE_NAMESPACES();
    UseTheBuild();
    std::string machine = scratch.File("machine");
    fs::copy(binDirectory + "/machines/default", machine, fs::copy_options::recursive);
    scratch.Write("machine/ovqhxkd.xml",
                  "<ovqhxkd present='1' startK='0' sizeK='65536'>"
                  "<fault kind='stuckBit' address='0x100012' bit='3' value='1'/></ovqhxkd>");
    extra["SENTRID_MACHINE"] = machine;
    // A failed test gives the unattended run its own exit code.
    std::vector<std::string> results = Results("-rq", 2);
    EXPECT_TRUE(Has(results, "MEM_DEVICE_0/noiseTest failed Memory compare mismatch"))
        << ::testing::PrintToString(results);
    EXPECT_TRUE(Has(results, "process0/CmosByteVerificationTest passed")) << ::testing::PrintToString(results);
}

// A scheduled quick test, run as cron runs its line (a shell with cron's
// own short PATH and no other settings) while no daemon runs, passes: the
// line brings the settings and the PATH of the process that scheduled it.
TEST_F(DefaultMachine, AScheduledRunWithoutADaemonPasses) {
    RUN_INSIDE_NAMESPACES();
    UseTheBuild();
    extra["SENTRID_TEST_IN_NAMESPACES"] = std::nullopt;  // the harness's own
    std::string table = scratch.File("crontab");
    WriteFakeCrontab(scratch.File("cronbin"), table, scratch.File("crontab.log"));
    extra["PATH"] = scratch.File("cronbin") + ":" + extra["PATH"].value();
    ChildResult scheduled = Run({"-s", "0001***", "-rq"});
    ASSERT_EQ(scheduled.exitCode, 0) << scheduled.err;
    std::string line = Read(table);
    // The stand-in tools' directory comes along, quoted as one word.
    EXPECT_NE(line.find(" PATH='" + scratch.File("cronbin") + ":" + binDirectory + "/tools:"), std::string::npos)
        << line;
    std::string command = line;
    for (int field = 0; field < 5; ++field)
        command = command.substr(command.find(' ') + 1);
    ASSERT_FALSE(command.empty()) << line;
    command.pop_back();  // the line end
    // cron takes "\%" as "%".
    for (std::string::size_type at = 0; (at = command.find("\\%", at)) != std::string::npos;)
        command.erase(at, 1);
    ChildResult run = RunChild("/usr/bin/env",
                               {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + scratch.path, "SHELL=/bin/sh",
                                "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0", "/bin/sh", "-c", command},
                               scratch.path, {}, scratch.path, 600);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string log = Read(program + "/scheduledruns.log");
    EXPECT_NE(log.find("exit status 0\n"), std::string::npos) << line << log;
}

}  // namespace
