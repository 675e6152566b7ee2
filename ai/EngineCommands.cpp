#include "EngineCommands.h"

#include "TCCallback.h"
#include "TextHelpers.h"

namespace {

std::string DiagResponse(XmlObject& command) {
    GetTCResponse(command);
    return "<ACK/>";
}

const EngineCommand commandTable[] = {
    {"diagResponse", &DiagResponse},
};

}  // namespace

CommandHandler FindCommandHandler(const XmlObject& command) {
    for (const EngineCommand& row : commandTable)
        if (compare_nocase(command.GetTag(), row.tag) == 0)
            return row.handler;
    return nullptr;
}
