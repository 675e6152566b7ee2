// The DiagVekServer object: the extension's start and stop, its shared
// state, its entry points, the engine's event callback and the engine's
// start and end for the process.
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"

#include "xml/DebugOutput.h"
#include "ui/vek/EngineBridge.h"
#include "ui/vek/EventLogFile.h"
#include "webserver/core/ExtensionRegistry.h"
#include "platform/outside/FixedPath.h"
#include "webserver/http/IsapiControlBlock.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"
#include "ui/vek/private/sentrid/daemon/WebDaemon.h"
#include "webserver/core/ServerApi.h"
#include "xml/Translator.h"
#include "xml/TreeMemoryCache.h"
#include "webserver/core/WexoStartupInfo.h"
#include "webserver/os/OSThreadIdle.h"
#include "platform/jvrcommon/jvrcommon.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

// The members below exist once per process, not once per server object, so a later DiagVekServer
// finds the values an earlier one left. Start reloads diagConfigObject, but it only ever switches
// advancedMode and surveyOnlyEnvior on.
IdentificationResult DiagVekServer::IDObject;
std::string DiagVekServer::XmlCommandResult;
bool DiagVekServer::administratorRequest = false;
XmlObject DiagVekServer::diagConfigObject;
std::string DiagVekServer::Language;
std::string DiagVekServer::testMode = "unattended";
bool DiagVekServer::advancedMode = false;
bool DiagVekServer::surveyOnlyEnvior = false;
bool DiagVekServer::interactive = false;
bool DiagVekServer::currentlyPromptingUser = false;
int DiagVekServer::row = 0;

Mutex diagWEXOMutex;
uint32_t clientAddress = 0;
EventLogFile* pEventLog = nullptr;
DiagVekServer* pServer = nullptr;
std::string quillonLanguage;

bool engineInitialized = false;
std::string extensionDirectory;
int currentTabIndex = 0;
const char* mostRecentMenuPage = "surveymenu.htm";

namespace {

const char* const productName = "Orvane Perceva Diagnostics";
const char* const eventLogPath = "html/diagnostics/eventlog.js";
constexpr int eventLogMaximumSize = 131072;
constexpr uint32_t extensionFlags = IsapiFlagSerializeAll | IsapiFlagSerializePerUrl;  // 12
constexpr uint32_t isapiStackSize = 128000;
constexpr unsigned smallMemoryMegabytes = 128;
// Components left unloaded on a boot environment with little memory.
const char* const smallMemoryComponents[] = {"checkpointer", "checkinput", "checkgfx"};
const char* const bootLanguageFile = "/root/tresko/language.txt";

// The boot environment's three-letter codes and the codes they stand for.
const struct {
    const char* file;
    const char* code;
} bootLanguages[] = {
    {"ENG", "en"}, {"FRE", "fr"}, {"ITA", "it"}, {"GER", "de"}, {"SPA", "es"}, {"JPN", "ja"},
};

// Guards pEventLog against its replacement while engine threads write.
std::mutex eventLogLock;

const char* const description =
    "This utility displays information about your system's hardware and software configuration, and performs "
    "system and component tests to ensure your system is operating properly.";

// The first match wins when several variables are set: with both SENTRID_CD and QUILLON the mode
// is "diagscd", not "quillon". Start compares the result with the configuration's mode/@envior.
std::string ModeName() {
    if (IsFactoryMode())
        return "factory";
    if (IsBootCdMode())
        return "diagscd";
    if (IsQuillonMode())
        return "quillon";
    return "online";
}

// diagconfig.xml of the working directory; a missing or broken file reads
// as empty.
void LoadDiagConfig() {
    // diagConfigObject outlives a server object, so the content of an earlier load is dropped
    // first.
    DiagVekServer::diagConfigObject.Clear();
    try {
        DiagVekServer::diagConfigObject.LoadFromFile("diagconfig.xml");
    } catch (const std::exception& error) {
        dbgprintf("diagconfig.xml not read: %s\n", error.what());
        // A load that failed half way may have left elements behind; clearing again makes the
        // object empty, so lookups give their defaults.
        DiagVekServer::diagConfigObject.Clear();
    }
}

// On a boot environment with at most 128 MB of memory the pointing-device,
// keyboard and video components are not loaded.
void LeaveOutComponentsOnSmallMemory() {
    dbgprintf("%s(%s) calling qhxGetSmbiosInfo\n", "Start", __FILE__);
    XmlObject smbios;
    try {
        // If this throws, smbios stays empty and GetSystemMemorySize returns 0, so an unreadable
        // document is treated like a machine with little memory.
        smbios = XmlObject(qhxGetSmbiosInfo());
    } catch (const std::exception& error) {
        dbgprintf("SMBIOS document not read: %s\n", error.what());
    }
    // Exactly 128 MB still counts as small: 128 goes on to the loop, 129 returns here.
    if (GetSystemMemorySize(smbios) > smallMemoryMegabytes)
        return;
    for (const char* component : smallMemoryComponents) {
        std::string filter = std::string("@#") + xmldef::name + "='" + component + "'";
        // A component that the configuration does not list is passed over; no element is added for
        // it.
        if (XmlObject* tc = DiagVekServer::diagConfigObject.FindFirstMatch("tc", filter))
            tc->SetAttribute("load", "0");
    }
    // This writes over the file that LoadDiagConfig reads, so a later start in the same directory
    // finds the components already switched off.
    DiagVekServer::diagConfigObject.SaveToFile("diagconfig.xml");
}

// The boot environment's language from its language file, when it has one.
void ReadBootLanguage() {
    std::FILE* file = std::fopen(FixedPath(bootLanguageFile).c_str(), "r");
    if (!file)
        return;
    char line[256] = "";
    // fgets keeps the line end, so more than two characters are asked for and just the first three
    // are taken: "GER" with its newline becomes "GER" and then "de". A code that is not in the
    // table stays as it was read.
    if (std::fgets(line, sizeof line, file) && std::strlen(line) > 2) {
        quillonLanguage.assign(line, 3);
        for (const auto& row : bootLanguages)
            if (quillonLanguage == row.file)
                quillonLanguage = row.code;
    }
    std::fclose(file);
}

// snprintf cuts a text that is too long at size - 1 characters and still ends it with a null, so a
// fixed field of a server record is not overrun.
void CopyText(char* field, size_t size, const std::string& text) { std::snprintf(field, size, "%s", text.c_str()); }

// Builds the HTML table that RegisterISAPIExtensions hands over as the extension's description.
// The row for the configuration page is added only while debug output is on and outside the boot
// environment.
std::string RegistrationDescription() {
    std::string html =
        std::string(
            "<table><tr><td><a href='diagnostics/default.htm' target='_blank' "
            "onClick=window.open('/diagnostics/diagstart.htm','diagStart','width=500,height=200,dependent=yes,"
            "directories=no,hotkeys=no,location=no,menubar=no,resizable=no,status=no,toolbar=no')><img "
            "src='/diagnostics/diagnostics.gif' alt='") +
        productName + "'></a></td><td><font face=arial size=2>" + Translate(description) + "</font></td></tr>";
    if (DebugOutputEnabled() && !IsQuillonMode())
        html += "<tr><td><a href='/diagnostics/configframe.htm'><img src='/diagnostics/diagconfig.gif' alt='" +
                Translate("Orvane Perceva Diagnostics Configuration") + "'></a></td><td><font face=arial size=2>" +
                Translate("Configures Orvane Perceva Diagnostics") + "</font></td></tr>";
    return html + "</table>";
}

}  // namespace

void WriteDiagEvent(const std::string& component, const std::string& caption, const std::string& description) {
    // The lock covers both the test and the write; without it Start or Stop could delete the log
    // between the two.
    std::lock_guard<std::mutex> hold(eventLogLock);
    if (pEventLog)
        pEventLog->Write(component, caption, description);
}

// The empty parentheses zero the registration record, which is the state promised until
// RegisterISAPIExtensions fills it.
DiagVekServer::DiagVekServer(const std::string& programName, const std::string& commandLine)
    : registration(), programName(programName), commandLine(commandLine) {}

DiagVekServer::~DiagVekServer() { Stop(); }

int DiagVekServer::Start() {
    // A stop asked of an earlier server of this process is not this one's.
    ClearDaemonStopAsked();
    // The configuration has to be loaded before the survey-only test and before
    // LeaveOutComponentsOnSmallMemory, as both work on diagConfigObject.
    LoadDiagConfig();
    std::string mode = ModeName();
    if (IsFactoryMode())
        advancedMode = true;
    // Survey-only needs both attributes: surveyOnly="1" with envior="online" takes effect when
    // none of the three mode variables is set, and has no effect when QUILLON is.
    if (diagConfigObject.GetXpathValue("mode/@surveyOnly", "") == "1" &&
        diagConfigObject.GetXpathValue("mode/@envior", "") == mode)
        surveyOnlyEnvior = true;

    {
        // The old log is deleted and the new one put in place under one lock, so an engine thread
        // sees either of them but not a deleted one. The block ends before WriteDiagEvent is
        // called, because that takes the same non-recursive mutex.
        std::lock_guard<std::mutex> hold(eventLogLock);
        delete pEventLog;
        pEventLog = new EventLogFile(eventLogPath, eventLogMaximumSize);
    }
    WriteDiagEvent(programName, Translate("Diagnostics Started"), commandLine);

    if (IsQuillonMode())
        LeaveOutComponentsOnSmallMemory();

    // The pages' trees are built on the server's pooled threads: a thread
    // whose work has ended gives back the tree memory it kept.
    OSSetThreadIdleCall(TreeMemoryGiveBack);

    WEXOStartupInfo info;
    // Fields that are not set below reach the server as zero.
    std::memset(&info, 0, sizeof info);
    info.Size = WEXOStartupInfoSize;
    info.Flags = StartupTryWbemPort;
    CopyText(info.WEXOName, sizeof info.WEXOName, std::string("MarketingName: ") + productName);
    CopyText(info.ExtensionBase, sizeof info.ExtensionBase, "html");

    dbgprintf("%s(%s) calling pWEXOStartupHTTPServer\n", "Start", __FILE__);
    // Without a server function the start counts as failed. The steps after it run whatever the
    // status, registration included, and serverHandle is then whatever the start left in it.
    int status = pWEXOStartupHTTPServer ? pWEXOStartupHTTPServer(&info, &serverHandle) : WexoPlatformFailed;
    dbgprintf("%s(%s) iStatus is %d; calling pWEXOBlockUnload\n", "Start", __FILE__, status);
    if (pWEXOBlockUnload)
        pWEXOBlockUnload();
    dbgprintf("%s(%s) calling RegisterISAPIExtensions\n", "Start", __FILE__);
    int registered = RegisterISAPIExtensions();
    dbgprintf("%s(%s) iRegStatus is %d\n", "Start", __FILE__, registered);

    // quillonLanguage is filled here, for pages such as Default that choose their layout by it.
    if (IsQuillonMode())
        ReadBootLanguage();
    // The OR is 0 only when both codes are 0. When both steps fail the value mixes their bits, so
    // it serves as a yes or no and not as a code to look up.
    return status | registered;
}

int DiagVekServer::RegisterISAPIExtensions() {
    // The record takes pointers into these local strings and arrays, so they must stay alive and
    // unchanged until the registration call returns.
    std::string html = RegistrationDescription();
    std::string configure = "<!=Configure>Configure the local HTTP Server<!/Configure>";
    char english[] = "ENG";
    char generic[] = "GENERIC";
    // Two entries with only the first filled: the second stays all zero, and the counts of 2 given
    // below include it.
    WEXOMessage descriptions[2] = {};
    descriptions[0] = {12, english, &html[0]};
    WEXOMessage propertyDescriptions[2] = {};
    propertyDescriptions[0] = {12, english, &configure[0]};
    WEXOIsapiProperty properties[2] = {};
    properties[0] = {24, generic, 2, propertyDescriptions, 4, 4};

    std::string directory = GetExtensionDirectory();
    // The directory is used as a URL base and kept in extensionDirectory, so backslashes become
    // forward slashes before either copy is made.
    std::replace(directory.begin(), directory.end(), '\\', '/');
    extensionDirectory = directory;

    // Assigning a fresh record wipes the values of an earlier registration before the fields are
    // filled.
    registration = WEXOIsapiExtension();
    registration.Size = sizeof registration;
    CopyText(registration.Name, sizeof registration.Name, DiagnosticsUrlBase);
    CopyText(registration.UrlBase, sizeof registration.UrlBase, directory);
    registration.Flags = extensionFlags;
    registration.DescriptionCount = 2;
    registration.Description = descriptions;
    registration.PropertiesCount = 2;
    registration.Properties = properties;
    registration.StatusCount = 0;
    registration.Status = nullptr;
    registration.GetExtensionVersion = GetExtensionVersion;
    registration.HttpExtensionProc = HttpExtensionProc;
    registration.TerminateExtension = TerminateExtension;

    if (pWEXOSetIsapiStackSize)
        pWEXOSetIsapiStackSize(serverHandle, isapiStackSize);
    // With no registration function the result is IsapiBadRecord, which makes Start's combined
    // status non-zero.
    int result = pWEXORegisterIsapiExtension ? pWEXORegisterIsapiExtension(serverHandle, &registration)
                                             : IsapiBadRecord;
    // The lists lived for the call only: the registry keeps copies.
    registration.Description = nullptr;
    registration.Properties = nullptr;
    return result;
}

void DiagVekServer::Stop() {
    // The handle marks a running server. It is cleared below, so a second Stop, such as the
    // destructor's after an explicit one, does not shut the server or the engine down twice.
    if (serverHandle) {
        if (pWEXOShutdownHTTPServer)
            pWEXOShutdownHTTPServer(serverHandle);
        serverHandle = nullptr;
        // Called without asking engineInitialized, since StartEngine starts the engine and leaves
        // that flag alone.
        EngineUninitialize();
        engineInitialized = false;
    }
    if (pWEXOAllowUnload)
        pWEXOAllowUnload();
    // This first look only decides whether there is a log to end, so that a Stop without one
    // returns without the wait.
    EventLogFile* log;
    {
        std::lock_guard<std::mutex> hold(eventLogLock);
        log = pEventLog;
    }
    if (!log)
        return;
    // The wait is made with the lock released, so events that still arrive from other threads can
    // be written ahead of the closing event.
    SleepMS(100);
    std::lock_guard<std::mutex> hold(eventLogLock);
    // Tested again because the lock was free during the wait and the log may have gone meanwhile.
    if (pEventLog) {
        // Written directly and not through WriteDiagEvent, which would lock eventLogLock a second
        // time on this thread.
        pEventLog->Write(programName, Translate("Diagnostics Completed"), "");
        delete pEventLog;
        pEventLog = nullptr;
    }
}

// Start, RegisterISAPIExtensions and Stop reach the server through these pointers and test each
// for null, so skipping this call shows up as a failed start and not as a crash.
void ConnectServerEntryPoints() {
    pWEXOStartupHTTPServer = WEXOStartupHTTPServer;
    pWEXOShutdownHTTPServer = WEXOShutdownHTTPServer;
    pWEXOBlockUnload = WEXOBlockUnload;
    pWEXOAllowUnload = WEXOAllowUnload;
    pWEXORegisterIsapiExtension = WEXORegisterIsapiExtension;
    pWEXOSetIsapiStackSize = WEXOSetIsapiStackSize;
}

extern "C" int GetExtensionVersion(HSE_VERSION_INFO* version) {
    if (!version)
        return 0;
    version->dwExtensionVersion = 1;
    return 1;
}

extern "C" int TerminateExtension(uint32_t) { return 1; }

extern "C" void DiagCallback(const char* text) {
    try {
        // A null text becomes an empty string, as constructing a std::string from a null pointer
        // is undefined.
        XmlObject event(text ? text : "");
        if (event.CompareTag("diagEvent") != 0)
            return;
        // The description attribute takes precedence; the element's content is used only when the
        // attribute is empty.
        std::string description = event.GetAttributeValue(xmldef::description);
        if (description.empty())
            description = event.GetContent();
        WriteDiagEvent(event.GetAttributeValue(xmldef::component), event.GetAttributeValue(xmldef::caption),
                       description);
    } catch (...) {
        // An event that does not parse is dropped; nothing may reach the
        // engine's thread.
    }
}

std::string EngineConfiguration(const std::string& language) {
    XmlObject configuration;
    configuration.SetTag(xmldef::diagConfig);
    configuration.SetAttribute(xmldef::language, language);
    // With debug output off the attribute is left out and not set to "0".
    if (DebugOutputEnabled())
        configuration.SetAttribute(xmldef::debugEnabled, "1");
    return configuration.GetXmlString();
}

// Leaves engineInitialized as it is, so a later InitializeEngine still sends its own start.
void StartEngine(const std::string& language) {
    XmlObject reply(EngineInitialize(EngineConfiguration(language)));
    if (compare_nocase(reply.GetAttributeValue(xmldef::type), xmldef::exception) == 0)
        throw JvrError("Unable to Initialize Diagnostics", reply.GetContent());
}

bool InitializeEngine() {
    if (engineInitialized)
        return true;
    // Bound before the engine starts, so events raised during the start already reach the log. The
    // binding stays even when the missing Language ends the call on the next lines.
    EngineSetCallback(DiagCallback);
    if (DiagVekServer::Language.empty())
        return false;
    XmlObject reply(EngineInitialize(EngineConfiguration(DiagVekServer::Language)));
    // An exception reply leaves the flag false, so the next call tries again.
    if (compare_nocase(reply.GetAttributeValue(xmldef::type), xmldef::exception) != 0)
        engineInitialized = true;
    return engineInitialized;
}

void UninitializeEngine() {
    if (!engineInitialized)
        return;
    // The callback goes first, so that events raised while the engine closes no longer come in.
    EngineSetCallback(nullptr);
    EngineUninitialize();
    engineInitialized = false;
}

// Only the presence of the variable counts: QUILLON=0 or an empty value switches the mode on as
// well.
bool IsQuillonMode() { return std::getenv("QUILLON") != nullptr; }
bool IsBootCdMode() { return std::getenv("SENTRID_CD") != nullptr; }
bool IsFactoryMode() { return std::getenv("FACTORY") != nullptr; }

// Walks from each SMBIOS type 16 structure (memory array) whose use is 3 (system memory) to the
// type 17 structures (memory devices) that carry its handle, and adds up their sizes. Arrays of
// another use, such as video memory, are passed over. An empty document gives 0.
unsigned GetSystemMemorySize(const XmlObject& smbios) {
    unsigned total = 0;
    std::string arrays = std::string("@") + xmldef::type + "='16'";
    std::string systemMemory = std::string("@") + xmldef::name + "='" + smbdef::use + "' @" + smbdef::raw + "='3'";
    for (const XmlObject* array : smbios.FindMatchingObjects(xmldef::structure, arrays)) {
        if (!array->FindFirstMatch(xmldef::property, systemMemory))
            continue;
        char filter[160];
        std::snprintf(filter, sizeof filter, "@%s='17' @%s='%s'", xmldef::type, smbdef::arrayHandle,
                      array->GetAttributeValue(smbdef::handle).c_str());
        std::string size = std::string("@") + xmldef::name + "='" + smbdef::size + "'";
        for (const XmlObject* device : smbios.FindMatchingObjects(xmldef::structure, filter)) {
            const XmlObject* property = device->FindFirstMatch(xmldef::property, size);
            if (!property)
                continue;
            unsigned megabytes = 0;
            // The raw value is hexadecimal without a prefix: "0200" is scanned as 0x0200 and adds
            // 512, so two such devices make 1024. A value that does not scan adds 0.
            if (std::sscanf(("0x" + property->GetAttributeValue(smbdef::raw)).c_str(), "%x", &megabytes) != 1)
                megabytes = 0;
            total += megabytes;
        }
    }
    return total;
}

// Cuts the program's name off its full path: "/opt/diag/sentrid" gives
// "/opt/diag/html/diagnostics".
std::string GetExtensionDirectory() {
    std::string path = GetProgramFullPath();
    std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(slash);
    return path + "/html/diagnostics";
}
