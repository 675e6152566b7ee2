// The diagnostics extension inside a test: a program directory of sentrid
// in a scratch directory (the page templates as the build copies them, the
// translator's library, an engine library as ./libjvri.so), in which the
// process works, with main's argument 0 naming the program there, and the
// extension's shared state as a fresh process has it. The scripted engine
// is driven through its script file (ScriptedEngine.cpp).
#pragma once

#include "ui/vek/private/sentrid/cli/CommandLine.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "xml/DynamicLib.h"
#include "ui/vek/EngineBridge.h"
#include "testsupport/FormEncoding.h"
#include "testsupport/ScratchDir.h"
#include "webserver/core/ServerApi.h"
#include "testsupport/WorkingDirectory.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace diagtest {

// Whether the text holds the part; how often it holds it (overlaps count).
inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
inline int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

const std::string binDirectory = SENTRID_BIN_DIR;
const std::string scriptedEngine = SCRIPTED_ENGINE;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ::FormEncoded;

// The diagRun the scripted engine got last, as its reply kept in
// DiagVekServer::XmlCommandResult echoes it; an empty element when that
// reply echoes none.
inline XmlObject EchoedRun() {
    if (DiagVekServer::XmlCommandResult.empty())
        return XmlObject();
    XmlObject reply(DiagVekServer::XmlCommandResult);
    if (reply.GetContent().find("<diagRun") == std::string::npos)
        return XmlObject();
    return XmlObject(reply.GetContent());
}

// Points the six server pointers of ServerApi.h at the given functions
// (null: none).
inline void SetServerEntryPoints(PWEXOStartupHTTPServer start, PWEXOShutdownHTTPServer shutdown, PWEXOBlockUnload block,
                                 PWEXOAllowUnload allow, PWEXORegisterIsapiExtension registration,
                                 PWEXOSetIsapiStackSize stackSize) {
    pWEXOStartupHTTPServer = start;
    pWEXOShutdownHTTPServer = shutdown;
    pWEXOBlockUnload = block;
    pWEXOAllowUnload = allow;
    pWEXORegisterIsapiExtension = registration;
    pWEXOSetIsapiStackSize = stackSize;
}

inline void ClearServerEntryPoints() { SetServerEntryPoints(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }

// Puts the extension's shared state back as a process starts with it.
inline void ResetDiagState() {
    UninitializeEngine();
    if (engineLibraryHandle != DLIB_NONE)
        EngineUninitialize();
    DiagVekServer::IDObject = XmlObject();
    DiagVekServer::XmlCommandResult.clear();
    DiagVekServer::diagConfigObject = XmlObject();
    DiagVekServer::Language.clear();
    DiagVekServer::testMode = "unattended";
    DiagVekServer::advancedMode = false;
    DiagVekServer::surveyOnlyEnvior = false;
    quillonLanguage.clear();
    clientAddress = 0;
    engineInitialized = false;
    currentTabIndex = 0;
    mostRecentMenuPage = "surveymenu.htm";
}

class DiagProgram {
public:
    // The program directory `directory` with the given engine library
    // (none for an empty path).
    explicit DiagProgram(const std::string& directory, const std::string& engine = scriptedEngine) : path(directory) {
        namespace fs = std::filesystem;
        fs::create_directories(path + "/html");
        fs::copy(binDirectory + "/html/diagnostics", path + "/html/diagnostics", fs::copy_options::recursive);
        fs::create_symlink(binDirectory + "/libtextxml.so", path + "/libtextxml.so");
        if (!engine.empty())
            fs::create_symlink(engine, path + "/libjvri.so");
        // The program found through argument 0 is this test process, which
        // started as the program (with its arguments) runs no case and ends
        // with an error (testsupport/SkipReportingMain.cpp).
        argument0 = path + "/sentrid";
        fs::create_symlink(fs::canonical("/proc/self/exe"), argument0);
        arguments = {&argument0[0], nullptr};
        savedArgc = main_argc;
        savedArgv = main_argv;
        main_argc = 1;
        main_argv = arguments.data();
        inside = std::make_unique<WorkingDirectory>(path);
        ResetDiagState();
    }
    ~DiagProgram() {
        ResetDiagState();
        inside.reset();
        main_argc = savedArgc;
        main_argv = savedArgv;
    }
    DiagProgram(const DiagProgram&) = delete;
    DiagProgram& operator=(const DiagProgram&) = delete;

    // The scripted engine's script: the attributes of its script element.
    void Script(const std::string& attributes) const {
        std::ofstream(path + "/scriptedengine.xml") << "<script " << attributes << "/>";
    }
    // The calls the scripted engine recorded so far.
    std::string EngineLog() const { return ReadFile(path + "/scriptedengine.log"); }
    std::string Pages() const { return path + "/html/diagnostics"; }
    void WritePage(const std::string& name, const std::string& text) const {
        std::ofstream(Pages() + "/" + name) << text;
    }

    std::string path;

private:
    std::string argument0;
    std::vector<char*> arguments;
    int savedArgc = 0;
    char** savedArgv = nullptr;
    std::unique_ptr<WorkingDirectory> inside;
};

}  // namespace diagtest
