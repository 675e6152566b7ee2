// The one component object of a test-component library: it holds the devices
// the component found, answers the engine's XML commands and sends events
// back through the engine's callback.
#pragma once

#include "framework/DerefCompare.h"
#include "framework/Device.h"
#include "xml/Persistent.h"
#include "xml/XmlObject.h"

#include <functional>
#include <set>
#include <string>

class TestComponent : public Persistent {
public:
    // The engine's event callback: takes a message and returns a reply
    // allocated with array new, which the component frees with array delete.
    using Callback = char* (*)(const char*);
    using DeviceSet = std::set<Device*, deref_compare<Device, std::less<Device>>>;

    TestComponent();
    // Copies the flag, the callback and the name; every device is copied.
    TestComponent(const TestComponent& other);
    TestComponent& operator=(const TestComponent&) = delete;
    ~TestComponent() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;

    // Hooks around the component's life; a component adds its string
    // catalogs in Initialize.
    virtual void Initialize();
    virtual void Uninitialize();
    // Dispatches one command (catalog, id, runTest, cancelTest,
    // getDiagVersion) and returns the reply; errors of the error class
    // become an error element and an "Error" event.
    virtual std::string ExecuteXMLCommand(const std::string& text);
    virtual std::string RunTest(const XmlObject& command);
    virtual std::string CancelTest(const XmlObject& command);
    // A catResult element with one device element per device class.
    virtual std::string Catalog() = 0;
    // Purges the devices, discovers them anew and returns an idResult
    // element with the ID of every device.
    virtual std::string ID() = 0;

    // The device whose name equals `name` by strnumcmp, or null.
    Device* FindDevice(const std::string& name);
    void PurgeDevices();
    DeviceSet::iterator BeginDevices() { return devices.begin(); }
    DeviceSet::iterator EndDevices() { return devices.end(); }

    void SetComponentName(const std::string& name) { componentName = name; }
    std::string GetComponentName() const { return componentName; }
    bool CatalogInProcess() const { return catalogInProcess; }

    // Sends a message through the callback and returns its reply (empty for
    // a null reply); raises "Event callback not registered!" without one.
    std::string SendEventNotification(const std::string& message);
    // Sends a diagEvent with the component name, caption and description.
    void WriteEventLog(const std::string& caption, const std::string& description);
    void SetCallback(Callback function) { callback = function; }
    Callback GetCallback() const { return callback; }

protected:
    // Subclasses insert the devices they discover; the component owns them.
    DeviceSet devices;

private:
    bool catalogInProcess;
    Callback callback;
    std::string componentName;
};

// The library's single component; null while the library is not
// initialized. Devices and tests reach the component through it.
extern TestComponent* pTestComponent;

// WriteEventLog of the library's component; without a component, as without
// a callback, it raises "Event callback not registered!".
void WriteComponentEvent(const std::string& caption, const std::string& description);

// The "Uninitialized Test Component" error element.
std::string UninitializedTCException();

// Supplied by each component library: a new object of the component's own
// TestComponent subclass, made from the whole configuration text that the
// exported Initialize received.
TestComponent* CreateTestComponent(const std::string& configuration);
