// "sentrid -w now" as a user starts it: a program directory of its own in a
// scratch directory with the scripted engine, the web server's base
// directory and the fixed system paths under SENTRID_ROOT. The server
// registers the diagnostics extension and logs its start; without an
// engine the start ends with the engine's error. The tests bind the fixed
// ports, each in private PID, mount and network namespaces where the
// system allows them (a daemon of another run on the machine would make
// the start end as "already running").
#include "testsupport/PrivateNamespaces.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/ScratchDir.h"
#include "ui/vek/private/sentrid/tests/SentridChildSettings.h"
#include "testsupport/webserver/ServerFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string binDirectory = SENTRID_BIN_DIR;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SentridForeground : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string program = scratch.File("program");
    std::string base = scratch.File("root/var/spool/tresko/wbem");
    pid_t child = -1;

    void SetUp() override {
        fs::create_directories(program + "/html");
        fs::copy(binDirectory + "/html/diagnostics", program + "/html/diagnostics", fs::copy_options::recursive);
        for (const char* file : {"sentrid", "libtextxml.so"})
            fs::create_symlink(binDirectory + "/" + file, program + "/" + file);
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    EnvironmentChanges Settings() const { return SentridChildSettings(scratch, binDirectory); }
    // The extension file's entry of "/diagnostics": its Flags word.
    bool RegisteredFlags(uint32_t& flags) const {
        if (!fs::exists(base))
            return false;
        for (const auto& entry : fs::directory_iterator(base)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("EX", 0) != 0)
                continue;
            std::string file = Read(entry.path().string());
            std::string::size_type at = file.find(std::string("/diagnostics") + '\0');
            if (at == std::string::npos || at < 4 || at - 4 + 1048 > file.size())
                continue;
            std::memcpy(&flags, file.data() + at - 4 + 1044, sizeof flags);
            return true;
        }
        return false;
    }
};

TEST_F(SentridForeground, ServesTheDiagnosticsExtension) {
    if (PrivateNamespaces::Outcome(scratch) == PrivateNamespaces::Done)
        return;
    fs::create_symlink(SCRIPTED_ENGINE, program + "/libjvri.so");
    std::ofstream(program + "/scriptedengine.xml") << "<script percentComplete='100'/>";
    std::string errors = scratch.File("errors");
    child = StartChild(program + "/sentrid", {program + "/sentrid", "-w", "now", "anysystem"}, scratch.path, Settings(),
                       errors);
    ASSERT_GT(child, 0);
    uint32_t flags = 0;
    ASSERT_TRUE(Eventually([&] { return RegisteredFlags(flags); }, std::chrono::seconds(60))) << Read(errors);
    EXPECT_EQ(flags, 12u);
    std::string log = program + "/html/diagnostics/eventlog.js";
    ASSERT_TRUE(Eventually([&] { return Read(log).find("Diagnostics Started") != std::string::npos; },
                           std::chrono::seconds(60)));
    EXPECT_NE(Read(log).find("','sentrid','Diagnostics Started','" + program + "/sentrid -w now anysystem');"),
              std::string::npos)
        << Read(log);
    ASSERT_TRUE(
        Eventually([&] { return Read(program + "/scriptedengine.log").find("Execute <diagID/>") != std::string::npos; },
                   std::chrono::seconds(60)));
    EXPECT_NE(Read(program + "/scriptedengine.log").find("<diagConfig language=\"en\"/>"), std::string::npos);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "it keeps serving";
}

TEST_F(SentridForeground, WithoutAnEngineTheStartFails) {
    if (PrivateNamespaces::Outcome(scratch) == PrivateNamespaces::Done)
        return;
    ChildResult result = RunChild(program + "/sentrid", {program + "/sentrid", "-w", "now", "anysystem"}, scratch.path,
                                  Settings(), scratch.path);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Unable to Initialize Diagnostics\n"), std::string::npos) << result.err;
    uint32_t flags = 0;
    EXPECT_TRUE(RegisteredFlags(flags)) << "the server had started";
}

// A web base the server cannot use ends the start with a message that
// names the directory and why: the start is not tried again and again, and
// the program does not stay up without its pages.
TEST_F(SentridForeground, AWebBaseThatIsAPlainFileEndsTheStartWithAMessage) {
    if (PrivateNamespaces::Outcome(scratch) == PrivateNamespaces::Done)
        return;
    fs::create_symlink(SCRIPTED_ENGINE, program + "/libjvri.so");
    std::ofstream(program + "/scriptedengine.xml") << "<script percentComplete='100'/>";
    fs::create_directories(fs::path(base).parent_path());
    std::ofstream(base) << "a plain file";
    ChildResult result = RunChild(program + "/sentrid", {program + "/sentrid", "-w", "now", "anysystem"}, scratch.path,
                                  Settings(), scratch.path, 120);
    EXPECT_FALSE(result.timedOut) << result.err;
    EXPECT_NE(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("The web base directory " + base + " cannot be used (" + base +
                              "/: Not a directory): the server does not start.\n"),
              std::string::npos)
        << result.err;
    // Told once: one try only.
    EXPECT_EQ(result.err.find("The web base directory", result.err.find("The web base directory") + 1),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Read(base), "a plain file");
}

// A certificate that cannot be made anew (a directory in its place): the
// server serves plain HTTP, refuses the HTTPS port, and says why, naming
// the file and its cause, once; it never says the certificate was replaced.
TEST_F(SentridForeground, ACertificateThatCannotBeMadeAnewIsToldAndItsPortRefused) {
    if (PrivateNamespaces::Outcome(scratch) == PrivateNamespaces::Done)
        return;
    fs::create_symlink(SCRIPTED_ENGINE, program + "/libjvri.so");
    std::ofstream(program + "/scriptedengine.xml") << "<script percentComplete='100'/>";
    fs::create_directories(base + "/cert.pem");
    std::string errors = scratch.File("errors");
    child = StartChild(program + "/sentrid", {program + "/sentrid", "-w", "now", "anysystem"}, scratch.path, Settings(),
                       errors);
    ASSERT_GT(child, 0);
    const std::string told = "The server certificate " + base + "/cert.pem and its key " + base +
                             "/file.pem cannot be made anew (" + base +
                             "/cert.pem: Is a directory): HTTPS (port 2381) is not served until they can.\n";
    ASSERT_TRUE(Eventually([&] { return Read(errors).find(told) != std::string::npos; }, std::chrono::seconds(60)))
        << Read(errors);
    ASSERT_TRUE(Eventually([] { return Connects(2301); }, std::chrono::seconds(60))) << Read(errors);
    CommandResult page = RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 30 http://127.0.0.1:2301/");
    EXPECT_EQ(page.status, 0) << page.output;
    EXPECT_NE(page.output, "000") << "plain HTTP answers";
    EXPECT_FALSE(Connects(2381));
    std::string text = Read(errors);
    EXPECT_EQ(text.find("cannot be made anew"), text.rfind("cannot be made anew")) << text;
    EXPECT_EQ(text.find("is replaced by a new self-signed one"), std::string::npos) << text;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "it keeps serving";
}

// An account file the server cannot use is told on the standard error,
// naming the file and that no login succeeds; a missing or empty one, as
// the server makes it, is not.
TEST_F(SentridForeground, AnAccountFileItCannotUseIsToldOnTheStandardError) {
    if (PrivateNamespaces::Outcome(scratch) == PrivateNamespaces::Done)
        return;
    fs::create_symlink(SCRIPTED_ENGINE, program + "/libjvri.so");
    std::ofstream(program + "/scriptedengine.xml") << "<script percentComplete='100'/>";
    std::string acl = base + "/TZKWEXD.ACL";
    std::string random(600, '\0');
    for (size_t n = 0; n < random.size(); ++n)
        random[n] = static_cast<char>((n * 7919 + 13) % 251);
    const struct {
        const char* name;
        std::string contents;  // none: no file before the start
        const char* told;      // what the line says of the file, or none
    } cases[] = {
        {"none", "", nullptr},
        {"empty", "", nullptr},  // as the server makes it, before the first password
        {"cut", "Tresko", "is cut short"},
        {"random", random, "is not an account file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::create_directories(base);
        if (std::string(c.name) != "none")
            std::ofstream(acl, std::ios::binary) << c.contents;
        std::string errors = scratch.File(std::string("errors-") + c.name);
        child = StartChild(program + "/sentrid", {program + "/sentrid", "-w", "now", "anysystem"}, scratch.path,
                           Settings(), errors);
        ASSERT_GT(child, 0);
        // The file is read before the extension registers.
        uint32_t flags = 0;
        ASSERT_TRUE(Eventually([&] { return RegisteredFlags(flags); }, std::chrono::seconds(60))) << Read(errors);
        std::string told = Read(errors);
        if (c.told) {
            EXPECT_NE(told.find("The account file " + acl + " " + c.told +
                                ": every login fails until it is replaced.\n"),
                      std::string::npos)
                << told;
        } else {
            EXPECT_EQ(told.find("account file"), std::string::npos) << told;
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = -1;
    }
}

}  // namespace
