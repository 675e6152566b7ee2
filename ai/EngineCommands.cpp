#include "EngineCommands.h"

#include "Scheduler.h"
#include "TCCallback.h"
#include "TextHelpers.h"

namespace {

std::string DiagRun(XmlObject& command) { return AIScheduler.SubmitCommandObject(command); }

std::string DiagCancel(XmlObject&) { return AIScheduler.CancelJob(); }

std::string TestTimeExpired(XmlObject&) { return AIScheduler.TimeExpiredTestingJob(); }

std::string DiagStatus(XmlObject&) { return AIScheduler.GetStatus(); }

std::string DiagJobStatus(XmlObject&) { return AIScheduler.GetJobStatus(); }

std::string DiagResponse(XmlObject& command) {
    GetTCResponse(command);
    return "<ACK/>";
}

const EngineCommand commandTable[] = {
    {"diagRun", &DiagRun},
    {"diagCancel", &DiagCancel},
    {"testTimeExpired", &TestTimeExpired},
    {"diagStatus", &DiagStatus},
    {"diagJobStatus", &DiagJobStatus},
    {"diagResponse", &DiagResponse},
};

}  // namespace

CommandHandler FindCommandHandler(const XmlObject& command) {
    for (const EngineCommand& row : commandTable)
        if (compare_nocase(command.GetTag(), row.tag) == 0)
            return row.handler;
    return nullptr;
}
