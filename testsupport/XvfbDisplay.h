// The X server of the window tests. Under CTest the fixture "XvfbFixture"
// has started one Xvfb for all of them and left its display number and
// process id in XVFB_STATE_DIR (testsupport/xvfb-fixture.sh); a test binary
// run by hand starts its own Xvfb and ends it when it exits. The caller's
// DISPLAY is never used: XvfbDisplay::Use() points this process's DISPLAY
// at the test server.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

class XvfbDisplay {
public:
    // ":N" of the test server, started when needed.
    static const std::string& Name() {
        static XvfbDisplay server;
        return server.name;
    }
    // Sets DISPLAY for this process.
    static void Use() { setenv("DISPLAY", Name().c_str(), 1); }

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

private:
    XvfbDisplay() {
        if (FromFixture())
            return;
        StartOwn();
    }
    ~XvfbDisplay() {
        if (own > 0) {
            kill(own, SIGTERM);
            waitpid(own, nullptr, 0);
        }
    }

    bool FromFixture() {
#ifdef XVFB_STATE_DIR
        std::ifstream displayFile(std::string(XVFB_STATE_DIR) + "/display");
        std::ifstream pidFile(std::string(XVFB_STATE_DIR) + "/pid");
        std::string number;
        long pid = 0;
        if (!(displayFile >> number) || !(pidFile >> pid) || pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0)
            return false;
        name = ":" + number;
        return true;
#else
        return false;
#endif
    }

    void StartOwn() {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("cannot make a pipe for Xvfb");
        pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", "+extension", "GLX", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        if (child < 0)
            throw std::runtime_error("cannot start Xvfb");
        own = child;
        std::string number;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb gave no display number (is the xvfb package installed?)");
        name = ":" + number;
    }

    std::string name;
    pid_t own = 0;
};
