// The engine's settings and its process-wide state.
#pragma once

#include "framework/Mutex.h"
#include "xml/XmlObject.h"

#include <string>
#include <vector>

class TCAgent;

class DiagConfig {
public:
    // Takes the language from the `language` attribute (any case); without
    // one the current language stays. Returns an empty report text.
    std::string SetConfig(XmlObject& config);
    std::string GetLanguageCode() const;

private:
    mutable Mutex lock;
    std::string languageCode = "en";
};

extern DiagConfig GlobalDiagConfig;

using FrontEndCallbackFunction = void (*)(const char*);

// The loaded components in load order; the engine owns the agents.
extern std::vector<TCAgent*> TCList;
// Serialises Execute (and excludes Initialize and Uninitialize from it).
extern Mutex ExecMutex;

// "diagconfig.xml" of the working directory as the engine reads it; an
// empty tree when there is none. A file that does not parse is damaged: it
// is moved aside to "diagconfig.xml.bad" and told once, on the standard
// error and in the event log, with its path and what is wrong with it, and
// the engine starts with its defaults as without the file.
XmlObject ReadDiagConfigFile();

// Sends one diagEvent element to the front end, when it registered a callback.
void WriteEventLog(const std::string& component, const std::string& caption, const std::string& description);
void SetFrontEndCallback(FrontEndCallbackFunction callback);

// Tries for the engine's ordinary locks: 9999 attempts, 10 ms apart.
constexpr unsigned LockTries = 9999;
