// CMOS memory of the simulated machine: the profile's image, writes kept in
// the state directory for later processes, indices past the image refused.
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/qhx.h"

#include "testsupport/FullDescriptorTable.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ScratchMachine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened gives an empty string, so the callers' comparisons fail instead
    // of stopping the run.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The byte at `index` as a freshly started process reads it.
int ReadInNewProcess(unsigned short index) {
    // The child hands the byte back as its exit status, which has room for exactly the values 0 to
    // 255. It leaves with _exit so that it does not run the test program's own clean-up. A child
    // that ends in another way gives -1, which no byte can equal.
    pid_t child = fork();
    if (child == 0)
        _exit(qhxReadFlatCMOSByte(index));
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Cmos : public ::testing::Test, protected ScratchMachine {};

TEST(DefaultProfileCmos, IsHealthy) {
    // An empty state directory, so that the values come from the profile and not from earlier
    // writes.
    ScratchDir state;
    ScopedEnv machine("SENTRID_MACHINE", DefaultProfileDirectory());
    ScopedEnv stateDirectory("SENTRID_STATE_DIR", state.path);
    EXPECT_EQ(qhxReadFlatCMOSByte(0x38), 0x00);
    EXPECT_EQ(qhxReadFlatCMOSByte(0x3F), 0xAA);
    for (unsigned short index = 0x39; index <= 0x3E; ++index)
        EXPECT_EQ(qhxReadFlatCMOSByte(index), 0x00) << index;
}

TEST_F(Cmos, WritesGoToTheStateCopyAndLastForLaterProcesses) {
    std::string image(256, '\0');
    image[0x10] = 0x0F;
    profile.Write("cmos.bin", image);
    EXPECT_EQ(qhxReadFlatCMOSByte(0x10), 0x0F);
    // Reading alone must not create the state copy.
    EXPECT_FALSE(std::filesystem::exists(state.File("cmos.bin")));

    // Index 63 lies inside the image and 255 is its last byte, so both must work.
    qhxWriteFlatCMOSByte(63, 0xAA);
    qhxWriteFlatCMOSByte(255, 0x5A);
    EXPECT_EQ(qhxReadFlatCMOSByte(63), 0xAA);
    EXPECT_EQ(ReadInNewProcess(63), 0xAA);
    EXPECT_EQ(ReadInNewProcess(255), 0x5A);
    EXPECT_EQ(ReadInNewProcess(0x10), 0x0F);  // the rest of the image came along

    EXPECT_EQ(ReadAll(profile.File("cmos.bin")), image);  // the profile is never written
    std::string copy = ReadAll(state.File("cmos.bin"));
    // The copy is a whole image, not a list of the changed bytes.
    ASSERT_EQ(copy.size(), 256u);
    EXPECT_EQ(static_cast<unsigned char>(copy[63]), 0xAA);
    // Nothing half-written is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(state.path))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(Cmos, AMissingOrShortImageReadsAllOnesUntilWritten) {
    // This test has written no cmos.bin yet, so the image is missing altogether.
    EXPECT_EQ(qhxReadFlatCMOSByte(0), 0xFF);
    EXPECT_EQ(qhxReadFlatCMOSByte(255), 0xFF);
    // Zero differs from the 0xFF of a missing image, so the write can be told from the default,
    // and index 8 shows that its neighbour is untouched.
    qhxWriteFlatCMOSByte(7, 0x00);
    EXPECT_EQ(qhxReadFlatCMOSByte(7), 0x00);
    EXPECT_EQ(qhxReadFlatCMOSByte(8), 0xFF);

    // A second state directory is needed because the copy made by the write above would hide the
    // profile's new image.
    ScratchDir otherState;
    ScopedEnv fresh("SENTRID_STATE_DIR", otherState.path);
    profile.Write("cmos.bin", std::string(16, '\x01'));
    // With 16 bytes in the image, 15 is its last index and 16 the first that reads as ones.
    EXPECT_EQ(qhxReadFlatCMOSByte(15), 0x01);
    EXPECT_EQ(qhxReadFlatCMOSByte(16), 0xFF);
}

TEST_F(Cmos, AnIndexPastTheImageIsRefusedAndNeverWraps) {
    profile.Write("cmos.bin", std::string(256, '\x11'));
    // Cut to eight bits these would become 0, 1, 0x0F and 0xFF. The reads at the end check the
    // first three for the 0x22 that a wrapped write would have left there.
    for (unsigned short index : {256, 257, 0x10F, 0xFFFF}) {
        EXPECT_THROW(qhxReadFlatCMOSByte(index), JvrError) << index;
        EXPECT_THROW(qhxWriteFlatCMOSByte(index, 0x22), JvrError) << index;
    }
    EXPECT_FALSE(std::filesystem::exists(state.File("cmos.bin")));
    EXPECT_EQ(qhxReadFlatCMOSByte(0), 0x11);
    EXPECT_EQ(qhxReadFlatCMOSByte(1), 0x11);
    EXPECT_EQ(qhxReadFlatCMOSByte(0x0F), 0x11);
}

TEST_F(Cmos, AStateDirectoryThatCannotBeWrittenFailsTheWrite) {
    // A path below a regular file cannot be created by any user, whereas missing permissions would
    // not stop root.
    std::string blocker = state.Write("file", "not a directory");
    ScopedEnv unwritable("SENTRID_STATE_DIR", blocker + "/state");
    EXPECT_THROW(qhxWriteFlatCMOSByte(1, 2), JvrError);
}

TEST(RealMachineCmos, ReadsAllOnesUntilWritten) {
    ScopedEnv machine("SENTRID_MACHINE", std::nullopt);
    // On this route the test depends on the computer it runs on, so it is skipped where the real
    // machine is not the source.
    if (CurrentMachine().kind != MachineSource::RealMachine)
        GTEST_SKIP() << "this process cannot read the machine's SMBIOS table";
    ScratchDir state;
    ScopedEnv stateDirectory("SENTRID_STATE_DIR", state.path);
    EXPECT_EQ(qhxReadFlatCMOSByte(0x3F), 0xFF);
    qhxWriteFlatCMOSByte(0x3F, 0x12);
    EXPECT_EQ(qhxReadFlatCMOSByte(0x3F), 0x12);
}

// An image that is there but cannot be read (no descriptor left, a
// directory in its place) is an error naming the file and its cause, never
// 256 bytes of 0xFF.
TEST_F(Cmos, AnImageThatCannotBeReadIsAnErrorNotOnes) {
    std::string image(256, '\0');
    profile.Write("cmos.bin", image);
    // Shows that the image is readable beforehand, so the failure below comes from the lack of
    // descriptors.
    ASSERT_EQ(qhxReadFlatCMOSByte(0), 0x00);
    // (The state copy is looked for first: even that cannot be opened.)
    std::string file = state.File("cmos.bin");
    // The result tells the outcomes apart: 0 for the expected error, 1 for no error at all, 2 for
    // an error with another caption or detail.
    int code = InFullDescriptorTable([&file] {
        try {
            qhxReadFlatCMOSByte(0);
            return 1;
        } catch (const JvrError& error) {
            return error.GetCaption() == "Machine data unreadable" &&
                           error.GetDetails() == file + ": Too many open files"
                       ? 0
                       : 2;
        }
    });
    EXPECT_EQ(code, 0);

    // A directory now stands where the state copy belongs. The profile still has a good image, but
    // the read must report the error and not fall back to it.
    std::filesystem::create_directories(state.File("cmos.bin"));
    try {
        qhxReadFlatCMOSByte(0);
        ADD_FAILURE() << "a directory read as an image";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Machine data unreadable");
        EXPECT_EQ(error.GetDetails(), state.File("cmos.bin") + ": Is a directory");
    }
}

}  // namespace
