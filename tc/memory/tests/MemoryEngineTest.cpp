// The built libcheckram.so in the engine: the engine driver program loads the
// engine by file name in a fresh process and the engine loads the component
// from the directory. The machine has no memory-test driver here (the
// component's tests in process cover the driver's answers).
#include "ai/tests/EngineDriverRun.h"
#include "testsupport/PreloadEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

using enginetest::Children;
using enginetest::DriverOutput;

namespace {

TEST(MemoryComponentInTheEngine, DiscoveryShowsTheMemoryCategory) {
    ScratchDir dir;
    for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so", "libcheckram.so", "checkbanks.en.xml",
                             "checkbanks.err.xml"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    DriverOutput output = enginetest::RunDriver(
        dir.path, {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>"},
        {{"SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/cartridge"}, {"SENTRID_STATE_DIR", dir.File("state")}});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_EQ(replies.size(), 1u);
    XmlObject result(replies[0]);
    const XmlObject* memory = result.FindFirstMatch("category", "@name='memory'");
    ASSERT_NE(memory, nullptr) << replies[0];
    EXPECT_EQ(memory->GetAttributeValue("caption", ""), "Memory");

    std::vector<std::string> names;
    for (const XmlObject* device : Children(*memory, "device"))
        names.push_back(device->GetAttributeValue("name", "") + "@" + device->GetAttributeValue("component", ""));
    EXPECT_EQ(names, (std::vector<std::string>{"MEM_DEVICE_0@libcheckram.so", "MEM_DEVICE_1@libcheckram.so",
                                               "MEM_DEVICE_2@libcheckram.so", "memory0@libcheckram.so"}));

    // Without the driver every group keeps its first DIMM's size.
    const XmlObject* first = enginetest::ChildWith(*memory, "device", "name", "MEM_DEVICE_0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetAttributeValue("caption", ""), "Card 1,2 - DIMM 1,2,3,4 (0 to 4G of 8 x 1024 MB)");
    EXPECT_EQ(first->GetAttributeValue("description", ""), "1024 Mbytes available for testing");
    const XmlObject* second = enginetest::ChildWith(*memory, "device", "name", "MEM_DEVICE_1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetAttributeValue("caption", ""), "Card 3 - DIMM 1,2 (4G to 6G of 2 x 1024 MB)");
    const XmlObject* total = enginetest::ChildWith(*memory, "device", "name", "memory0");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->GetAttributeValue("description", ""), "0 Mbytes available for testing");
    EXPECT_EQ(total->GetAttributeValue("value", ""), "12288 Mbytes");
    EXPECT_NE(total->FindFirstMatch("structure", "@name='tenacoreMemory'"), nullptr);
    EXPECT_NE(total->FindFirstMatch("structure", "@name='card4'"), nullptr);
    EXPECT_NE(total->FindFirstMatch("property", "@name='dgInfo1' @value='No'"), nullptr);
}

}  // namespace

namespace {

// The sanitizer runtime, when the build has one, must be loaded ahead of the
// shim.
std::string Preload() {
    std::string runtime = SANITIZER_RUNTIME;
    return runtime.empty() ? SHIM_LIBRARY : runtime + ":" + SHIM_LIBRARY;
}

TEST(MemoryComponentInTheEngine, AddressTestJobPassesThroughTheSimulatedDriver) {
    ScratchDir dir;
    for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so", "libcheckram.so", "checkbanks.en.xml",
                             "checkbanks.err.xml"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    EnvironmentChanges environment = PreloadEnvironment(Preload());
    environment["SENTRID_MACHINE"] = std::string(MACHINE_PROFILES) + "/default";
    environment["SENTRID_STATE_DIR"] = dir.File("state");
    // The engine alone, with the shim preloaded, leaves objects behind when
    // its library is unloaded at exit (also without this component); the
    // leak check would fail the process for it.
    environment["ASAN_OPTIONS"] = std::string("detect_leaks=0");
    DriverOutput output =
        enginetest::RunDriver(dir.path,
                              {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>",
                               "<diagRun><runTest component='libcheckram.so' device='MEM_DEVICE_0' test='addressTest' "
                               "retries='0'/></diagRun>",
                               "@until", "currentState=\"\"", "<diagJobStatus/>"},
                              environment);
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    ASSERT_FALSE(replies.empty());
    XmlObject status(replies.back());
    const XmlObject* result = status.FindFirstMatch("testResult", "");
    ASSERT_NE(result, nullptr) << replies.back();
    EXPECT_EQ(result->GetAttributeValue("test", ""), "addressTest");
    EXPECT_EQ(result->GetAttributeValue("currentState", ""), "passed") << replies.back();
    // Memory was tested: the machine has more than 128 MB.
    const XmlObject* text = result->FindFirstMatch("output", "");
    EXPECT_TRUE(text == nullptr || text->GetContent().find("No memory was tested") == std::string::npos);
}

}  // namespace
