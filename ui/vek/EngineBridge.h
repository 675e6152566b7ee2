// The bridge to the engine library. sentrid does not link the engine: it
// opens "./libjvri.so" (beside the program, which has changed into its own
// directory) at the first call and looks each entry up by name at every
// call, so a missing library or entry gives a fixed reply instead of a
// failure. EngineUninitialize closes the library; any later call opens it
// again. The bridge holds no lock: callers serialise (the pages hold the
// application mutex).
#pragma once

#include "ai/survey/FileWithTimeStamp.h"

#include <string>

// The entry points' types (C linkage in the engine).
extern "C" {
using EngineTextEntry = char* (*)(const char* text);  // Initialize, Execute
using EngineVoidEntry = void (*)();                   // Uninitialize, ReadSurveyFiles
using EngineCallback = void (*)(const char* text);
using EngineSetCallbackEntry = void (*)(EngineCallback callback);
using EngineSurveyFileEntry = const FileWithTimeStamp* (*)();  // GetFirstSurveyFile, GetNextSurveyFile
using EngineCountEntry = int (*)();                            // GetNumberOfSurveyFiles
}

extern const char* const engineLibraryPath;  // "./libjvri.so"
// The open library, or DLIB_NONE while closed.
extern void* engineLibraryHandle;

// Opens the library when it is closed; false (the loader's error in the
// debug output) when it cannot be opened.
bool LoadEngineLibrary();
// "<diagOutput type='Exception' language='en'>Error: cannot get function
// address: " entry "</diagOutput>".
std::string MissingEntryReply(const std::string& entry);

// The engine's reply to the configuration text; the "cannot load shared
// library" exception reply without the library, MissingEntryReply without
// the entry.
std::string EngineInitialize(const std::string& configuration);
// The engine's reply to the command; "<diagOutput type='ExecResult'/>"
// without the library, MissingEntryReply without the entry.
// A command of anyone: the engine refuses the tests only the administrator
// runs.
std::string EngineExecute(const std::string& command);
// The same command for the administrator (ExecuteForAdministrator); an
// engine without that entry knows no such tests and gets it by Execute.
std::string EngineExecuteForAdministrator(const std::string& command);
// Uninitialises the engine and closes the library: "" after the engine's
// Uninitialize, "<diagOutput type='ExitResult'/>" without the library,
// MissingEntryReply without the entry.
std::string EngineUninitialize();
// Hands the callback (or null) to the engine; nothing without it.
void EngineSetCallback(EngineCallback callback);
// The saved-survey list of the engine (records the engine owns); null or 0
// without the engine.
const FileWithTimeStamp* EngineGetFirstSurveyFile();
const FileWithTimeStamp* EngineGetNextSurveyFile();
int EngineGetNumberOfSurveyFiles();
void EngineReadSurveyFiles();
