// A program directory for plancast runs: diagconfig.xml, the survey and the
// profiles are written into a scratch directory, fake `mount` and `umount`
// stand first in PATH (each logs its arguments, and `mount` may put a
// staged profile onto the "floppy"), and the system's root prefix points
// into the scratch directory.
#pragma once

#include "testsupport/ProgramRun.h"
#include "testsupport/ScratchDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plancasttest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class Station {
public:
    Station() {
        std::filesystem::create_directories(dir.File("fakebin"));
        std::filesystem::create_directories(dir.File("root/mnt/floppy"));
        std::filesystem::create_directories(dir.File("out"));
        // The floppy shows what it holds when it is mounted and unmounted.
        WriteProgram("mount",
                     "echo \"mount $*\" >> \"$PLANCAST_TEST_LOG\"\n"
                     "if [ -f \"$PLANCAST_TEST_DISK\" ]; then cp \"$PLANCAST_TEST_DISK\" \"$1/\"; fi\n");
        WriteProgram("umount",
                     "if [ -f \"$1/factory.xml\" ]; then held=' (factory.xml written)'; fi\n"
                     "echo \"umount $*$held\" >> \"$PLANCAST_TEST_LOG\"\n");
    }

    // The program directory, where plancast runs.
    std::string Path(const std::string& name = "") const { return name.empty() ? dir.path : dir.File(name); }
    std::string Write(const std::string& name, const std::string& text) const { return dir.Write(name, text); }
    std::string Read(const std::string& name) const { return ReadFile(dir.File(name)); }
    bool Has(const std::string& name) const { return Exists(dir.File(name)); }
    // Where the root prefix puts the floppy's mount point.
    std::string FloppyDirectory() const { return dir.File("root/mnt/floppy"); }
    // A file that the fake `mount` copies onto the floppy.
    void StageOnDisk(const std::string& text) const { dir.Write("disk/staged.xml", text); }
    // What `mount` and `umount` were called with, a line each.
    std::string Calls() const { return Read("calls.log"); }

    ChildResult Run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {PLANCAST_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const char* path = std::getenv("PATH");
        EnvironmentChanges environment = {
            {"PATH", dir.File("fakebin") + ":" + (path ? path : "/usr/bin:/bin")},
            {"SENTRID_ROOT", dir.File("root")},
            {"PLANCAST_TEST_LOG", dir.File("calls.log")},
            {"PLANCAST_TEST_DISK", dir.File("disk/staged.xml")},
        };
        std::filesystem::create_directories(dir.File("child"));
        return RunChild(PLANCAST_PROGRAM, argv, dir.path, environment, dir.File("child"), 120);
    }

private:
    void WriteProgram(const std::string& name, const std::string& body) const {
        std::string file = dir.Write("fakebin/" + name, "#!/bin/sh\n" + body);
        chmod(file.c_str(), 0755);
    }

    ScratchDir dir;
};

}  // namespace plancasttest
