// Runs the engine driver program in a directory and collects its lines:
// the engine is loaded by file name in a fresh process, as the front end
// loads it.
#pragma once

#include "ai/tests/EngineTestSupport.h"
#include "testsupport/RunProgram.h"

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

// `environment` changes the driver's environment (RunProgram.h).
inline DriverOutput RunDriver(const std::string& directory, const std::vector<std::string>& arguments,
                              const EnvironmentChanges& environment = {}) {
    ProgramOutput run = RunProgram(BinDir() + "/enginedriver", arguments, environment, directory);
    DriverOutput output;
    output.status = run.status;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = run.text.find('\n', start)) != std::string::npos; start = end + 1)
        output.lines.push_back(run.text.substr(start, end - start));
    return output;
}

}  // namespace enginetest
