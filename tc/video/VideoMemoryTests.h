// Two tests of a graphics controller's memory through the driver behind
// "/dev/ovqhxkd", which the class registry creates and streams but
// discovery never attaches: one asks the operator before it starts, the
// unattended one does not. The driver writes and checks the memory inside
// one request and answers a status word.
#pragma once

#include "tc/video/GraphicsTest.h"
#include "xml/XmlObject.h"

class VideoDevice;

class MemoryTest : public PlainGraphicsTest<MemoryTest> {
public:
    MemoryTest() = default;
    MemoryTest(const MemoryTest&) = default;
    explicit MemoryTest(Device* device);
    const char* GetRealClassName() const override { return "MemoryTest"; }
    // Opens the node, asks to start ("Cancel" on the second button), sends
    // the request: true when the memory passed, "Adapter video memory"
    // otherwise (also without the node or when the driver refuses).
    bool DoRun(const XmlObject& request) override;
    VideoDevice* GetVideoDevice();
};

class UnattendedMemoryTest : public PlainGraphicsTest<UnattendedMemoryTest> {
public:
    UnattendedMemoryTest() = default;
    UnattendedMemoryTest(const UnattendedMemoryTest&) = default;
    explicit UnattendedMemoryTest(Device* device);
    const char* GetRealClassName() const override { return "UnattendedMemoryTest"; }
    // As MemoryTest's run without the question.
    bool DoRun(const XmlObject& request) override;
    VideoDevice* GetVideoDevice();
};
