// Runs one video-memory test of the component's code through the plain
// open, ioctl and close of the device node, for the tests that put
// libovqhxkd_preload.so in front of the C library:
//
//   video_memory_client attended|unattended MEMORY-TEXT [BUTTON]
//
// Prints "passed" or "failed: <caption>", then "open=<n>": the simulated
// driver's descriptors still open after the run. Exits 0 once the test ran.
#include "tc/video/tests/VideoComponentHost.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/VideoMemoryTests.h"
#include "xml/XmlObject.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Descriptors of this process that the simulated driver made (its memfds).
int DriverDescriptors() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (target.find("memfd:ovqhxkd") != std::string::npos)
            ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s attended|unattended MEMORY-TEXT [BUTTON]\n", argv[0]);
        return 2;
    }
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    device->SetMemory(argv[2]);
    host.AddDevice(device);
    const bool attended = std::strcmp(argv[1], "attended") == 0;
    Test* test = attended ? static_cast<Test*>(new MemoryTest(device))
                          : static_cast<Test*>(new UnattendedMemoryTest(device));
    device->AddTest(test);
    if (argc > 3)
        PromptResponder::Script({argv[3]});
    try {
        std::printf(test->DoRun(XmlObject()) ? "passed\n" : "false\n");
    } catch (const JvrError& error) {
        std::printf("failed: %s\n", error.GetCaption().c_str());
    }
    std::printf("open=%d\n", DriverDescriptors());
    return 0;
}
