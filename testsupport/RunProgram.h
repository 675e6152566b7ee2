// Runs a program in a child process and collects what it writes to standard
// output: with arguments, optionally in another directory and with some
// environment variables set (or, with no value, removed) on top of the
// test's own environment.
#pragma once

#include "testsupport/ProgramRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct ProgramOutput {
    int status = -1;  // the exit status; -1 when the program did not exit
    std::string text;
};

inline ProgramOutput RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const EnvironmentChanges& changes = {}, const std::string& directory = "") {
    // Everything the child needs is built before the fork.
    std::vector<std::string> environment = ChildEnvironment(changes);
    std::vector<std::string> argumentTexts = {program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> envp = ExecList(environment), argv = ExecList(argumentTexts);

    ProgramOutput output;
    int out[2];
    if (pipe(out) != 0)
        return output;
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (!directory.empty() && chdir(directory.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        return output;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        output.text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}
