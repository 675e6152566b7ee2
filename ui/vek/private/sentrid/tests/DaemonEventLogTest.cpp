// The web daemon's security log across its stops: failed logins over
// loopback from ten addresses, then six identical logins of the
// administrator that succeed, then the daemon stopped by SIGTERM, by SIGINT
// or by "sentrid -k". Whatever the log held back (the sums of the failures)
// is in the file once the daemon has ended, the lines and sums add up to
// the logins sent, and each administrator's login has its own line.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

using namespace daemontest;

constexpr int Addresses = 10;
constexpr int FailuresEach = 6;
constexpr int Successes = 6;

size_t CountOf(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The events the log counted rather than wrote: its sums ("Login Failed: N
// more times ...") or its repeat counts.
size_t Counted(const std::string& events, const std::regex& count) {
    size_t total = 0;
    for (std::sregex_iterator at(events.begin(), events.end(), count), end; at != end; ++at)
        total += std::stoul((*at)[1].str());
    return total;
}
const std::regex sums("Login Failed: ([0-9]+) more times from [0-9]+ address(es)? in [0-9]+ seconds \n");
const std::regex repeats("\nPrevious event repeated ([0-9]+) more times.\n");

struct StopCase {
    const char* name;
    int signalNumber;  // 0: "sentrid -k"
};

class DaemonEventLog : public DaemonProgram, public ::testing::WithParamInterface<StopCase> {
protected:
    // The administrator's password is "boss".
    void WriteAcl() {
        fs::create_directories(base);
        std::ofstream out(base + "/TZKWEXD.ACL", std::ios::binary);
        out << std::string("Tresko-WBEM-AclFile, 1.1", 25)
            << AclRecord("anonymous", "", "737EEEFA7617ED94EDD74E659B83035F")
            << AclRecord("administrator", "23BD05EFE7E998F428817D9291547262", "4533EB69460EBA341DD421ABB6048E62");
    }
    // Posts the login form `times` times on one connection.
    static int PostLogins(const std::string& form, int times, const std::string& from) {
        std::string command = "curl -s -k --max-time 60 -o /dev/null -H 'Origin: https://127.0.0.1:2381' --interface " +
                              from + " --data-raw '" + form + "' 'https://127.0.0.1:2381/Proxy/SSLLogin?[1-" +
                              std::to_string(times) + "]'";
        return std::system(command.c_str());
    }
};

TEST_P(DaemonEventLog, WhatTheLogHeldBackIsWrittenAtTheStop) {
    RUN_INSIDE_NAMESPACES();
    const StopCase& c = GetParam();
    WriteAcl();
    UseScriptedEngine("<script percentComplete='100'/>");
    ChildResult start = Run({"-w"});
    ASSERT_EQ(start.exitCode, 0) << start.err;
    pid_t daemon = Daemon();
    ASSERT_GT(daemon, 0);
    for (int address = 0; address < Addresses; ++address)
        ASSERT_EQ(PostLogins("user=guess" + std::to_string(address) + "&password=wrong", FailuresEach,
                             "127.0." + std::to_string(20 + address) + ".1"),
                  0);
    // From the local host: outside the budget of checks that the guesses
    // used up.
    ASSERT_EQ(PostLogins("user=administrator&password=boss", Successes, "127.0.0.1"), 0);
    const std::string logPath = base + "/log/TZKWEXD.LOG";
    const std::string succeeded = "Login Succeeded: as user 'administrator' from 127.0.0.1 \n";
    ASSERT_TRUE(Within(30, [&] { return CountOf(Read(logPath), succeeded) == Successes; })) << Read(logPath);

    if (c.signalNumber) {
        kill(daemon, c.signalNumber);
    } else {
        ChildResult stop = Run({"-k"});
        EXPECT_EQ(stop.exitCode, 0) << stop.err;
    }
    WaitForEnd(daemon);
    std::string events = Read(logPath);
    EXPECT_EQ(CountOf(events, succeeded), static_cast<size_t>(Successes)) << events;
    // Every failed login is in the log: a line, a repeat or a sum.
    size_t written = CountOf(events, "Login Failed: as user 'guess");
    EXPECT_GT(Counted(events, sums), 0u) << events;
    EXPECT_EQ(written + Counted(events, sums) + Counted(events, repeats), static_cast<size_t>(Addresses * FailuresEach))
        << events;
    // Every sum names its users, refusals unchecked as well.
    for (std::sregex_iterator at(events.begin(), events.end(), sums), end; at != end; ++at) {
        size_t after = static_cast<size_t>(at->position() + at->length());
        EXPECT_EQ(events.find("User names: 'guess", after), after) << events;
    }
}

const StopCase stopCases[] = {{"Term", SIGTERM}, {"Interrupt", SIGINT}, {"StopOption", 0}};

INSTANTIATE_TEST_SUITE_P(Cases, DaemonEventLog, ::testing::ValuesIn(stopCases),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
