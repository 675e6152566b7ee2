// The daemon's calls into the diagnostics extension (DiagVekServer.h and
// the foreground server's WebDaemon.h).
#include "ui/vek/private/sentrid/daemon/DaemonExtension.h"

#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "ui/vek/EngineBridge.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"

void ConnectDiagnosticsEntryPoints() { ConnectServerEntryPoints(); }

int StartDiagnosticsServer(const std::string& commandLine) {
    // The global is set before the start is tried, so the object stays in pServer even when Start
    // returns a failure; the daemon child's orderly end then deletes it through
    // DeleteDiagnosticsServer.
    pServer = new DiagVekServer(GetProgramName(), commandLine);
    dbgprintf("DiagVekServer created. now starting server\n");
    return pServer->Start();
}

void SetUpDiagnosticsLanguage(const std::string& language) { SetUpServerLanguage(language); }

bool InitializeDiagnosticsEngine() {
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    return InitializeEngine();
}

void RunDiagnosticsDiscovery(unsigned pauseMilliseconds) { RunDiscoveryPasses(pauseMilliseconds); }

bool DiagnosticsSurveyOnly() { return DiagVekServer::surveyOnlyEnvior; }

void LoadIdentificationResult(const std::string& path) {
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    // Loaded into a local object first, so a file that cannot be loaded leaves the earlier
    // identification result as it was.
    XmlObject result;
    if (result.LoadFromFile(path))
        DiagVekServer::IDObject = result;
}

void DeleteDiagnosticsServer() {
    {
        // A request that holds the lock finishes first.
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    }
    delete pServer;
    // Cleared so that a second call deletes a null pointer, which does nothing.
    pServer = nullptr;
}

int RunForegroundDiagnosticsServer(const std::string& language, const std::string& commandLine) {
    return RunForegroundServer(language, commandLine);
}

bool StartDiscoveryEngine(const std::string& language) {
    // Sets only the language and takes no lock here, unlike SetUpDiagnosticsLanguage and
    // InitializeDiagnosticsEngine.
    DiagVekServer::Language = language;
    return InitializeEngine();
}

// Hands the reply back as text; IDObject is not updated here, as it is in RunDiscoveryPasses.
std::string IdentifyOnce() { return EngineExecute("<diagID/>"); }

void EndDiscoveryEngine() { UninitializeEngine(); }
