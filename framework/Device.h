// A device that a component found: it owns its tests and its interface
// records, identifies itself as a <device> element and runs and cancels its
// tests. Device names are unique within a component and ordered by strnumcmp.
#pragma once

#include "framework/Interface.h"
#include "xml/Persistent.h"
#include "xml/XmlObject.h"

#include <atomic>
#include <string>
#include <vector>

class Test;

class Device : public Persistent {
public:
    using TestList = std::vector<Test*>;

    Device();
    // With `numbered` set, trailing digits are cut off the name and the
    // first free number among the component's devices is appended (cpu7
    // becomes cpu0 for the first device of its base name); while a catalog
    // is built, or without a component, the cut name stays unnumbered.
    Device(const std::string& name, bool numbered);
    // The tests are copied too, and the copies belong to the new device.
    Device(const Device& other);
    Device& operator=(const Device&) = delete;
    ~Device() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;

    virtual const char* GetClassName() const;
    virtual void Initialize();
    virtual void Uninitialize();
    // Adds the device's own attributes, properties and one child per test
    // (calling AddTest for each test it creates).
    virtual void DoID(XmlObject& element, bool catalog) = 0;

    bool operator<(const Device& other) const;
    bool operator==(const Device& other) const;

    // Takes ownership; replaces (and deletes) a test of the same name. A null
    // test is ignored.
    void AddTest(Test* test);
    Test* FindTest(const std::string& name);
    const Test* FindTest(const std::string& name) const;
    void AddInterface(const std::string& name, const std::string& caption, const std::string& description,
                      const InterfaceRole& role);
    std::vector<Interface> GetInterfaces() const { return interfaces; }

    const std::string& GetName() const { return name; }
    const std::string& GetCaption() const { return caption; }
    void SetCaption(const std::string& text) { caption = text; }
    const std::string& GetDescription() const { return description; }
    void SetDescription(const std::string& text) { description = text; }

    bool IsBusy() const { return busy.load(); }
    void SetBusyFlag(bool on) { busy.store(on); }
    // Marks the device busy unless it already is; true when this call did.
    bool TryMarkBusy();

    TestList::iterator BeginTests() { return tests.begin(); }
    TestList::iterator EndTests() { return tests.end(); }
    TestList::const_iterator BeginTests() const { return tests.begin(); }
    TestList::const_iterator EndTests() const { return tests.end(); }

    // The device element as text; errors of identification become an error
    // child of it.
    std::string ID(bool catalog);
    // Runs the test that the command's `test` attribute names.
    std::string RunTest(const XmlObject& command);
    // Cancels the test that the command's `test` attribute names.
    void CancelTest(const XmlObject& command);

private:
    Test* TestNamedIn(const XmlObject& command);

    std::string name;
    std::atomic<bool> busy{false};
    std::string caption;
    std::string description;
    TestList tests;
    std::vector<Interface> interfaces;
};

// A device that serves only as the search key of TestComponent::FindDevice.
class SearchDevice : public Device {
public:
    SearchDevice() = default;
    explicit SearchDevice(const std::string& name) : Device(name, false) {}
    SearchDevice(const SearchDevice& other) = default;

    void DoID(XmlObject&, bool) override {}
    void ReadAndWrite(ptstream&, direction, unsigned) override {}
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "SearchDevice"; }
    Persistent* CreateCopy() const override { return new SearchDevice(*this); }
};
