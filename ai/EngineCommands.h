// The engine's command table: root tag of a command (matched without
// regard to case, in table order) and the handler that answers it.
#pragma once

#include "xml/XmlObject.h"

#include <string>

using CommandHandler = std::string (*)(XmlObject& command);

struct EngineCommand {
    const char* tag;
    CommandHandler handler;
};

// The handler for the command's root tag, or null when none matches.
CommandHandler FindCommandHandler(const XmlObject& command);
