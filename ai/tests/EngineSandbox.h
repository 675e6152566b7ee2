// A working directory for the engine as the front end sets it up: the
// engine, the libraries it needs and the components beside each other,
// with the engine driven by the test driver program.
#pragma once

#include "ScratchDir.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

class EngineSandbox {
public:
    EngineSandbox() {
        char here[PATH_MAX];
        outputDir = getcwd(here, sizeof here);  // tests start in the output directory
        for (const char* library : {"libjvri.so", "libtextxml.so", "libjvrcommon.so"})
            Link(outputDir + "/" + library, library);
    }

    // The sample component (under `name`) with its catalogs.
    void AddSampleComponent(const std::string& name = "libchecksample.so") {
        std::string testlib = std::filesystem::path(outputDir).parent_path().string() + "/testlib";
        Link(testlib + "/libchecksample.so", name);
        for (const char* catalog : {"checksample.en.xml", "checksample.err.xml"})
            if (!std::filesystem::exists(dir.File(catalog)))
                Link(testlib + "/" + catalog, catalog);
    }

    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(dir.File(name), std::ios::binary) << text;
    }

    // Runs the driver in the sandbox: settings, then each command. Returns
    // its standard output (INIT, REPLY and EVENT lines).
    std::string Drive(const std::string& settings, const std::vector<std::string>& commands = {}) const {
        std::string command = "cd '" + dir.path + "' && '" + outputDir + "/enginedriver' " + Quote(settings);
        for (const std::string& c : commands)
            command += " " + Quote(c);
        command += " 2>'" + dir.File("driver.err") + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            throw std::runtime_error("cannot run the engine driver");
        std::string output;
        char buffer[4096];
        while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        status = pclose(pipe);
        return output;
    }

    std::string Errors() const {
        std::ifstream in(dir.File("driver.err"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ScratchDir dir;
    std::string outputDir;
    mutable int status = 0;

private:
    void Link(const std::string& target, const std::string& name) {
        std::filesystem::create_symlink(target, dir.File(name));
    }

    static std::string Quote(const std::string& text) {
        std::string quoted = "'";
        for (char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
};
