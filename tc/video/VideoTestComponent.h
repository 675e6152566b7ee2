// The video test component "checkgfx" (libcheckgfx.so): graphics
// controllers with their modes and tests, and the pointing devices with
// the pointer test.
#pragma once

#include "framework/TestComponent.h"

#include <string>

class VideoTestComponent : public TestComponent {
public:
    VideoTestComponent();
    explicit VideoTestComponent(const std::string& name);
    VideoTestComponent(const VideoTestComponent& other);
    VideoTestComponent& operator=(const VideoTestComponent&) = delete;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "VideoTestComponent"; }
    Persistent* CreateCopy() const override { return new VideoTestComponent(*this); }

    // Adds the catalogs "vqt", "checkscreen" and "checkpointer".
    void Initialize() override;
    // A "Video" and a "mouse" device with every test they can carry.
    std::string Catalog() override;
    // Discovers the devices anew and describes them.
    std::string ID() override;
};
