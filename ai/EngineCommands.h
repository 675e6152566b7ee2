// The engine's command table: root tag of a command (matched without
// regard to case, in table order) and the handler that answers it.
#pragma once

#include "xml/XmlObject.h"

#include <string>

// Who sent a command, as the front end tells it: the administrator (a
// logged-in administrator, the local administrator or the command line)
// may run every test; anyone else not the tests that start a program or
// name a file on the server.
enum class CommandCaller { Anyone, Administrator };

using CommandHandler = std::string (*)(XmlObject& command, CommandCaller caller);

struct EngineCommand {
    const char* tag;
    CommandHandler handler;
};

// The handler for the command's root tag, or null when none matches.
CommandHandler FindCommandHandler(const XmlObject& command);
