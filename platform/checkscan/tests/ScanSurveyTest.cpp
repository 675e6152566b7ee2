// The built libcheckscan.so in the engine: the engine driver program loads
// the engine by file name in a fresh process, the engine loads the
// component from the directory and its discovery builds the survey, on the
// default machine profile with a state directory of the test's own.
#include "ai/tests/EngineDriverRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using enginetest::Children;
using enginetest::DriverOutput;

namespace {

// The name goes between single quotes in the match, so it must not hold one itself. The result is
// null when no category fits, which is why the test asserts each pointer before using it.
const XmlObject* Category(const XmlObject& survey, const std::string& name) {
    return survey.FindFirstMatch("category", "@name='" + name + "'");
}

// Tag and name of each child of a category.
std::vector<std::string> Contents(const XmlObject& category) {
    // Entries keep the order of the children, so comparing the whole list pins order and count as
    // well as names. A child without a name attribute still gives an entry, its tag and a trailing
    // space.
    std::vector<std::string> contents;
    for (const XmlObject* child = category.BeginObjects(); child != category.EndObjects(); ++child)
        contents.push_back(child->GetTag() + " " + child->GetAttributeValue("name", ""));
    return contents;
}

// Runs the engine once and checks its first reply category by category. ASSERT guards what later
// lines dereference, so a missing category ends the test, while EXPECT lets the remaining checks
// go on.
TEST(ScanComponentInTheEngine, TheSurveyHoldsTheMachine) {
    ScratchDir dir;
    for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so", "libcheckscan.so"})
        enginetest::Link(enginetest::BinDir(), name, dir);
    // The state directory lies inside the scratch directory. Without that setting
    // MachineStateDirectory falls back to a relative path, and the run would depend on its working
    // directory.
    DriverOutput output =
        enginetest::RunDriver(dir.path,
                              {"<diagConfig language='en'/>", "@until", "percentComplete=\"100\"", "<diagID/>"},
                              {{"SENTRID_MACHINE", std::string(MACHINE_PROFILES) + "/default"},
                               {"SENTRID_STATE_DIR", dir.File("state")},
                               {"QUILLON", std::nullopt},
                               {"SENTRID_CD", std::nullopt}});
    ASSERT_EQ(output.status, 0);
    ASSERT_TRUE(output.With("TIMEOUT").empty());
    std::vector<std::string> replies = output.With("REPLY");
    // Guards the access to replies[0] below.
    ASSERT_FALSE(replies.empty());
    XmlObject survey(replies[0]);

    const XmlObject* architecture = Category(survey, "architecture");
    ASSERT_NE(architecture, nullptr) << replies[0];
    EXPECT_EQ(Contents(*architecture), (std::vector<std::string>{"structure biosInfo", "structure pciSummary"}));
    // Contents sees direct children only, so the PCI devices, one level further down, are counted
    // through a path.
    EXPECT_EQ(architecture->FindMatchingObjects("structure/structure", "@#name='PCIDevice'").size(), 2u);

    const XmlObject* system = Category(survey, "system");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(Contents(*system),
              (std::vector<std::string>{"structure sysInfo", "device cpu0", "device cpu1", "structure boardInfo",
                                        "structure chassis", "structure biosInfo"}));
    // An empty match would pass this loop unnoticed; the list compared above is what proves that
    // cpu0 and cpu1 are there.
    for (const XmlObject* cpu : system->FindMatchingObjects("device", "")) {
        EXPECT_EQ(cpu->GetAttributeValue("component", ""), "libcheckscan.so");
        EXPECT_EQ(cpu->GetAttributeValue("class", ""), "CPU");
    }

    const XmlObject* resources = Category(survey, "resources");
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(Contents(*resources), (std::vector<std::string>{"structure osHWResources", "structure osUSBResources"}));

    const XmlObject* os = Category(survey, "operatingSystem");
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(Contents(*os),
              (std::vector<std::string>{"structure operatingSystem", "structure QSCUOSInfo", "structure kernelModules",
                                        "structure ProcessInfo", "structure fsMounts"}));

    // The overview summarises the product, the processors and the system.
    const XmlObject* overview = Category(survey, "overview");
    ASSERT_NE(overview, nullptr);
    const XmlObject* summary = overview->FindFirstMatch("structure", "@name='system'");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->GetProperty("productName"), "Sarveo RX2200 Gen3");
    EXPECT_EQ(summary->GetProperty("cpu0"), "Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz");
    EXPECT_EQ(summary->GetProperty("cpu1"), "Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz");
    EXPECT_EQ(summary->GetProperty("operatingSystemEnvironment"), "Debian GNU/Linux");
    EXPECT_NE(overview->FindFirstMatch("structure", "@name='pciSlots'"), nullptr);

    const XmlObject* asset = Category(survey, "assetControl");
    ASSERT_NE(asset, nullptr);
    // Names count from 0 and captions from 1, so cpu1 is "Processor 2". The empty default makes a
    // missing property fail as a plain mismatch.
    EXPECT_EQ(asset->GetXpathValue("structure/property[@name='cpu1']/@caption", ""), "Processor 2");
}

}  // namespace
