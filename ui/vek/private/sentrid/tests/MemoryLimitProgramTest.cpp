// "sentrid -w now" with every component, started under a limit on its
// address space (ulimit -v) as an administrator may start it: at each limit
// the server either serves on both ports, or says why it cannot (no memory
// for its TLS handshakes, for request threads) or ends non-zero with a line
// that names the want of memory. It never listens without serving and
// without a word, and never ends by an abort. The sanitizer's shadow memory
// needs more address space than any such limit gives: the optimised build
// runs these.
#include "ui/vek/private/sentrid/tests/DaemonProgramFixture.h"
#include "testsupport/PreloadEnvironment.h"
#include "testsupport/webserver/ServerFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <sys/resource.h>

namespace {

using namespace daemontest;

// The status of one request (curl's "000" when nothing came back).
std::string Status(const std::string& url) {
    return RunCommand("curl -sk -o /dev/null -w '%{http_code}' --max-time 30 '" + url + "'").output;
}

// The program started under a limit, and its status once it has ended.
struct LimitedChild {
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
    // Whether it has ended (it is waited for once).
    bool EndedNow() { return ended || (ended = waitpid(pid, &status, WNOHANG) == pid); }
    // Ends it and waits for it, where it has not ended.
    void Kill() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

class MemoryLimitProgram : public DaemonProgram {
protected:
    // The program's directory holds everything the build's does, as the
    // installed program's does, and the memory component's driver stand-in
    // is preloaded.
    void UseEveryComponent() {
        for (const auto& entry : fs::directory_iterator(binDirectory)) {
            fs::path link = fs::path(program) / entry.path().filename();
            if (!entry.is_directory() && !fs::exists(fs::symlink_status(link)))
                fs::create_symlink(entry.path(), link);
        }
        SetPreload(extra, DRIVER_PRELOAD);
    }
    // "sentrid -w now" on a fresh root under the limit of `kib` KiB, its
    // standard error into `errors`.
    LimitedChild StartUnderLimit(unsigned kib, const std::string& errors) {
        fs::remove_all(root);
        LimitedChild child;
        child.pid = StartChild("/bin/sh",
                               {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                program + "/sentrid", "-w", "now", "anysystem"},
                               scratch.path, Settings(), errors);
        return child;
    }
};

TEST_F(MemoryLimitProgram, UnderALimitItServesOrSaysWhyAndNeverListensInSilence) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a limit of the address space";
#endif
    RUN_INSIDE_NAMESPACES();
    UseEveryComponent();
    // Limits in KiB: where the components, the threads and the TLS keys
    // run out in turn, and where all fits.
    for (unsigned limit : {150000u, 155000u, 160000u, 165000u, 168000u, 170000u, 172000u, 175000u, 180000u, 250000u}) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        std::string errors = scratch.File("errors-" + std::to_string(limit));
        LimitedChild child = StartUnderLimit(limit, errors);
        ASSERT_GT(child.pid, 0);
        // Both ports answer, or the program ends.
        ASSERT_TRUE(Within(120, [&] {
            return child.EndedNow() || (Status("http://127.0.0.1:2301/diagnostics/") != "000" && Connects(2381));
        })) << Read(errors);
        // A few requests at once on each port: each is answered, neither
        // refused (503) nor closed unanswered. Three rounds in a row; a
        // request that memory failed once may be followed by rounds that
        // are all answered (the server recovered) within a minute.
        const std::vector<std::string> urls = {"http://127.0.0.1:2301/diagnostics/",
                                               "https://127.0.0.1:2381/diagnostics/",
                                               "http://127.0.0.1:2301/diagnostics/",
                                               "https://127.0.0.1:2381/diagnostics/"};
        std::string statuses;
        auto roundServed = [&] {
            std::vector<std::string> got(urls.size());
            std::vector<std::thread> requests;
            for (size_t n = 0; n < urls.size(); ++n)
                requests.emplace_back([&got, &urls, n] { got[n] = Status(urls[n]); });
            for (std::thread& request : requests)
                request.join();
            bool all = true;
            for (const std::string& status : got) {
                statuses += status + " ";
                all = all && status != "000" && status != "503";
            }
            statuses += "| ";
            return all;
        };
        bool served = false;
        int inARow = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!child.EndedNow() && inARow < 3 && std::chrono::steady_clock::now() < end)
            inARow = roundServed() ? inARow + 1 : 0;
        served = inARow == 3;
        std::string told = Read(errors) + "(answers: " + statuses + ")\n";
        if (!served && !child.EndedNow()) {
            // Not served for a minute, yet running: the cause is on the
            // standard error, or the program ends with it.
            bool said = told.find("HTTPS handshakes fail on the server's side") != std::string::npos ||
                        told.find("The server cannot start requests") != std::string::npos ||
                        told.find("The HTTPS context cannot be made") != std::string::npos ||
                        told.find("The HTTPS listener thread cannot be started") != std::string::npos;
            if (!said) {
                EXPECT_TRUE(Within(60, [&] { return child.EndedNow(); }))
                    << "listens without serving, and says nothing:\n"
                    << told;
            }
            told = Read(errors) + "(answers: " + statuses + ")\n";
        }
        if (child.ended) {
            // Ended by its own line and exit code; only the C library's own
            // end for want of memory (its thread-local storage), which no
            // program can catch, is an abort that says so itself.
            const std::string own = "; its address space is limited to " + std::to_string(limit) + " KiB (ulimit -v)\n";
            size_t ends = told.find("sentrid ends: no memory is left (");
            bool byLine = WIFEXITED(child.status) && WEXITSTATUS(child.status) != 0 && ends != std::string::npos &&
                          told.find(own, ends) != std::string::npos;
            bool byLibrary = WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGABRT &&
                             told.find("Fatal glibc error: ") != std::string::npos &&
                             told.find(": out of memory\n") != std::string::npos &&
                             told.find("terminate called") == std::string::npos;
            EXPECT_TRUE(byLine || byLibrary) << "status " << child.status << ":\n" << told;
        } else {
            child.Kill();
        }
        if (limit == 250000u) {
            EXPECT_TRUE(served) << "all fits in 250000 KiB:\n" << told;
        }
    }
}

// Under a limit where the server serves but an identification may find no
// memory for its thread or its components, the survey the command line
// asks the server for is answered within a minute and a half, far inside
// the identification's wait of half an hour: a survey (exit 0), or the line
// that says why there is none (exit 1), never the wait's end; the pages
// answer within seconds meanwhile and after, and the daemon goes on.
TEST_F(MemoryLimitProgram, UnderALimitTheSurveyIsAnsweredWithItsCauseAndThePagesServe) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a limit of the address space";
#endif
    RUN_INSIDE_NAMESPACES();
    UseEveryComponent();
    const std::string blank = "http://127.0.0.1:2301/diagnostics/blank.htm";
    for (unsigned limit : {200000u, 220000u}) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        std::string errors = scratch.File("errors-survey-" + std::to_string(limit));
        LimitedChild child = StartUnderLimit(limit, errors);
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(Within(120, [&] { return child.EndedNow() || Status(blank) == "200"; })) << Read(errors);
        // A server that could not serve at this limit has said so
        // (UnderALimitItServesOrSaysWhyAndNeverListensInSilence).
        if (child.ended)
            continue;
        std::atomic<bool> answered{false};
        ChildResult survey;
        auto asked = std::chrono::steady_clock::now();
        std::thread asking([&] {
            survey = Run({"-t"});
            answered = true;
        });
        // The pages answer while the survey is waited for, each within ten
        // seconds.
        double slowest = 0;
        std::string statuses;
        bool inTime = Within(90, [&] {
            if (answered)
                return true;
            auto before = std::chrono::steady_clock::now();
            std::string status = Status(blank);
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - before;
            if (!answered) {
                slowest = std::max(slowest, took.count());
                statuses += status + " ";
            }
            return false;
        });
        if (!inTime)
            child.Kill();
        asking.join();
        std::chrono::duration<double> waited = std::chrono::steady_clock::now() - asked;
        // The page shows how far the identification came (its Loading page).
        EXPECT_TRUE(inTime) << "the survey was answered after " << waited.count() << " s:\n"
                            << survey.err << Read(errors) << RunCommand("curl -s --max-time 30 '" + blank + "'").output;
        EXPECT_LT(slowest, 10.0) << "the pages during the survey: " << statuses;
        if (survey.exitCode == 0) {
            EXPECT_NE(survey.out.find("<category"), std::string::npos) << survey.out;
        } else {
            EXPECT_EQ(survey.exitCode, 1) << survey.err;
            EXPECT_TRUE(survey.err.find("The hardware identification could not start") != std::string::npos ||
                        survey.err.find("The hardware identification failed") != std::string::npos ||
                        survey.err.find("The hardware identification made no progress") != std::string::npos ||
                        survey.err.find("No memory is left") != std::string::npos)
                << survey.err << Read(errors);
        }
        if (!inTime)
            continue;
        EXPECT_FALSE(child.EndedNow()) << Read(errors);
        EXPECT_EQ(Status(blank), "200") << Read(errors);
        child.Kill();
    }
}

}  // namespace
