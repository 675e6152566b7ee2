/*
 * Wraps a component library that is driven through XML text. The constructor opens the library and
 * looks up its entry points, Initialize connects the callbacks, and the destructor disconnects
 * them before closing it. Commands go through Send, which keeps the reply to an identification
 * command under idLock. The device and test lookups read that kept reply, so they find nothing
 * until such a command has succeeded.
 */
#include "ai/TCAgent.h"

#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "xml/DynamicLib.h"
#include "framework/Mutex.h"
#include "ai/TCCallback.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

namespace {

// Incremented before use, so the first agent gets 1001. Being atomic, it gives agents made on
// different threads different numbers.
std::atomic<int> agentSerial{1000};

// Takes over a reply allocated by the component with array new.
std::string Adopt(char* text) {
    if (!text)
        return "";
    std::string copy(text);
    delete[] text;
    return copy;
}

bool SameName(const std::string& a, const std::string& b) { return compare_nocase(a, b) == 0; }

}  // namespace

TCAgent::TCAgent(const char* file, const std::string& debug, const std::string& factory)
    : fileName(file), debugFlag(debug), factoryFlag(factory), serial(++agentSerial) {
    WriteEventLog(GetLibName(file), Translate("Component Loaded"), "");
    LoadAndGet();
}

TCAgent::~TCAgent() {
    if (!libHandle)
        return;
    // Must come before the library is closed, because the entry points called by Uninitialize lie
    // inside it.
    if (isInitialized)
        Uninitialize();
    std::string path = "./" + fileName;
    dbgprintf("CloseDynamicLib( %s ) -- serial: %d\n", path.c_str(), serial);
    CloseDynamicLib(libHandle);
}

void TCAgent::LoadAndGet() {
    if (libHandle)
        return;
    std::string path = "./" + fileName;
    dbgprintf("OpenDynamicLib( %s ) ...\n", path.c_str());
    struct stat info;
    // A time of 0 marks a file that could not be examined; GetMDYfileDate then reports the date as
    // unavailable.
    fileTime = stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
    libHandle = OpenDynamicLib(path.c_str());
    // Cleared before the handle is tested, so a failed open leaves null pointers, which the other
    // methods check before a call.
    initializeEntry = nullptr;
    setCallbackEntry = nullptr;
    executeEntry = nullptr;
    uninitializeEntry = nullptr;
    setProviderEntry = nullptr;
    if (!libHandle) {
        dbgprintf("  ... failed\n");
        return;
    }
    dbgprintf("  ... success\n");
    initializeEntry = reinterpret_cast<InitializeFunction>(GetFnAddress(libHandle, "Initialize"));
    setCallbackEntry = reinterpret_cast<SetCallbackFunction>(GetFnAddress(libHandle, "SetCallback"));
    executeEntry = reinterpret_cast<ExecuteFunction>(GetFnAddress(libHandle, "ExecuteXMLCommand"));
    uninitializeEntry = reinterpret_cast<UninitializeFunction>(GetFnAddress(libHandle, "Uninitialize"));
    setProviderEntry = reinterpret_cast<SetProviderFunction>(GetFnAddress(libHandle, "SetDataRepositoryProvider"));
}

// The component's own Initialize runs first, then it receives the callback and, if it has the
// entry point, the repository provider. Without an Initialize entry nothing happens and
// isInitialized stays false, so the destructor skips Uninitialize.
void TCAgent::Initialize(const std::string& settings) {
    if (!initializeEntry)
        return;
    initializeEntry(settings.c_str());
    SetCallback(&TCCallback);
    if (setProviderEntry)
        setProviderEntry(&aiGetDataRepository);
    isInitialized = true;
}

void TCAgent::SetCallback(ComponentCallback callback) {
    // The component returns an array that the caller has to free. It is not needed here, and
    // delete[] accepts null.
    if (setCallbackEntry)
        delete[] setCallbackEntry(callback);
}

std::string TCAgent::ExecuteXMLCommand(const std::string& command) {
    if (!executeEntry)
        return "";
    // Parsed only to learn whether this is an identification command; the text is sent on as it
    // came.
    XmlObject parsed(command);
    return Send(command, parsed.CompareTag(xmldef::id) == 0);
}

std::string TCAgent::ExecuteXMLCommand(const XmlObject& command) {
    if (!executeEntry)
        return "";
    return Send(command.GetXmlString(), command.CompareTag(xmldef::id) == 0);
}

// Callers must have checked executeEntry. The lock is taken only to store the parsed reply, not
// during the component's call, so lookups are not held up by a slow command.
std::string TCAgent::Send(const std::string& text, bool identification) {
    std::string reply = Adopt(executeEntry(text.c_str()));
    if (identification) {
        XmlObject result(reply);
        // A reply with another tag leaves the earlier identification in place.
        if (result.CompareTag(xmldef::idResult) == 0) {
            std::lock_guard<std::mutex> hold(idLock);
            idResult = std::move(result);
        }
    }
    return reply;
}

void TCAgent::Uninitialize() {
    WriteEventLog(GetLibName(fileName.c_str()), Translate("Component Unloaded"), "");
    if (uninitializeEntry) {
        // The callback is withdrawn before the component is shut down.
        SetCallback(nullptr);
        uninitializeEntry(nullptr);
    }
    isInitialized = false;
}

std::string TCAgent::GetMDYfileDate() const {
    if (fileTime == 0)
        return Translate("Date Unavailable");
    std::tm parts;
    localtime_r(&fileTime, &parts);
    char text[32];
    // tm_mon counts from 0 and tm_year from 1900, so 5 March 2024 is held as 2, 5 and 124 and
    // printed as "3/5/2024".
    std::snprintf(text, sizeof text, "%d/%d/%d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900);
    return text;
}

// Call with idLock held. The pointer leads into idResult, which Send may replace, so it must not
// be used after the lock is released.
const XmlObject* TCAgent::FindDevice(const std::string& device) const {
    for (const XmlObject* child = idResult.BeginObjects(); child != idResult.EndObjects(); ++child)
        if (child->CompareTag(xmldef::device) == 0 && SameName(child->GetAttributeValue(xmldef::name, ""), device))
            return child;
    return nullptr;
}

// Falls back step by step: an unknown device gives both names as passed in, and an unknown test
// gives the device's caption with the test's plain name.
std::string TCAgent::GetTestCaption(const std::string& device, const std::string& test) const {
    std::lock_guard<std::mutex> hold(idLock);
    const XmlObject* element = FindDevice(device);
    if (!element)
        return device + ": " + test;
    std::string deviceCaption = element->GetAttributeValue(xmldef::caption, device);
    for (const XmlObject* child = element->BeginObjects(); child != element->EndObjects(); ++child)
        if (child->CompareTag(xmldef::test) == 0 && SameName(child->GetAttributeValue(xmldef::name, ""), test))
            return deviceCaption + ": " + child->GetAttributeValue(xmldef::caption, test);
    return deviceCaption + ": " + test;
}

// Hands out a copy, which stays valid after the lock is released. When the device is not found,
// out is left unchanged.
bool TCAgent::GetXmlDevice(const std::string& device, XmlObject& out) const {
    std::lock_guard<std::mutex> hold(idLock);
    const XmlObject* element = FindDevice(device);
    if (!element)
        return false;
    out = *element;
    return true;
}

bool TCAgent::GetXmlTest(const std::string& device, const std::string& test, XmlObject& out) const {
    std::lock_guard<std::mutex> hold(idLock);
    const XmlObject* element = FindDevice(device);
    if (!element)
        return false;
    // The name is compared as it is, never pasted into a filter.
    for (const XmlObject* child = element->BeginObjects(); child != element->EndObjects(); ++child) {
        if (child->CompareTag(xmldef::test) == 0 && child->CompareAttributeValue(xmldef::name, test) == 0) {
            out = *child;
            return true;
        }
    }
    return false;
}

XmlObject TCAgent::GetIdResult() const {
    std::lock_guard<std::mutex> hold(idLock);
    return idResult;
}

TCAgent* GetAgentByName(const std::string& name) {
    for (TCAgent* agent : TCList)
        if (SameName(agent->GetFileName(), name))
            return agent;
    return nullptr;
}

// Creates the repository on the first call, and later calls return the same pointer. The mutex
// keeps two threads from each creating one; components can call this from their own threads once
// Initialize has passed it to them.
DataRepository* aiGetDataRepository() {
    static Mutex repositoryMutex;
    static DataRepository* repository = nullptr;
    MutexLock hold(repositoryMutex, LockTries, __LINE__);
    if (!repository)
        repository = new DataRepository();
    return repository;
}
