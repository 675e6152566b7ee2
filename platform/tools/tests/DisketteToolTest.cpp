// The simulated diskette drive's "mount" and "umount" as the survey page
// runs them: the drive is a directory below the root prefix; nothing is
// ever mounted.
#include "testsupport/ProgramRun.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(DisketteTool, TheDriveIsADirectoryBelowTheRootPrefix) {
    ScratchDir dir;
    // The floppy directory is created and mnt/cdrom is not, which is what makes the cdrom case
    // report an empty drive.
    std::filesystem::create_directories(dir.File("root/mnt/floppy"));
    // The program decides between mounting and unmounting by the file name it was started under,
    // so the cases need the directory that holds both names.
    std::string tools = std::filesystem::path(DISKETTE_MOUNT).parent_path().string();
    std::string floppy = dir.File("root/mnt/floppy");
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        bool withRoot;
        int status;
        std::string message;  // what it writes on its error output
    };
    // "mount <directory>" refused, saying why after the directory.
    auto mountRefused = [](const std::string& directory, const std::string& why) {
        return Case{"mount", {directory}, true, 32, "mount: " + directory + ": " + why + "\n"};
    };
    // The path root/../elsewhere begins with the root's text but resolves to its sibling, so it
    // shows that paths are resolved before they are compared. The /dev/sda1 case names a valid
    // drive as its last argument, so the extra device argument alone causes the refusal.
    const Case cases[] = {
        {"mount", {floppy}, true, 0, ""},
        {"umount", {floppy}, true, 0, ""},
        mountRefused(dir.File("root/mnt/cdrom"), "no diskette in the simulated drive (the directory " +
                                                     dir.File("root/mnt/cdrom") +
                                                     " stands for one: create it to insert a diskette)"),
        {"mount", {"/dev/sda1", floppy}, true, 32, "mount: /dev/sda1: no such device in the simulated machine\n"},
        mountRefused(dir.File("root/../elsewhere"),
                     "not a drive of the simulated machine (below " + dir.File("root") + ")"),
        {"umount",
         {"/"},
         true,
         32,
         "umount: /: not a drive of the simulated machine (below " + dir.File("root") + ")\n"},
        {"mount",
         {floppy},
         false,
         32,
         "mount: " + floppy + ": the simulated machine's stand-in mounts nothing without SENTRID_ROOT\n"},
        {"mount", {}, true, 32, "mount: (none): no mount point given\n"},
    };
    ScratchDir outputs;
    for (const Case& c : cases) {
        std::string program = tools + "/" + c.program;
        // The program's path goes first as argv[0]. Without it the tool would misread its name
        // and, with no further arguments, could not report "(none)".
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(testing::PrintToString(arguments));
        ChildResult run =
            RunChild(program, arguments, dir.path,
                     {{"SENTRID_ROOT", c.withRoot ? std::optional<std::string>(dir.File("root")) : std::nullopt}},
                     outputs.path);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    // The table includes a successful mount and a successful umount of this directory, and neither
    // may remove it.
    EXPECT_TRUE(std::filesystem::is_directory(floppy));
}

}  // namespace
