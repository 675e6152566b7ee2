/*
 * Turns a parsed command into a call: FindCommandHandler matches its root tag against commandTable
 * and hands back a function pointer, which ExecuteCommand calls while it holds ExecMutex. The
 * handlers are thin adapters that give the scheduler, discovery and catalog functions one common
 * signature. They keep no state of their own; DiagRun alone passes the caller on, and the others
 * ignore it.
 */
#include "ai/EngineCommands.h"

#include "ai/Discovery.h"
#include "ai/RunCheckAndCatalog.h"
#include "ai/Scheduler.h"
#include "ai/TCCallback.h"
#include "xml/TextHelpers.h"

#include <utility>

namespace {

std::string DiagID(XmlObject& command, CommandCaller) { return ExecuteDiagID(command); }

// The command read by Execute is not used after its handler: the job takes it.
std::string DiagRun(XmlObject& command, CommandCaller caller) {
    return AIScheduler.SubmitCommandObject(std::move(command), caller);
}

std::string DiagRunCheck(XmlObject& command, CommandCaller) { return ExecuteDiagRunCheck(command); }

std::string DiagCancel(XmlObject&, CommandCaller) { return AIScheduler.CancelJob(); }

std::string TestTimeExpired(XmlObject&, CommandCaller) { return AIScheduler.TimeExpiredTestingJob(); }

std::string DiagStatus(XmlObject&, CommandCaller) { return AIScheduler.GetStatus(); }

std::string DiagCatalog(XmlObject& command, CommandCaller) { return ExecuteDiagCatalog(command); }

std::string DiagJobStatus(XmlObject&, CommandCaller) { return AIScheduler.GetJobStatus(); }

// The `action` of a log command, compared with case: "clear", "save", or a
// get for anything else.
std::string LogCommand(XmlObject& command, std::string (Scheduler::*clear)(), std::string (Scheduler::*save)(),
                       std::string (Scheduler::*get)()) {
    // A command without the attribute counts as a get. With action "save", diagErrorLog calls
    // SaveErrorLog and diagTestLog calls SaveTestLog through the same pointer.
    std::string action = command.GetAttributeValue("action", "get");
    if (action == "clear")
        return (AIScheduler.*clear)();
    if (action == "save")
        return (AIScheduler.*save)();
    return (AIScheduler.*get)();
}

std::string DiagTestLog(XmlObject& command, CommandCaller) {
    return LogCommand(command, &Scheduler::ClearTestLog, &Scheduler::SaveTestLog, &Scheduler::GetTestLog);
}

std::string DiagErrorLog(XmlObject& command, CommandCaller) {
    return LogCommand(command, &Scheduler::ClearErrorLog, &Scheduler::SaveErrorLog, &Scheduler::GetErrorLog);
}

std::string DiagResponse(XmlObject& command, CommandCaller) {
    // The acknowledgement is fixed text: it carries nothing of what GetTCResponse did with the
    // command.
    GetTCResponse(command);
    return "<ACK/>";
}

const EngineCommand commandTable[] = {
    {"diagID", &DiagID},
    {"diagRun", &DiagRun},
    {"diagRunCheck", &DiagRunCheck},
    {"diagCancel", &DiagCancel},
    {"testTimeExpired", &TestTimeExpired},
    {"diagStatus", &DiagStatus},
    {"diagCatalog", &DiagCatalog},
    {"diagJobStatus", &DiagJobStatus},
    {"diagTestLog", &DiagTestLog},
    {"diagErrorLog", &DiagErrorLog},
    {"diagResponse", &DiagResponse},
};

}  // namespace

// Null leaves ExecuteCommand with the "Unrecognized Diagnostic Command" reply that it built
// beforehand.
CommandHandler FindCommandHandler(const XmlObject& command) {
    for (const EngineCommand& row : commandTable)
        if (command.CompareTag(row.tag) == 0)
            return row.handler;
    return nullptr;
}
