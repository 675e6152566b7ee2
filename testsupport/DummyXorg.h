// An X server with the video-mode extension for the tests that switch
// modes: Xorg with the dummy video driver, started from a configuration and
// log in a scratch directory, with no input devices and without touching
// the console (-sharevts -novtswitch). One per test program, ended when it
// exits; Why() tells what kept it from starting.
#pragma once

#include "testsupport/ScratchDir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

const char* const dummyXorgConfiguration = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "AllowEmptyInput" "true"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 16384
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768" "800x600" "640x480"
  EndSubSection
EndSection
Section "ServerLayout"
  Identifier "layout"
  Screen "screen"
EndSection
)";

// One Xorg for the tests of this program, ended when it exits.
class DummyXorg {
public:
    static DummyXorg& Instance() {
        static DummyXorg server;
        return server;
    }
    bool Running() const { return pid > 0 && !name.empty(); }
    const std::string& Name() const { return name; }
    const std::string& Why() const { return why; }

private:
    DummyXorg() {
        if (access("/usr/lib/xorg/Xorg", X_OK) != 0 && access("/usr/bin/Xorg", X_OK) != 0) {
            why = "Xorg is not installed (xserver-xorg-core, xserver-xorg-video-dummy)";
            return;
        }
        if (geteuid() != 0) {
            why = "Xorg with the dummy driver needs root here";
            return;
        }
        std::string config = dir.Write("xorg.conf", dummyXorgConfiguration);
        std::filesystem::create_directories(dir.File("xorg.conf.d"));
        int ready[2];
        if (pipe(ready) != 0) {
            why = "no pipe";
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            std::string fd = std::to_string(ready[1]);
            std::string log = dir.File("xorg.log");
            std::string configDir = dir.File("xorg.conf.d");
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xorg", "Xorg", "-displayfd", fd.c_str(), "-config", config.c_str(), "-configdir", configDir.c_str(),
                   "-logfile", log.c_str(), "-sharevts", "-novtswitch", "-noreset", "-nolisten", "tcp", "-ac",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        std::string number;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty()) {
            why = "Xorg did not start (see its log): " + LogTail();
            Stop();
            return;
        }
        name = ":" + number;
    }
    ~DummyXorg() { Stop(); }

    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    std::string LogTail() {
        std::ifstream in(dir.File("xorg.log"));
        std::string line, tail;
        while (std::getline(in, line))
            if (line.find("(EE)") != std::string::npos)
                tail += line + "\n";
        return tail;
    }

    ScratchDir dir;
    pid_t pid = -1;
    std::string name;
    std::string why;
};
