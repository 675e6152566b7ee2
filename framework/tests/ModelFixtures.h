// Small component, device and test classes for testing the framework's
// classes inside the test program, with the recorder as the engine's
// callback.
#pragma once

#include "framework/tests/CallbackRecorder.h"
#include "framework/Device.h"
#include "framework/PersistentCopy.h"
#include "framework/Test.h"
#include "framework/TestComponent.h"

#include <functional>
#include <string>
#include <utility>

// A test whose try is a function of the test.
class ScriptedTest : public Test {
public:
    using Body = std::function<bool(ScriptedTest&)>;

    ScriptedTest() = default;
    ScriptedTest(const std::string& name, Device* device, Body body = nullptr)
        : Test(name, device), body(std::move(body)) {}
    ScriptedTest(const ScriptedTest& other) = default;

    bool DoRun(const XmlObject&) override {
        ++tries;
        return body ? body(*this) : true;
    }
    void DoSetup(const XmlObject&) override {
        ++setups;
        if (setup)
            setup();
    }
    void DoCleanup(const XmlObject&) override { ++cleanups; }
    bool LocksDevice() override { return locks; }

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "ScriptedTest"; }
    Persistent* CreateCopy() const override { return new ScriptedTest(*this); }

    std::ostringstream& Output() { return output; }
    void MakeInteractive() { SetInteractive(true); }

    Body body;
    std::function<void()> setup;
    bool locks = false;
    int tries = 0;
    int setups = 0;
    int cleanups = 0;
};

// A device whose identification is a function of the device.
class ModelDevice : public Device {
public:
    ModelDevice() = default;
    ModelDevice(const std::string& name, bool numbered) : Device(name, numbered) {}
    ModelDevice(const ModelDevice& other) = default;

    const char* GetClassName() const override { return "model"; }
    void Initialize() override { ++initializations; }
    void Uninitialize() override { ++uninitializations; }
    void DoID(XmlObject& element, bool) override {
        if (identify)
            identify(element);
    }

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "ModelDevice"; }
    Persistent* CreateCopy() const override { return new ModelDevice(*this); }

    std::function<void(XmlObject&)> identify;
    int initializations = 0;
    int uninitializations = 0;
};

class ModelComponent : public TestComponent {
public:
    ModelComponent() = default;
    ModelComponent(const ModelComponent& other) = default;

    std::string Catalog() override { return catalog ? catalog() : std::string(); }
    std::string ID() override { return std::string(); }

    // Takes the device into the set, as a component's ID does.
    Device* Adopt(Device* device) {
        devices.insert(device);
        return device;
    }

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "ModelComponent"; }
    Persistent* CreateCopy() const override { return new ModelComponent(*this); }

    std::function<std::string()> catalog;
};

// Installs a component as the library's component, with the recorder as
// its callback, for the life of the object.
class InstalledComponent {
public:
    InstalledComponent() {
        CallbackRecorder::Reset();
        component.SetComponentName("model");
        component.SetCallback(&CallbackRecorder::Callback);
        pTestComponent = &component;
    }
    ~InstalledComponent() { pTestComponent = nullptr; }
    InstalledComponent(const InstalledComponent&) = delete;
    InstalledComponent& operator=(const InstalledComponent&) = delete;

    ModelComponent component;
};
