// The memory component run inside the test program, as the framework runs
// it in the library: it is the library's component (pTestComponent), its
// events go to a callback that acknowledges them, the machine is a test
// machine (SENTRID_MACHINE), the state goes to a scratch directory, and the
// simulated memory-test driver (by default one that is not there) answers in
// place of the device node.
#pragma once

#include "testsupport/XmlChildren.h"
#include "tc/memory/MemoryTestComponent.h"
#include "platform/ovqhxkd/OvqhxkdDriver.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SimulatedMemDriver.h"
#include "xml/TextHelpers.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <memory>
#include <string>
#include <vector>

namespace memorytest {

// Test machines of this directory and the profiles of platform/machines.
inline std::string Machine(const std::string& name) { return std::string(MEMORY_TEST_MACHINES) + "/" + name; }
inline std::string Profile(const std::string& name) { return std::string(MACHINE_PROFILES) + "/" + name; }

inline char* Acknowledge(const char*) { return stringdup("<ACK/>"); }

// A driver window in K.
inline OvqhxkdProfile Window(uint32_t startK, uint32_t sizeK, bool pae = false) {
    OvqhxkdProfile profile;
    profile.present = true;
    profile.windowStartK = startK;
    profile.windowSizeK = sizeK;
    profile.pae = pae;
    return profile;
}

class ComponentRun {
public:
    explicit ComponentRun(const std::string& machineDirectory)
        : machine("SENTRID_MACHINE", machineDirectory), state("SENTRID_STATE_DIR", stateDirectory.path) {
        component.SetCallback(&Acknowledge);
        component.SetComponentName("checkram");
        pTestComponent = &component;
        UseDriver(OvqhxkdProfile());
    }
    ~ComponentRun() {
        port.reset();
        pTestComponent = nullptr;
    }
    ComponentRun(const ComponentRun&) = delete;
    ComponentRun& operator=(const ComponentRun&) = delete;

    // The simulated driver of this profile answers from now on (a profile
    // that is not present: no driver).
    void UseDriver(const OvqhxkdProfile& profile) {
        port.reset();
        driver.reset(new OvqhxkdDriver(profile));
        port.reset(new SimulatedMemDriver(*driver));
    }

    // The reply to an engine command, parsed.
    XmlObject Command(const char* tag) {
        XmlObject command;
        command.SetTag(tag);
        return XmlObject(component.ExecuteXMLCommand(command.GetXmlString()));
    }
    XmlObject Identify() { return Command(xmldef::id); }

    MemoryTestComponent component{std::string()};

private:
    ScratchDir stateDirectory;
    ScopedEnv machine;
    ScopedEnv state;
    std::unique_ptr<OvqhxkdDriver> driver;
    std::unique_ptr<SimulatedMemDriver> port;
};

// The child with this tag and name, or null.
inline const XmlObject* Named(const XmlObject& element, const char* tag, const std::string& name) {
    for (const XmlObject* child : Children(element, tag))
        if (child->GetAttributeValue(xmldef::name, "") == name)
            return child;
    return nullptr;
}

// The names of the children with this tag, in order.
inline std::vector<std::string> Names(const XmlObject& element, const char* tag) {
    std::vector<std::string> names;
    for (const XmlObject* child : Children(element, tag))
        names.push_back(child->GetAttributeValue(xmldef::name, ""));
    return names;
}

inline std::string Attribute(const XmlObject* element, const char* name) {
    return element ? element->GetAttributeValue(name, "<none>") : "<no element>";
}

}  // namespace memorytest
