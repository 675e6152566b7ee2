// Stand-ins for the outside programs of removable media and the factory
// script: "mount" and "umount" first in PATH, "./sg_scan", "./sg_map" and
// "./plancast" in the program's directory, each recording its arguments in
// one shared log; and the fixed paths under a root prefix of the test's own.
#pragma once

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

class MediaFakes {
public:
    // `program`: the program's directory, where the SCSI tools and the
    // translator are looked for.
    MediaFakes(const ScratchDir& scratch, const std::string& program)
        : fakes(scratch.File("fakes")),
          root(scratch.File("root")),
          log(scratch.File("programs.log")),
          programDirectory(program) {
        std::filesystem::create_directories(fakes);
        std::filesystem::create_directories(root + "/mnt/floppy");
        // mount succeeds for the targets listed in "mountable", one a line.
        Fake(fakes + "/mount", "grep -qxF \"$1\" '" + scratch.File("mountable") + "' 2>/dev/null && exit 0\nexit 32");
        Fake(fakes + "/umount", "exit 0");
        mountable = scratch.File("mountable");
    }

    void Fake(const std::string& file, const std::string& body) const {
        std::ofstream(file) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log << "'\n" << body << "\n";
        chmod(file.c_str(), 0755);
    }
    // A program of the program's directory that prints the text.
    void Tool(const std::string& name, const std::string& output) const {
        std::ofstream(programDirectory + "/" + name + ".out") << output;
        Fake(programDirectory + "/" + name, "cat '" + programDirectory + "/" + name + ".out'");
    }
    void Mountable(const std::string& target) const { std::ofstream(mountable, std::ios::app) << target << "\n"; }
    void ScsiList(const std::string& text) const {
        std::filesystem::create_directories(root + "/proc/scsi");
        std::ofstream(root + "/proc/scsi/scsi") << text;
    }
    std::string Log() const {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void ClearLog() const { std::ofstream(log, std::ios::trunc); }

    std::string fakes, root, log, programDirectory, mountable;
    ScopedEnv path{"PATH", fakes + ":/usr/bin:/bin"};
    ScopedEnv rootPrefix{"SENTRID_ROOT", root};
};
