// Writing the two generated home-page ini files from the configuration
// string, and telling relocated agents to read them again.
#include "webserver/services/ini/IniFiles.h"

#include "webserver/roles/ClientRequestSeam.h"
#include "webserver/core/DebugLog.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/os/OSFiles.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/StartProblems.h"
#include "webserver/core/TempFiles.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const tag = "inifile";

const char generatedHeader[] =
    "; This is a generated file.  It will be modified each time an\r\n"
    "; WEXO is started.  Editing changes made to this file will not\r\n"
    "; be reflected until the affected WEXO's are restarted.  The\r\n"
    "; proper way to make configuration changes is to use the OPTIONS\r\n"
    "; link on the home page.\r\n"
    "\r\n";

void DropHeldTexts(WorkingSet* ws) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    FreeAndClear(&ws->MainIniText, tag, __LINE__);
    FreeAndClear(&ws->HomePageIniText, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
}

// The master asks every agent on another port to read its ini files again.
void NotifyRelocatedAgents(WorkingSet* ws) {
    std::vector<unsigned> ports;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next) {
        char port[9];
        CopyCut(port, r->HostInetPort, sizeof port);
        if (std::strcmp(r->Name, "/") == 0 || std::strcmp(port, "2301") == 0)
            continue;
        char* end = nullptr;
        unsigned long number = std::strtoul(port, &end, 10);
        if (end != port && *end == '\0' && number > 0 && number <= 0xFFFF)
            ports.push_back(static_cast<unsigned>(number));
    }
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    for (unsigned port : ports)
        WexoLoopbackGet(ws, port, "/Proxy/ReloadIniFile", nullptr);
}

}  // namespace

std::string WEXDConfigurationText(WorkingSet* ws, int placement) {
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    bool present = ws->OptionString != nullptr;
    std::string copy = present ? ws->OptionString : "";
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    if (!present)
        return "";
    std::string text = "[WEXDConfiguration]\r\n";
    for (size_t at = 0; at <= copy.size();) {
        size_t end = copy.find(';', at);
        if (end == std::string::npos)
            end = copy.size();
        std::string entry = copy.substr(at, end - at);
        at = end + 1;
        if (entry.empty())
            continue;
        std::string name = entry.substr(0, entry.find('='));
        int found = Placement(name.c_str());
        if (found == placement || (placement == 2 && found == 0))
            text += entry + "\r\n";
    }
    return text;
}

bool TzkWexoSaveTzkwexdIniFile(WorkingSet* ws, std::string* failedFile) {
    if (!ws || !ws->StartupInfo)
        return true;
    NormalizeLocalAccessKeys(ws, true);
    // The first file as it was, to be put back when the second cannot be
    // written: the pair changes together or not at all.
    std::string firstPath;
    std::string firstBefore;
    bool firstExisted = false;
    int failedAt = 0;
    int cause = 0;
    for (int placement = 1; placement <= 2 && !failedAt; ++placement) {
        char path[IniValueSize + 32];
        std::snprintf(path, sizeof path, GeneratedIniPattern, ws->StartupInfo->WBEMDirectory,
                      placement == 1 ? "" : "x");
        if (placement == 1) {
            firstPath = path;
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            firstExisted = fd >= 0 && ReadAll(fd, &firstBefore);
            if (fd >= 0)
                close(fd);
        }
        std::string settings = WEXDConfigurationText(ws, placement);
        std::string unknown = KeptUnknownRecords(ws, path);
        if (settings.empty() && !unknown.empty())
            settings = "[WEXDConfiguration]\r\n";
        std::string contents = generatedHeader + settings + unknown;
        // Beside the old file and renamed over it: a reader, or a writer that
        // dies half-way, never leaves a cut file; two writers each leave a
        // whole one.
        if (!ReplaceFileContents(path, contents.data(), contents.size(), 0664)) {
            cause = errno;
            failedAt = placement;
            if (failedFile)
                *failedFile = path;
            TzkWexoDebugPrint("TzkWexoSaveTzkwexdIniFile: error writing '%s': %s\n", path, std::strerror(cause));
            // The options page tells its own writes; a configuration's is
            // told here, once while it lasts.
            if (!failedFile)
                TellStartProblemOnce(std::string("write ") + path,
                                     "The ini file %s cannot be written (%s): the settings it would hold are not "
                                     "kept.",
                                     path, std::strerror(cause));
        } else {
            StartProblemGone(std::string("write ") + path);
        }
        DropHeldTexts(ws);
    }
    if (failedAt) {
        if (failedAt == 2 && firstExisted)
            ReplaceFileContents(firstPath.c_str(), firstBefore.data(), firstBefore.size(), 0664);
        errno = cause;
        return false;
    }
    if (IsMaster(ws))
        NotifyRelocatedAgents(ws);
    return true;
}
