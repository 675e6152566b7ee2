// A test component that surveys one floppy drive under the name the survey
// gives floppy drives, "fd", so that the engine's own survey holds one for
// the plancast tests. It has no tests.
#include "framework/Device.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "framework/TestComponent.h"
#include "xml/xmldef.h"

namespace {

// Puts a made-up floppy drive into the survey through the device and component interfaces the real
// ones use. The component builds two XML replies: the catalog reply from a temporary device that
// is then gone, and the survey reply from a heap device that it also keeps in its device set. The
// device supplies just a name, caption and description, and both classes carry the copy and
// class-name methods that let them be handled through Persistent pointers.
class FloppyStandInDevice : public Device {
public:
    FloppyStandInDevice() = default;
    explicit FloppyStandInDevice(const std::string& name) : Device(name, false) {
        SetCaption("Floppy Drive");
        SetDescription("Stand-in floppy drive");
    }
    FloppyStandInDevice(const FloppyStandInDevice& other) = default;

    const char* GetClassName() const override { return "floppyDrive"; }
    // Adds nothing to the XML, so the replies carry just what the base class writes.
    void DoID(XmlObject&, bool) override {}

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "FloppyStandInDevice"; }
    Persistent* CreateCopy() const override { return new FloppyStandInDevice(*this); }
};

class FloppyStandInComponent : public TestComponent {
public:
    FloppyStandInComponent() = default;
    FloppyStandInComponent(const FloppyStandInComponent& other) = default;

    std::string Catalog() override {
        XmlObject reply;
        reply.SetTag(xmldef::catResult);
        // The temporary device lives until the end of this statement, long enough for its XML to
        // be built; nothing enters the device set here.
        reply.AddObject(XmlObject(FloppyStandInDevice("fd").ID(true)));
        return reply.GetXmlString();
    }
    std::string ID() override {
        // Has to run before the insert, or it would act on the new device as well.
        PurgeDevices();
        Device* device = new FloppyStandInDevice("fd");
        devices.insert(device);
        XmlObject reply;
        reply.SetTag(xmldef::idResult);
        reply.AddObject(XmlObject(device->ID(false)));
        return reply.GetXmlString();
    }

    Persistent* CopyFromPointer(const Persistent* other) override { return CopyInPlace(this, other); }
    const char* GetRealClassName() const override { return "FloppyStandInComponent"; }
    Persistent* CreateCopy() const override { return new FloppyStandInComponent(*this); }
};

ClassRegistrar<FloppyStandInComponent> componentRegistrar;
ClassRegistrar<FloppyStandInDevice> deviceRegistrar;

}  // namespace

TestComponent* CreateTestComponent(const std::string&) { return new FloppyStandInComponent(); }
