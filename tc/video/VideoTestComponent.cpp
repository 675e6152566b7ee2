// The video component object: its life and copies, its catalog and its
// identification.
#include "VideoTestComponent.h"

#include "DebugOutput.h"
#include "MouseDevice.h"
#include "PersistentClassRegistry.h"
#include "PersistentCopy.h"
#include "Translator.h"
#include "VideoDevice.h"
#include "VideoDiscovery.h"
#include "mousexml.h"
#include "videoxml.h"
#include "xmldef.h"

static ClassRegistrar<VideoTestComponent> VideoTestComponentClassRegistrar;

VideoTestComponent::VideoTestComponent() = default;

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
    VideoDevice video(videoxml::video);
    reply.AddObject(XmlObject(video.ID(true)));
    MouseDevice mouse(mousexml::mouse);
    reply.AddObject(XmlObject(mouse.ID(true)));
    return reply.GetXmlString();
}

std::string VideoTestComponent::ID() {
    try {
        PurgeDevices();
        XmlObject reply;
        reply.SetTag(xmldef::idResult);
        MouseId(devices);
        VidPciId(devices);
        for (auto it = BeginDevices(); it != EndDevices(); ++it)
            reply.AddObject(XmlObject((*it)->ID(false)));
        return reply.GetXmlString();
    } catch (...) {
        dbgprintf("EXCEPTION CAUGHT: CHECKSCREEN\n");
        throw;
    }
}

TestComponent* CreateTestComponent(const std::string& name) { return new VideoTestComponent(name); }
