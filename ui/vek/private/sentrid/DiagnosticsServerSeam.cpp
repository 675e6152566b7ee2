// Stand-in for the diagnostics extension: a bare server instance with the
// extension's start record, no pages and no engine.
#include "DiagnosticsServerSeam.h"

#include "DaemonSignals.h"
#include "ServerApi.h"

#include <cstdio>
#include <cstring>

// Runs a bare web server and gives fixed answers in place of an engine: initialization succeeds,
// discovery does nothing, identification is complete at once. StartDiagnosticsServer fills
// `instance`, which DeleteDiagnosticsServer shuts down and clears. The foreground run calls both
// around a loop that lasts while serverActive is true.
std::atomic<bool> serverActive{false};

namespace {

WorkingSet* instance = nullptr;

}  // namespace

void ConnectDiagnosticsEntryPoints() {
    pWEXOStartupHTTPServer = WEXOStartupHTTPServer;
    pWEXOShutdownHTTPServer = WEXOShutdownHTTPServer;
    pWEXOBlockUnload = WEXOBlockUnload;
    pWEXOAllowUnload = WEXOAllowUnload;
    pWEXOSetIsapiStackSize = WEXOSetIsapiStackSize;
}

int StartDiagnosticsServer(const std::string&) {
    WEXOStartupInfo info;
    // Zeroed first, so that fields not set below do not hold leftover stack bytes.
    std::memset(&info, 0, sizeof info);
    info.Size = WEXOStartupInfoSize;
    info.Flags = StartupTryWbemPort;
    std::snprintf(info.WEXOName, sizeof info.WEXOName, "%s", "MarketingName: Orvane Perceva Diagnostics");
    std::snprintf(info.ExtensionBase, sizeof info.ExtensionBase, "%s", "html");
    return WEXOStartupHTTPServer(&info, &instance);
}

void SetUpDiagnosticsLanguage(const std::string&) {}

bool InitializeDiagnosticsEngine() { return true; }

void RunDiagnosticsDiscovery(unsigned) {}

bool DiagnosticsSurveyOnly() { return false; }

void LoadIdentificationResult(const std::string&) {}

void DeleteDiagnosticsServer() {
    WEXOShutdownHTTPServer(instance);
    instance = nullptr;
}

int RunForegroundDiagnosticsServer(const std::string&, const std::string& commandLine) {
    if (StartDiagnosticsServer(commandLine) != 0)
        return 1;
    // Set only after a successful start, so a failed one returns 1 with the flag untouched; set
    // before the loop, which would otherwise end at once.
    serverActive = true;
    // Clearing the flag takes effect when the current wait returns.
    while (serverActive)
        WaitForDaemonEvent(3000);
    DeleteDiagnosticsServer();
    return 0;
}

bool StartDiscoveryEngine(const std::string&) { return true; }

std::string IdentifyOnce() { return "<diagOutput type=\"idResult\" percentComplete=\"100\"/>"; }

void EndDiscoveryEngine() {}
