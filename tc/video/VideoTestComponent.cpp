// The video component object: its life and copies, its catalog and its
// identification.
#include "tc/video/VideoTestComponent.h"

#include "xml/DebugOutput.h"
#include "tc/video/MouseDevice.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/linux/VideoDiscovery.h"
#include "tc/video/mousexml.h"
#include "tc/video/videoxml.h"
#include "xml/xmldef.h"

// Describes the graphics and pointing devices as XML text in two ways. Catalog describes two
// temporary devices in full without any discovery. ID works on the component's own device list: it
// empties the list, runs both discoveries on it and gives the short description of each entry.
static ClassRegistrar<VideoTestComponent> VideoTestComponentClassRegistrar;

VideoTestComponent::VideoTestComponent() = default;

// The name is not used; the result equals a default-constructed component.
VideoTestComponent::VideoTestComponent(const std::string&) {}

VideoTestComponent::VideoTestComponent(const VideoTestComponent& other) : TestComponent(other) {}

void VideoTestComponent::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    TestComponent::ReadAndWrite(stream, dir, version);
}

Persistent* VideoTestComponent::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

void VideoTestComponent::Initialize() {
    TranslatorAddCatalog("vqt");
    TranslatorAddCatalog("checkscreen");
    TranslatorAddCatalog("checkpointer");
}

std::string VideoTestComponent::Catalog() {
    XmlObject reply;
    reply.SetTag(videoxml::catalogRoot);
    // Both devices live on the stack and go away on return, so the reply is built as text before
    // that.
    VideoDevice video(videoxml::video);
    reply.AddObject(XmlObject(video.ID(true)));
    MouseDevice mouse(mousexml::mouse);
    reply.AddObject(XmlObject(mouse.ID(true)));
    return reply.GetXmlString();
}

std::string VideoTestComponent::ID() {
    try {
        // Without the purge, devices from an earlier call would be described again beside the new
        // ones.
        PurgeDevices();
        XmlObject reply;
        reply.SetTag(xmldef::idResult);
        MouseId(devices);
        VidPciId(devices);
        for (auto it = BeginDevices(); it != EndDevices(); ++it)
            reply.AddObject(XmlObject((*it)->ID(false)));
        return reply.GetXmlString();
    } catch (...) {
        // The error is only logged here; the caller still receives it and gets no partial reply.
        dbgprintf("EXCEPTION CAUGHT: CHECKSCREEN\n");
        throw;
    }
}

// The caller owns the returned component.
TestComponent* CreateTestComponent(const std::string& name) { return new VideoTestComponent(name); }
