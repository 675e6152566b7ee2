// What the web daemon takes from the diagnostics extension: making and
// starting its server, the language and engine set-up, the discovery
// passes, survey-only mode, the identification result, and deleting the
// server again. The server's state (serverActive) is WebDaemon.h's.
#pragma once

#include "ui/vek/private/sentrid/daemon/WebDaemon.h"

#include <string>

// Points the server's entry-point pointers at the server.
void ConnectDiagnosticsEntryPoints();
// Makes the extension object and starts it: 0, or the start's status.
int StartDiagnosticsServer(const std::string& commandLine);
// Under the application lock: the pages' language, the boot environment's
// language under QUILLON, the translator.
void SetUpDiagnosticsLanguage(const std::string& language);
// Under the application lock: the engine's start; false when it failed.
bool InitializeDiagnosticsEngine();
// The identification passes until 100 percent or the stop.
void RunDiagnosticsDiscovery(unsigned pauseMilliseconds);
// Whether the started extension runs in survey-only mode.
bool DiagnosticsSurveyOnly();
// Under the application lock: the identification result from the file.
void LoadIdentificationResult(const std::string& path);
// Waits for a request that holds the application lock, then deletes the
// extension object (its server stops).
void DeleteDiagnosticsServer();
// The foreground server of "-w now"; returns its exit code.
int RunForegroundDiagnosticsServer(const std::string& language, const std::string& commandLine);

// The engine in the survey-only discovery's child: its start with the
// language, one "<diagID/>" reply, and its end.
bool StartDiscoveryEngine(const std::string& language);
std::string IdentifyOnce();
void EndDiscoveryEngine();
