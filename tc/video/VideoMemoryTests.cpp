// The video-memory tests: the request to the driver (QhxVideoMemData.h)
// through the driver port the memory component uses (MemDriverPort.h).
#include "tc/video/VideoMemoryTests.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/memory/MemDriverPort.h"
#include "xml/PersistentClassRegistry.h"
#include "platform/ovqhxkd/QhxVideoMemData.h"
#include "xml/Translator.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/videoxml.h"

#include <cstdlib>
#include <string>

static ClassRegistrar<MemoryTest> MemoryTestClassRegistrar;
static ClassRegistrar<UnattendedMemoryTest> UnattendedMemoryTestClassRegistrar;

namespace {

const char* const memoryCaption = "Video Memory Test";
const char* const memoryDescription =
    "This test verifies the integrity of the graphics RAM by writing and reading fixed and random data patterns";
const char* const memoryFailure = "Adapter video memory";

// One request on the open node for the device's memory: true when the
// memory passed. A missing node, a refused request and a failing memory
// raise the failure; the caller's node closes on every way out.
bool TestVideoMemory(Test& test, const MemDriverNode& node, const VideoDevice* device) {
    if (node.Failed())
        throw JvrError(memoryFailure, "");
    const std::string memory = device ? device->GetMemory() : std::string();
    dbgprintf("VIDEO MEMORY SIZE::: %s\n", memory.c_str());
    qhxVideoMemData block{};
    block.memorySize = static_cast<uint32_t>(std::atoi(memory.c_str()));
    // A driver that refuses the request leaves the block alone: the word
    // must not read as passed then.
    block.status = 0xFFFF;
    test.SetProgress(1, 100);
    const int answer = CurrentMemDriverPort().Ioctl(node.Descriptor(), QHX_VIDEO_MEM_REQUEST, &block);
    if (answer == 0 && block.status == QHX_VIDEO_MEM_PASSED)
        return true;
    if (answer != 0)
        dbgprintf("video memory request refused (%d)\n", answer);
    dbgprintf("VIDEO TEST FAILS\n");
    throw JvrError(memoryFailure, "");
}

}  // namespace

MemoryTest::MemoryTest(Device* device)
    : PlainGraphicsTest(videoxml::memoryTest, memoryCaption, memoryDescription, device) {}

VideoDevice* MemoryTest::GetVideoDevice() { return dynamic_cast<VideoDevice*>(GetDevice()); }

bool MemoryTest::DoRun(const XmlObject&) {
    MemDriverNode node;
    if (PromptUser(Translate("Video Memory test starting. The video will become temporarily corrupted as we verify "
                             "the integrity of graphics ram."),
                   Translate("Begin video memory test"), Translate("Cancel"), "", "") == 1)
        throw JvrError("Cancel", "");
    return TestVideoMemory(*this, node, GetVideoDevice());
}

UnattendedMemoryTest::UnattendedMemoryTest(Device* device)
    : PlainGraphicsTest(videoxml::memoryTest, memoryCaption, memoryDescription, device) {
    SetInteractive(false);
    SetQuickMask(true);
}

VideoDevice* UnattendedMemoryTest::GetVideoDevice() { return dynamic_cast<VideoDevice*>(GetDevice()); }

bool UnattendedMemoryTest::DoRun(const XmlObject&) {
    MemDriverNode node;
    return TestVideoMemory(*this, node, GetVideoDevice());
}
