// The engine's entry points, looked up by name by the front end: Initialize,
// Execute (a command of anyone), ExecuteForAdministrator (the same for the
// administrator: every test may run) and Uninitialize. Every request and
// every answer is XML text; answers are allocated with array new and freed
// by the caller with array delete.
#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "ai/Discovery.h"
#include "xml/DynamicLib.h"
#include "platform/jvrcommon/base/EntryGuard.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "ai/EngineCommands.h"
#include "platform/jvrcommon/base/FactoryOutput.h"
#include "ai/Scheduler.h"
#include "ai/SchedulerNames.h"
#include "ai/survey/SurveySettings.h"
#include "ai/TCCallback.h"
#include "ai/TCAgent.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/XmlEscape.h"
#include "xml/xmldef.h"

#include <atomic>
#include <cstdio>

#define ENGINE_API extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<bool> initialized{false};

std::string ComponentSettings(const TCAgent& agent, const std::string& language) {
    return "<diagConfig language='" + XmlEscaped(language) + "' component='" +
           XmlEscaped(GetLibName(agent.GetFileName().c_str())) + "' debugEnabled='" +
           XmlEscaped(agent.GetDebugEnableFlag()) + "' factoryEnabled='" + XmlEscaped(agent.GetFactoryEnableFlag()) +
           "' />";
}

std::string InitializeEngine(const char* settingsText) {
    dbgprintf("Initializing with:\n %s\n", settingsText ? settingsText : "");
    XmlObject settings(settingsText ? settingsText : "");
    if (settings.GetAttributeValue(xmldef::debugEnabled, "") == "1")
        EnableDebugOutput(true);
    if (settings.GetAttributeValue(xmldef::factoryEnabled, "") == "1")
        EnableFactoryOutput(true);

    MutexLock hold(ExecMutex, LockTries, __LINE__);
    std::string settingsReport = GlobalDiagConfig.SetConfig(settings);
    std::string language = GlobalDiagConfig.GetLanguageCode();
    std::string loaderReport;
    if (!initialized) {
        GlobalDiagConfig.SetConfig(settings);
        dbgprintf("diag::Initialize - load test components\n");
        loaderReport = TCLoader::LoadTCs(TCList, settings);
        initialized = true;
    }
    // Component progress reports go to the scheduler; a cancelled job ends
    // the operator prompts that its tests wait for.
    SetStatusUpdateHandler([](XmlObject& update) { AIScheduler.StatusUpdateEvent(update); });
    SetPromptAbandonCheck([] { return AIScheduler.PromptsAbandoned(); });
    // The survey lists the loaded components.
    SetSurveyComponentSource([] {
        std::vector<SurveyComponentFile> files;
        for (const TCAgent* agent : TCList)
            files.push_back({agent->GetFileName(), agent->GetMDYfileDate()});
        return files;
    });

    TranslatorInitialize(language);
    TranslatorAddCatalog("libjvri");

    dbgprintf("diag::Initialize - initialize test components\n");
    for (TCAgent* agent : TCList) {
        dbgprintf("diag::Initialize - initializing %s\n", agent->GetFileName().c_str());
        agent->Initialize(ComponentSettings(*agent, language));
    }
    return "<diagOutput type='InitResult' language='" + XmlEscaped(language) + "'>" + settingsReport + loaderReport +
           "</diagOutput>";
}

std::string ExecuteCommand(const char* commandText, CommandCaller caller) {
    std::string text = commandText ? commandText : "";
    // Escaped: the echoed command is the caller's text; a quote or '<' in it would break the reply or add elements.
    std::string reply = "<diagOutput type='Exception' Language='" + XmlEscaped(GlobalDiagConfig.GetLanguageCode()) +
                        "'>\n" + XmlEscaped(Translate("Unrecognized Diagnostic Command")) + ":\n'" + XmlEscaped(text) +
                        "'\n</diagOutput>";
    XmlObject command(text);
    MutexLock hold(ExecMutex, LockTries, __LINE__);
    if (CommandHandler handler = FindCommandHandler(command))
        reply = handler(command, caller);
    return reply;
}

}  // namespace

// Text that does not parse, or an error of a command, is answered with the
// exception reply; no exception leaves the library.
ENGINE_API char* Initialize(const char* settingsText) {
    std::string reply = GuardedEntry([&] { return InitializeEngine(settingsText); }, ExceptionReply);
    return stringdup(reply.c_str());
}

// A command of anyone: the tests only the administrator runs are refused.
ENGINE_API char* Execute(const char* commandText) {
    std::string reply =
        GuardedEntry([&] { return ExecuteCommand(commandText, CommandCaller::Anyone); }, ExceptionReply);
    return stringdup(reply.c_str());
}

// A command the front end sends for the administrator.
ENGINE_API char* ExecuteForAdministrator(const char* commandText) {
    std::string reply =
        GuardedEntry([&] { return ExecuteCommand(commandText, CommandCaller::Administrator); }, ExceptionReply);
    return stringdup(reply.c_str());
}

ENGINE_API void Uninitialize() {
    GuardedEntry(
        [] {
            // Waits for a command in flight; nothing runs while the components go.
            MutexLock hold(ExecMutex, LockTries, __LINE__);
            // No test and no discovery may be inside a component when it goes:
            // a discovery that outlasts its wait keeps the components, and the
            // engine stays initialized.
            AIScheduler.StopJobAndWait();
            if (!WaitForDiscovery())
                throw JvrError(Translate("The discovery did not end: the test components stay loaded"), "");
            for (TCAgent* agent : TCList)
                agent->Uninitialize();
            for (TCAgent* agent : TCList)
                delete agent;
            TCList.clear();
            initialized = false;
        },
        [](const JvrError& error) { std::fprintf(stderr, "diag::Uninitialize: %s\n", error.GetCaption().c_str()); });
}

ENGINE_API void SetCallback(void (*callback)(const char*)) { SetFrontEndCallback(callback); }
