/*
 * Checks how an XML description becomes the profile of the simulated driver: first the parser on
 * its own, with texts it accepts and texts it refuses, then the lookup that picks a description
 * for the machine. The lookup goes by the SENTRID_MACHINE variable, which each test sets through a
 * ScopedEnv that must stay alive while the lookup runs. Its answer has three forms: a profile with
 * a driver, a profile without one, and no profile at all, which leaves the request to the real
 * device.
 */
#include "platform/ovqhxkd/OvqhxkdProfile.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

// Numbers may be decimal or hexadecimal, and the case of a fault's kind doesn't matter. Attributes
// left out get defaults: the second stuck bit has neither bit nor value and becomes bit 0 stuck at
// 0, and the video memory, not mentioned at all, becomes 1024 K.
TEST(OvqhxkdProfile, ReadsTheWindowAndEveryFault) {
    const char* text = R"(<?xml version="1.0"?>
<!-- a faulty machine -->
<ovqhxkd present="1" startK="0x1000" sizeK="8192" pae="1">
  <fault kind="neverProcessed"/>
  <fault kind="stuckBit" address="0x400123" bit="5" value="1"/>
  <fault kind="StuckBit" address="4195000"/>
  <fault kind="correctedError" percent="30" board="2" module="7"/>
  <fault kind="videoStuckBit" offset="0x10" bit="3" value="1"/>
  <fault kind="videoRefused"/>
</ovqhxkd>)";
    OvqhxkdProfile profile;
    std::string error;
    ASSERT_TRUE(ParseOvqhxkdProfile(text, profile, error)) << error;
    EXPECT_TRUE(profile.present);
    EXPECT_EQ(profile.windowStartK, 4096u);
    EXPECT_EQ(profile.windowSizeK, 8192u);
    EXPECT_TRUE(profile.pae);
    EXPECT_TRUE(profile.neverProcessed);
    ASSERT_EQ(profile.stuckBits.size(), 2u);
    EXPECT_EQ(profile.stuckBits[0].byteAddress, 0x400123u);
    EXPECT_EQ(profile.stuckBits[0].bit, 5u);
    EXPECT_TRUE(profile.stuckBits[0].value);
    EXPECT_EQ(profile.stuckBits[1].bit, 0u);
    EXPECT_FALSE(profile.stuckBits[1].value);
    ASSERT_EQ(profile.correctedErrors.size(), 1u);
    EXPECT_EQ(profile.correctedErrors[0].percent, 30u);
    EXPECT_EQ(profile.correctedErrors[0].board, 2);
    EXPECT_EQ(profile.correctedErrors[0].module, 7);
    EXPECT_EQ(profile.videoSizeK, 1024u);
    ASSERT_EQ(profile.videoStuckBits.size(), 1u);
    EXPECT_EQ(profile.videoStuckBits[0].byteOffset, 16u);
    EXPECT_EQ(profile.videoStuckBits[0].bit, 3u);
    EXPECT_TRUE(profile.videoStuckBits[0].value);
    EXPECT_TRUE(profile.videoRefused);
    EXPECT_EQ(profile.WindowBeginByte(), 4096u * 1024);
    // The end is exclusive and is the sum of start and size: 4096 K + 8192 K = 12288 K.
    EXPECT_EQ(profile.WindowEndByte(), 12288u * 1024);
}

// Many rows sit right at a limit. A window may end exactly at 2^32 K (4294965248 + 2048) but not
// beyond. A stuck bit at byte 2097152 is the first one past a 2048 K window and is refused, and
// with 64 K of video memory offset 65535 is accepted while 65536 is not. A description that gives
// a window but no `present` counts as present.
TEST(OvqhxkdProfile, PresenceAndRefusedDescriptions) {
    const struct {
        const char* text;
        bool valid;
        bool present;
    } cases[] = {
        {"<ovqhxkd present='0'/>", true, false},
        {"<ovqhxkd sizeK='2048'/>", true, true},
        {"<OVQHXKD present='1' startK='4294965248' sizeK='2048'/>", true, true},
        {"<ovqhxkd present='1'/>", false, false},                             // no window
        {"<ovqhxkd present='1' startK='1024' sizeK='2048'/>", false, false},  // not whole chunks
        {"<ovqhxkd present='1' sizeK='3000'/>", false, false},
        {"<ovqhxkd present='1' startK='4294965248' sizeK='4096'/>", false, false},  // beyond 2^32 K
        {"<ovqhxkd present='2' sizeK='2048'/>", false, false},
        {"<ovqhxkd sizeK='2M'/>", false, false},
        {"<ovqhxkd sizeK='-2048'/>", false, false},
        {"<ovqhxkd sizeK='2048' pae='yes'/>", false, false},
        {"<ovqhxkd sizeK='2048'><fault kind='stuckBit' address='2097152'/></ovqhxkd>", false, false},
        {"<ovqhxkd sizeK='2048'><fault kind='stuckBit'/></ovqhxkd>", false, false},
        {"<ovqhxkd sizeK='2048'><fault kind='stuckBit' address='4' bit='8'/></ovqhxkd>", false, false},
        {"<ovqhxkd sizeK='2048'><fault kind='correctedError' percent='101'/></ovqhxkd>", false, false},
        {"<ovqhxkd sizeK='2048'><fault kind='meltdown'/></ovqhxkd>", false, false},
        {"<ovqhxkd sizeK='2048' videoK='64'><fault kind='videoStuckBit' offset='65535'/></ovqhxkd>", true, true},
        {"<ovqhxkd sizeK='2048' videoK='64'><fault kind='videoStuckBit' offset='65536'/></ovqhxkd>", false, false},
        {"<ovqhxkd sizeK='2048'><fault kind='videoStuckBit'/></ovqhxkd>", false, false},
        {"<ovqhxkd sizeK='2048' videoK='0'/>", false, false},
        {"<ovqhxkd sizeK='2048' videoK='65537'/>", false, false},
        {"<driver sizeK='2048'/>", false, false},
        {"<ovqhxkd sizeK='2048'", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OvqhxkdProfile profile;
        // Set beforehand so that the row with present='0' passes only if the parser really writes
        // the field. For refused texts the profile is not looked at, only that there is a message.
        profile.present = true;
        std::string error;
        bool valid = ParseOvqhxkdProfile(c.text, profile, error);
        EXPECT_EQ(valid, c.valid) << error;
        if (valid)
            EXPECT_EQ(profile.present, c.present);
        else
            EXPECT_FALSE(error.empty());
    }
}

// The stream is a temporary that is closed at the end of the statement, so the text is complete on
// disk before the next lookup. Writing to the same path again replaces the old contents.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The directory stays the same while its file changes, so each lookup has to read the file anew. A
// missing file and a broken one both end as a profile without a driver, not as an empty optional,
// so neither falls through to the real device.
TEST(OvqhxkdProfile, MachineProfileDescribesTheDriver) {
    ScratchDir dir;
    ScopedEnv machine("SENTRID_MACHINE", dir.path);

    std::optional<OvqhxkdProfile> profile = MachineOvqhxkdProfile();
    ASSERT_TRUE(profile);
    EXPECT_FALSE(profile->present) << "a profile without the file has no driver";

    WriteFile(dir.File("ovqhxkd.xml"), "<ovqhxkd startK='0' sizeK='4096' pae='1'/>");
    profile = MachineOvqhxkdProfile();
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->present);
    EXPECT_EQ(profile->windowSizeK, 4096u);
    EXPECT_TRUE(profile->pae);

    // A size of 1 K is not a whole chunk, so the parser refuses it. The earlier good description
    // must not live on.
    WriteFile(dir.File("ovqhxkd.xml"), "<ovqhxkd startK='0' sizeK='1'/>");
    profile = MachineOvqhxkdProfile();
    ASSERT_TRUE(profile);
    EXPECT_FALSE(profile->present) << "a broken file gives no driver";
}

// Keeps the shipped description usable for ordinary runs: it has a window of at most 128 MB, and
// none of the memory faults checked here.
TEST(OvqhxkdProfile, DefaultProfileHasASmallFaultlessWindowAtTheBottom) {
    ScopedEnv machine("SENTRID_MACHINE", DefaultProfileDirectory());
    std::optional<OvqhxkdProfile> profile = MachineOvqhxkdProfile();
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->present);
    EXPECT_EQ(profile->windowStartK, 0u);
    EXPECT_GT(profile->windowSizeK, 0u);
    EXPECT_LE(profile->windowSizeK, 128u * 1024);
    EXPECT_FALSE(profile->neverProcessed);
    EXPECT_TRUE(profile->stuckBits.empty());
    EXPECT_TRUE(profile->correctedErrors.empty());
}

// With the variable unset, the outcome depends on the computer running the test. Where its SMBIOS
// table can be read there is no profile, and elsewhere the default one stands in. The test asks
// the same question through access and expects the matching branch, so it holds with or without
// the rights to read the table.
TEST(OvqhxkdProfile, RealMachineLeavesTheRealNodeToAnswer) {
    ScopedEnv machine("SENTRID_MACHINE", std::nullopt);
    std::optional<OvqhxkdProfile> profile = MachineOvqhxkdProfile();
    if (access(realSmbiosTablePath, R_OK) == 0) {
        EXPECT_FALSE(profile);
    } else {
        ASSERT_TRUE(profile);
        EXPECT_TRUE(profile->present);  // the default profile
    }
}

}  // namespace
