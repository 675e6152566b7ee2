// The diagnostics web extension of sentrid: one DiagVekServer per server
// process. Start loads the application configuration, chooses the mode,
// opens the event log, starts the embedded web server through the pointers
// of ServerApi.h and registers the extension at "/diagnostics"; the
// destructor stops it all again. The static members are the state that
// every diagnostics page shares: they are read and written only while
// diagWEXOMutex is held.
#pragma once

#include "webserver/core/IsapiReference.h"
#include "framework/Mutex.h"
#include "webserver/services/templates/PageTemplates.h"
#include "ui/vek/private/sentrid/cli/SentridExport.h"
#include "ui/vek/private/sentrid/extension/IdentificationResult.h"
#include "xml/XmlObject.h"

#include <cstdint>
#include <string>

class EventLogFile;
struct EXTENSION_CONTROL_BLOCK;
struct WorkingSet;

// The URL at which the extension is registered.
constexpr const char* DiagnosticsUrlBase = "/diagnostics";

// Rows of the page-tag table, without its end row.
constexpr int DiagTagRowCount = 79;

class DiagVekServer {
public:
    DiagVekServer(const std::string& programName, const std::string& commandLine);
    // Stop; the engine's callback stays as it is.
    virtual ~DiagVekServer();
    DiagVekServer(const DiagVekServer&) = delete;
    DiagVekServer& operator=(const DiagVekServer&) = delete;

    // 0 when the server started and the extension is registered; else the
    // start status ORed with the registration status. Called once.
    int Start();
    // Shuts the server down (and closes the engine library) when one was
    // started, allows unloading, and ends the event log with its last event.
    void Stop();
    // Fills the registration record and registers it with the server
    // instance: 0, or the registry's failure code.
    int RegisterISAPIExtensions();

    // The registration record handed to the registry (all zero until
    // RegisterISAPIExtensions fills it).
    WEXOIsapiExtension registration;
    WorkingSet* serverHandle = nullptr;
    std::string programName;
    std::string commandLine;

    static const TagEntry Tags[DiagTagRowCount + 1];
    static IdentificationResult IDObject;  // the last reply to "<diagID/>"
    static std::string XmlCommandResult;   // the last engine reply
    // The request served now has administrator rights: its engine commands
    // go as the administrator's (set by the request entry for each request).
    static bool administratorRequest;
    static XmlObject diagConfigObject;     // diagconfig.xml as Start read it
    static std::string Language;           // the language sent to the engine
    static std::string testMode;           // "unattended" at first
    static bool advancedMode;              // destructive tests allowed
    static bool surveyOnlyEnvior;          // survey-only mode
    static bool interactive;
    static bool currentlyPromptingUser;
    static int row;
};

// The application's lock; always taken with DiagMutexTries tries.
SENTRID_EXPORT extern Mutex diagWEXOMutex;
constexpr unsigned DiagMutexTries = 9999;
// IPv4 address of the client of the current request, network byte order.
SENTRID_EXPORT extern uint32_t clientAddress;
// The event log while a DiagVekServer runs, else none.
SENTRID_EXPORT extern EventLogFile* pEventLog;
// The running extension object of the daemon or foreground server.
SENTRID_EXPORT extern DiagVekServer* pServer;
// The boot environment's language code ("de", "ja", ...), or empty.
SENTRID_EXPORT extern std::string quillonLanguage;

// Writes one event to the event log when there is one; safe on any thread
// while Start or Stop replace the log.
void WriteDiagEvent(const std::string& component, const std::string& caption, const std::string& description);

// Further state of the pages (under diagWEXOMutex): whether the engine was
// initialised, the extension's page directory (forward slashes) once
// registered, and the tab and menu page the header brings back.
extern bool engineInitialized;
extern std::string extensionDirectory;
// Both come back into the header's script, so they only ever hold one of
// the header's tab numbers and one of its own menu pages.
extern int currentTabIndex;             // 0 at first
extern const char* mostRecentMenuPage;  // "surveymenu.htm" at first
// Sets them from a rediscovery's fields currentTab and mostRecentMenu: each replaces
// currentTabIndex or mostRecentMenuPage only when it is exactly one of the
// header's tab numbers ("0" to "4") or menu pages; any other text, empty
// included, keeps the value there was.
void KeepHeaderReturn(const std::string& tab, const std::string& menuPage);

// Points the six server pointers of ServerApi.h at the server's own
// functions; done before any DiagVekServer starts.
void ConnectServerEntryPoints();

// The extension's entry points (C linkage; no exception leaves them).
extern "C" {
SENTRID_EXPORT int GetExtensionVersion(HSE_VERSION_INFO* version);
SENTRID_EXPORT uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);
SENTRID_EXPORT int TerminateExtension(uint32_t flags);
// The engine's events: a "diagEvent" element (tag compared without case)
// goes to the event log; anything else, and text that does not parse, is
// dropped.
SENTRID_EXPORT void DiagCallback(const char* text);
}

// The text of the engine's start: a diagConfig element with the language,
// and debugEnabled "1" while debug output is on.
std::string EngineConfiguration(const std::string& language);
// Sends the engine its start with the language, without a callback;
// raises JvrError "Unable to Initialize Diagnostics" (details: the reply's
// text) when the engine answers with an exception.
void StartEngine(const std::string& language);
// The engine's start for this process: binds DiagCallback, then sends the
// diagConfig element (language, debugEnabled); true once the reply was no
// exception. Without a Language nothing is sent (false). Only the first
// successful call sends anything.
bool InitializeEngine();
// Unbinds the callback and uninitialises the engine when it was initialised.
void UninitializeEngine();

// Whether "QUILLON", "SENTRID_CD" or "FACTORY" is set (any value); read at
// every call.
bool IsQuillonMode();
bool IsBootCdMode();
bool IsFactoryMode();

// Megabytes of system memory in an SMBIOS document: the sizes of the memory
// devices of every system-memory array.
unsigned GetSystemMemorySize(const XmlObject& smbios);

// The program's directory followed by "/html/diagnostics".
std::string GetExtensionDirectory();
