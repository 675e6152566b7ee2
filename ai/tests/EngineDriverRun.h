// Runs the engine driver program in a directory and collects its lines:
// the engine is loaded by file name in a fresh process, as the front end
// loads it.
#pragma once

#include "EngineTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace enginetest {

struct DriverOutput {
    int status = -1;
    std::vector<std::string> lines;

    // The texts of the lines that begin with the label ("REPLY", "EVENT",
    // "INIT", "TIMEOUT"), with their line breaks back.
    std::vector<std::string> With(const std::string& label) const {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.compare(0, label.size() + 1, label + " ") != 0)
                continue;
            std::string text;
            for (size_t i = label.size() + 1; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                    text += '\n';
                    ++i;
                } else {
                    text += line[i];
                }
            }
            found.push_back(text);
        }
        return found;
    }
};

inline DriverOutput RunDriver(const std::string& directory, const std::vector<std::string>& arguments) {
    DriverOutput output;
    int out[2];
    if (pipe(out) != 0)
        return output;
    std::string program = BinDir() + "/enginedriver";
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        output.lines.push_back(text.substr(start, end - start));
    return output;
}

}  // namespace enginetest
