// The simulated storage controller as its own program (kpdsim), linked at a
// path that stands for a serial line: with a firmware image it waits in
// boot mode for it, without one it runs its diagnostic firmware. Stopped
// when the object ends.
#pragma once

#include "testsupport/Eventually.h"
#include "testsupport/ProgramRun.h"

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

class ControllerProgram {
public:
    // `program` is kpdsim, run in `directory` with the environment changed
    // by `changes`; its output goes to `output`.
    ControllerProgram(const std::string& program, const std::string& link, const std::string& image,
                      const std::string& directory, const std::string& output, const EnvironmentChanges& changes = {})
        : link(link) {
        std::filesystem::create_directories(std::filesystem::path(link).parent_path());
        std::vector<std::string> arguments{"kpdsim", "--link", link};
        if (!image.empty())
            arguments.insert(arguments.end(), {"--boot", "--image", image});
        pid = StartChild(program, arguments, directory, changes, output);
        Eventually([&] { return std::filesystem::is_symlink(link); });
    }
    ~ControllerProgram() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    ControllerProgram(const ControllerProgram&) = delete;
    ControllerProgram& operator=(const ControllerProgram&) = delete;

    bool Ready() const { return std::filesystem::is_symlink(link); }

    std::string link;
    pid_t pid = -1;
};
