// The engine's door to one test-component library: opens it, binds its
// exported functions, forwards commands and keeps its last identification
// result.
#pragma once

#include "platform/jvrcommon/base/DataRepository.h"
#include "xml/XmlObject.h"

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

using ComponentCallback = char* (*)(const char*);

class TCAgent {
public:
    TCAgent(const char* file, const std::string& debug, const std::string& factory);
    ~TCAgent();
    TCAgent(const TCAgent&) = delete;
    TCAgent& operator=(const TCAgent&) = delete;

    void LoadAndGet();
    void Initialize(const std::string& settings);
    void SetCallback(ComponentCallback callback);
    // The component's reply to a command (text the component frees is
    // copied); the reply to an `ID` command is kept when it is an `IDResult`.
    // A command given as text is read first, so that malformed text raises
    // the parser's error without reaching the component; one given as an
    // element is written once and sent.
    std::string ExecuteXMLCommand(const std::string& command);
    std::string ExecuteXMLCommand(const XmlObject& command);
    void Uninitialize();

    std::string GetFileName() const { return fileName; }
    std::string GetDebugEnableFlag() const { return debugFlag; }
    std::string GetFactoryEnableFlag() const { return factoryFlag; }
    std::string GetMDYfileDate() const;
    std::string GetTestCaption(const std::string& device, const std::string& test) const;
    bool GetXmlDevice(const std::string& device, XmlObject& out) const;
    // Copies the definition of one test of a device from the last
    // identification result: the device's first `test` child whose `name`
    // equals `test` without regard to case.
    bool GetXmlTest(const std::string& device, const std::string& test, XmlObject& out) const;
    // A copy of the last identification result (empty until one arrived).
    XmlObject GetIdResult() const;
    bool IsLoaded() const { return libHandle != nullptr; }
    bool IsInitialized() const { return isInitialized; }

private:
    using InitializeFunction = void (*)(const char*);
    using SetCallbackFunction = char* (*)(ComponentCallback);
    using ExecuteFunction = char* (*)(const char*);
    using UninitializeFunction = void (*)(const char*);
    using SetProviderFunction = void (*)(DataRepositoryProvider);

    const XmlObject* FindDevice(const std::string& device) const;  // under idLock
    std::string Send(const std::string& text, bool identification);

    std::string fileName;
    std::time_t fileTime = 0;
    bool isInitialized = false;
    std::string debugFlag;
    std::string factoryFlag;
    void* libHandle = nullptr;
    int serial;
    // Written by the thread that identifies, read by command handlers and
    // test threads.
    mutable std::mutex idLock;
    XmlObject idResult;
    InitializeFunction initializeEntry = nullptr;
    SetCallbackFunction setCallbackEntry = nullptr;
    ExecuteFunction executeEntry = nullptr;
    UninitializeFunction uninitializeEntry = nullptr;
    SetProviderFunction setProviderEntry = nullptr;
};

namespace TCLoader {
// Appends an agent for every component library of the working directory
// that diagconfig.xml lets load; returns an empty report text.
std::string LoadTCs(std::vector<TCAgent*>& list, XmlObject& config);
}  // namespace TCLoader

// The first agent whose file name equals `name` without regard to case.
TCAgent* GetAgentByName(const std::string& name);

// The process's single data repository, created on first use.
DataRepository* aiGetDataRepository();
