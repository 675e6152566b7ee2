// The engine bridge: every call opens the engine library when needed and
// binds its entry afresh.
#include "ui/vek/EngineBridge.h"

#include "xml/DebugOutput.h"
#include "xml/DynamicLib.h"
#include "xml/Translator.h"

#include <dlfcn.h>

// Forwards commands and survey queries to a library opened at run time, and turns a missing
// library or entry into fixed replies or neutral values. A call first has LoadEngineLibrary fill
// the global handle, then binds its entry by name against that handle; text replies pass through
// TakeEngineText. EngineUninitialize puts the handle back to DLIB_NONE, so the next call opens the
// library again. The handle is a plain global without a lock, so calls must not overlap.
const char* const engineLibraryPath = "./libjvri.so";
void* engineLibraryHandle = DLIB_NONE;

// The instance the libraries sentrid loads may use as well.
template __attribute__((visibility("default"))) bool TGetFnAddress<EngineTextEntry>(void*, EngineTextEntry&,
                                                                                    const char*);

namespace {

// The engine's text, copied; the engine's copy (from new[]) is freed. A null
// text reads as empty.
std::string TakeEngineText(char* text) {
    // A std::string must not be built from a null pointer, so this test comes before the copy.
    if (!text)
        return std::string();
    std::string copy = text;
    delete[] text;
    return copy;
}

// The reply of a text entry: `unloaded` without the library, the missing
// entry's reply without the entry.
std::string CallTextEntry(const char* entry, const std::string& argument, const std::string& unloaded) {
    if (!LoadEngineLibrary())
        return unloaded;
    EngineTextEntry function = nullptr;
    // The lookup goes by name alone and cannot check the signature: EngineTextEntry has to match
    // what the engine exports.
    if (!TGetFnAddress(engineLibraryHandle, function, entry))
        return MissingEntryReply(entry);
    return TakeEngineText(function(argument.c_str()));
}

// The entry of that name in the open library, or null.
template <class F>
F Bound(const char* entry) {
    // This null is what callers get when the library does not open.
    F function = nullptr;
    if (LoadEngineLibrary())
        TGetFnAddress(engineLibraryHandle, function, entry);
    return function;
}

}  // namespace

bool LoadEngineLibrary() {
    // A failed open leaves DLIB_NONE behind, so the next call tries again.
    if (engineLibraryHandle == DLIB_NONE)
        engineLibraryHandle = OpenDynamicLib(engineLibraryPath);
    if (engineLibraryHandle == DLIB_NONE) {
        // Reading dlerror clears it, and it may be null, so it is read once and kept.
        const char* error = dlerror();
        dbgprintf("   %s\n", error ? error : engineLibraryPath);
        return false;
    }
    return true;
}

std::string MissingEntryReply(const std::string& entry) {
    return "<diagOutput type='Exception' language='en'>Error: cannot get function address: " + entry + "</diagOutput>";
}

std::string EngineInitialize(const std::string& configuration) {
    return CallTextEntry("Initialize", configuration,
                         std::string("<diagOutput type='Exception' language='en'>Error: cannot load shared library: ") +
                             engineLibraryPath + "</diagOutput>");
}

std::string EngineExecute(const std::string& command) {
    return CallTextEntry("Execute", command, "<diagOutput type='ExecResult'/>");
}

std::string EngineExecuteForAdministrator(const std::string& command) {
    EngineTextEntry function = Bound<EngineTextEntry>("ExecuteForAdministrator");
    // Null stands for a missing library too; EngineExecute then tries the load again and picks the
    // fixed reply.
    if (!function)
        return EngineExecute(command);
    return TakeEngineText(function(command.c_str()));
}

std::string EngineUninitialize() {
    std::string reply = "<diagOutput type='ExitResult'/>";
    // A closed library is opened here just to be uninitialised and closed again.
    if (LoadEngineLibrary()) {
        reply = MissingEntryReply("Uninitialize");
        EngineVoidEntry uninitialize = nullptr;
        if (TGetFnAddress(engineLibraryHandle, uninitialize, "Uninitialize")) {
            uninitialize();
            reply.clear();
        }
    }
    dbgprintf("******* Closing %s ******* \n", engineLibraryPath);
    if (engineLibraryHandle != DLIB_NONE)
        CloseDynamicLib(engineLibraryHandle);
    // Without this reset the next call would use a closed handle. Entry addresses bound earlier
    // may be dead now; no function here keeps one between calls.
    engineLibraryHandle = DLIB_NONE;
    return reply;
}

void EngineSetCallback(EngineCallback callback) {
    // The bridge keeps no copy of the callback, so it does not hand it over again after a
    // reopening.
    if (EngineSetCallbackEntry setCallback = Bound<EngineSetCallbackEntry>("SetCallback"))
        setCallback(callback);
}

const FileWithTimeStamp* EngineGetFirstSurveyFile() {
    EngineSurveyFileEntry first = Bound<EngineSurveyFileEntry>("GetFirstSurveyFile");
    // Null from the engine itself looks the same to the caller as a missing engine.
    return first ? first() : nullptr;
}

const FileWithTimeStamp* EngineGetNextSurveyFile() {
    EngineSurveyFileEntry next = Bound<EngineSurveyFileEntry>("GetNextSurveyFile");
    return next ? next() : nullptr;
}

int EngineGetNumberOfSurveyFiles() {
    EngineCountEntry count = Bound<EngineCountEntry>("GetNumberOfSurveyFiles");
    return count ? count() : 0;
}

void EngineReadSurveyFiles() {
    if (EngineVoidEntry read = Bound<EngineVoidEntry>("ReadSurveyFiles"))
        read();
}
