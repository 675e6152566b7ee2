// The library's component in the test program, for the video parts: a
// component with no discovery of its own, whose engine callback is the
// prompt responder, installed as pTestComponent while it lives.
#pragma once

#include "testsupport/PromptResponder.h"
#include "framework/TestComponent.h"

class VideoComponentHost : public TestComponent {
public:
    VideoComponentHost() {
        PromptResponder::Reset();
        SetCallback(&PromptResponder::Callback);
        SetComponentName("checkgfx");
        pTestComponent = this;
    }
    ~VideoComponentHost() override { pTestComponent = nullptr; }

    // Takes ownership.
    void AddDevice(Device* device) { devices.insert(device); }
    // The set that discovery fills.
    DeviceSet& Devices() { return devices; }

    std::string Catalog() override { return ""; }
    std::string ID() override { return ""; }
    const char* GetRealClassName() const override { return "VideoComponentHost"; }
    Persistent* CreateCopy() const override { return nullptr; }
    Persistent* CopyFromPointer(const Persistent*) override { return nullptr; }
};
