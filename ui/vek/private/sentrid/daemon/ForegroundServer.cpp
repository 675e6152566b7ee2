// The foreground server ("sentrid -w now") and the stop of the server.
#include "ui/vek/private/sentrid/daemon/WebDaemon.h"

#include "ui/vek/private/sentrid/daemon/DaemonControl.h"
#include "ui/vek/private/sentrid/daemon/DaemonSignals.h"
#include "xml/DebugOutput.h"
#include "ui/vek/private/sentrid/extension/DiagForms.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ui/vek/private/sentrid/cli/ProgramLocation.h"
#include "xml/Translator.h"
#include "platform/jvrcommon/jvrcommon.h"
#include "xml/xmldef.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

std::atomic<bool> serverActive{false};

namespace {
std::atomic<bool> stopAsked{false};
}  // namespace

bool DaemonStopAsked() { return stopAsked; }

void MarkDaemonStopAsked() { stopAsked = true; }

void ClearDaemonStopAsked() { stopAsked = false; }

namespace {

constexpr unsigned discoveryPauseMilliseconds = 5000;
constexpr unsigned idleMilliseconds = 3000;
constexpr unsigned wakeMilliseconds = 100;

// Waits the time, or less once the server is stopped; signals to the
// server reach it meanwhile (DaemonSignals.h).
void PauseWhileActive(unsigned milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (serverActive && std::chrono::steady_clock::now() < end)
        WaitForDaemonEvent(static_cast<int>(wakeMilliseconds));
}

// Deletes the extension object on every way out.
struct ServerHolder {
    ~ServerHolder() {
        delete pServer;
        pServer = nullptr;
    }
};

}  // namespace

void SetUpServerLanguage(const std::string& language) {
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    DiagVekServer::Language = language;
    if (IsQuillonMode())
        quillonLanguage = language;
    TranslatorInitialize(language);
    TranslatorAddCatalog("vqt");
}

namespace {

long IdentifiedPercent() {
    return std::strtol(DiagVekServer::IDObject.Get().GetAttributeValue(xmldef::percentComplete, "0").c_str(), nullptr,
                       10);
}

}  // namespace

// A page asked while the hardware is identified takes the engine's result
// itself (the Loading page): once the result it holds is complete, the
// passes end without taking it again, since the pages keep the values and
// choices of their forms in that result (a test's parameters stored for
// the run that follows) and a later pass would drop them between the
// store and the run. A pass that finds no memory (under a limit of the
// address space) is taken again after the pause: the server goes on.
void RunDiscoveryPasses(unsigned pauseMilliseconds) {
    for (;;) {
        long percent = 0;
        try {
            MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
            if (IdentifiedPercent() >= 100)
                return;
            ExecuteDiagCommand("<diagID/>");
            DiagVekServer::IDObject = XmlObject(DiagVekServer::XmlCommandResult);
            percent = IdentifiedPercent();
        } catch (const std::bad_alloc&) {
            percent = 0;
        }
        if (percent >= 100 || !serverActive)
            return;
        PauseWhileActive(pauseMilliseconds);
    }
}

int RunForegroundServer(const std::string& language, const std::string& commandLine) {
    ConnectServerEntryPoints();
    dbgprintf("Attempting to create DiagVekServer\n");
    ServerHolder holder;
    pServer = new DiagVekServer(GetProgramName(), commandLine);
    dbgprintf("DiagVekServer created. now starting server\n");
    if (pServer->Start() != 0)
        throw std::runtime_error("Unable to start DiagVekServer");
    serverActive = true;
    SetUpServerLanguage(language);
    {
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        if (!InitializeEngine())
            throw JvrError("Unable to Initialize Diagnostics", "");
    }
    RunDiscoveryPasses(discoveryPauseMilliseconds);
    if (DiagVekServer::surveyOnlyEnvior) {
        MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
        UninitializeEngine();
    }
    while (serverActive)
        PauseWhileActive(idleMilliseconds);
    // The request that stopped the server finishes its page before the
    // server goes.
    MutexLock hold(diagWEXOMutex, DiagMutexTries, __LINE__);
    hold.Unlock();
    return 0;
}

void StopDaemon() { RequestDaemonStop(); }
