// The exported functions of every test component, through which the engine
// creates, drives and removes the component.
#include "framework/ComponentExports.h"
#include "xml/PersistentClassRegistry.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/EntryGuard.h"
#include "platform/jvrcommon/base/FactoryOutput.h"
#include "framework/Mutex.h"
#include "framework/ProductVersion.h"
#include "framework/TestComponent.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

std::string jvr_version = std::string("SentridVersion ") + SENTRID_PRODUCT_VERSION;

// The work of the exports lives in these internal functions: a call to an
// exported name from inside the library could bind to another library's
// function of the same name (libtextxml exports an Initialize too).
namespace {

const char kPersistentFilename[] = "persistentFilename";

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// Writes the component to the configuration's stream file, when it names one.
void SaveComponent(const char* configuration) {
    XmlObject settings{std::string(configuration)};
    std::string fileName = settings.GetAttributeValue(kPersistentFilename, "");
    if (fileName.empty())
        return;
    optstream out(fileName.c_str());
    out << static_cast<const Persistent*>(pTestComponent);
    out.close();
    if (!out.good())
        throw std::runtime_error("Cannot write the component to " + fileName);
}

// The component goes on every way out; a configuration that does not parse
// or a save that failed is raised once it has gone.
void UninitializeComponent(const char* configuration) {
    if (!pTestComponent)
        return;
    std::exception_ptr saveError;
    if (configuration) {
        try {
            SaveComponent(configuration);
        } catch (...) {
            saveError = std::current_exception();
        }
    }
    TestComponent* component = pTestComponent;
    pTestComponent = nullptr;
    try {
        component->Uninitialize();
    } catch (...) {
        delete component;
        throw;
    }
    delete component;
    if (saveError)
        std::rethrow_exception(saveError);
}

// The component saved in the stream file, or null when the file holds none.
// Its class names resolve to this library's classes first: another
// component loaded in the process may register a class of the same name.
TestComponent* RestoreComponent(const std::string& fileName) {
    iptstream in(fileName.c_str());
    in.SetHomeLibrary(LibraryOf(reinterpret_cast<const void*>(&RestoreComponent)));
    TestComponent* component = nullptr;
    try {
        in >> component;
    } catch (...) {
        delete component;  // partly read
        throw;
    }
    in.close();
    return component;
}

void InitializeComponent(const char* configuration) {
    UninitializeComponent(nullptr);
    std::string text = Text(configuration);
    XmlObject settings(text);
    std::string fileName = settings.GetAttributeValue(kPersistentFilename, "");
    TestComponent* component = nullptr;
    if (!fileName.empty() && FileExists(fileName))
        component = RestoreComponent(fileName);
    if (!component)
        component = CreateTestComponent(text);
    pTestComponent = component;
    if (settings.GetAttributeValue(xmldef::debugEnabled, "") == "1")
        EnableDebugOutput(true);
    if (settings.GetAttributeValue(xmldef::factoryEnabled, "") == "1")
        EnableFactoryOutput(true);
    component->SetComponentName(settings.GetAttributeValue(xmldef::component, ""));
    component->Initialize();
}

}  // namespace

// No exception leaves an export: a command's error becomes the error element
// as its reply; Initialize and Uninitialize, which have none, report it on
// standard error (a component that could not be made stays uninitialized,
// and its commands are answered so).
namespace {

void ReportFailure(const char* entry, const JvrError& error) {
    std::fprintf(stderr, "%s: %s\n", entry, error.GetCaption().c_str());
}

std::string ErrorReply(const JvrError& error) { return error.GetXml(); }

}  // namespace

SENTRID_COMPONENT_EXPORT void Initialize(const char* configuration) {
    GuardedEntry([&] { InitializeComponent(configuration); },
                 [](const JvrError& error) { ReportFailure("Initialize", error); });
}

SENTRID_COMPONENT_EXPORT void Uninitialize(const char* configuration) {
    GuardedEntry([&] { UninitializeComponent(configuration); },
                 [](const JvrError& error) { ReportFailure("Uninitialize", error); });
}

SENTRID_COMPONENT_EXPORT bool IsInitialized() { return pTestComponent != nullptr; }

SENTRID_COMPONENT_EXPORT char* ExecuteXMLCommand(const char* command) {
    std::string reply = GuardedEntry(
        [&] { return pTestComponent ? pTestComponent->ExecuteXMLCommand(Text(command)) : UninitializedTCException(); },
        ErrorReply);
    return stringdup(reply.c_str());
}

SENTRID_COMPONENT_EXPORT char* SetCallback(char* (*callback)(const char*)) {
    std::string reply = GuardedEntry(
        [&] {
            if (!pTestComponent)
                return UninitializedTCException();
            pTestComponent->SetCallback(callback);
            XmlObject reply;
            reply.SetTag(xmldef::diagOutput);
            reply.AddAttribute(xmldef::type, xmldef::setCallback);
            reply.AddAttribute(xmldef::status, Translate("Success"));
            return reply.GetXmlString();
        },
        ErrorReply);
    return stringdup(reply.c_str());
}

SENTRID_COMPONENT_EXPORT void SetDataRepositoryProvider(DataRepositoryProvider provider) {
    setDataRepositoryProvider(provider);
}
