#include "ComponentExports.h"

#include "DebugOutput.h"
#include "FactoryOutput.h"
#include "Mutex.h"
#include "ProductVersion.h"
#include "TestComponent.h"
#include "TextHelpers.h"
#include "Translator.h"
#include "XmlObject.h"
#include "xmldef.h"

#include <stdexcept>

std::string jvr_version = std::string("SentridVersion ") + SENTRID_PRODUCT_VERSION;

// The work of the exports lives in these internal functions: a call to an
// exported name from inside the library could bind to another library's
// function of the same name (libtextxml exports an Initialize too).
namespace {

const char kPersistentFilename[] = "persistentFilename";

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

void UninitializeComponent(const char* configuration) {
    if (!pTestComponent)
        return;
    if (configuration) {
        XmlObject settings{std::string(configuration)};
        std::string fileName = settings.GetAttributeValue(kPersistentFilename, "");
        if (!fileName.empty()) {
            optstream out(fileName.c_str());
            out << static_cast<const Persistent*>(pTestComponent);
            out.close();
            if (!out.good())
                throw std::runtime_error("Cannot write the component to " + fileName);
        }
    }
    TestComponent* component = pTestComponent;
    try {
        component->Uninitialize();
    } catch (...) {
        pTestComponent = nullptr;
        delete component;
        throw;
    }
    pTestComponent = nullptr;
    delete component;
}

// The component saved in the stream file, or null when the file holds none.
TestComponent* RestoreComponent(const std::string& fileName) {
    iptstream in(fileName.c_str());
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

SENTRID_COMPONENT_EXPORT void Initialize(const char* configuration) { InitializeComponent(configuration); }

SENTRID_COMPONENT_EXPORT void Uninitialize(const char* configuration) { UninitializeComponent(configuration); }

SENTRID_COMPONENT_EXPORT bool IsInitialized() { return pTestComponent != nullptr; }

SENTRID_COMPONENT_EXPORT char* ExecuteXMLCommand(const char* command) {
    std::string reply = pTestComponent ? pTestComponent->ExecuteXMLCommand(Text(command)) : UninitializedTCException();
    return stringdup(reply.c_str());
}

SENTRID_COMPONENT_EXPORT char* SetCallback(char* (*callback)(const char*)) {
    if (!pTestComponent)
        return stringdup(UninitializedTCException().c_str());
    pTestComponent->SetCallback(callback);
    XmlObject reply;
    reply.SetTag(xmldef::diagOutput);
    reply.AddAttribute(xmldef::type, xmldef::setCallback);
    reply.AddAttribute(xmldef::status, Translate("Success"));
    return stringdup(reply.GetXmlString().c_str());
}

SENTRID_COMPONENT_EXPORT void SetDataRepositoryProvider(DataRepositoryProvider provider) {
    setDataRepositoryProvider(provider);
}
