// The engine's debug files on a disk that cannot hold the next one: the
// file keeps the dump before it whole, and the next that fits replaces it.
#include "ai/SchedulerDebug.h"
#include "xml/DebugOutput.h"

#include "testsupport/FileRoom.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the dump in a child whose files may hold `room` bytes, as on a full
// disk.
void DumpWithRoom(const std::string& path, const XmlObject& element, rlim_t room) {
    EXPECT_EQ(ExitStatusWithFileRoom(room, [&] {
                  EnableDebugOutput(true);
                  WriteDebugDump(path.c_str(), element);
                  return 0;
              }),
              0);
}

TEST(DebugDump, ADumpTheDiskCannotHoldLeavesTheOneBeforeWhole) {
    ScratchDir dir;
    std::string path = dir.File("testtab.log");
    XmlObject small("<diagOutput type='TestLog'/>");
    XmlObject large(
        "<diagOutput type='TestLog'><TestLogRecord test='memoryTest' device='MEM_DEVICE_0' "
        "PassedCount='12'/></diagOutput>");
    DumpWithRoom(path, small, RLIM_INFINITY);
    std::string before = ReadText(path);
    ASSERT_EQ(before, small.GetXmlString());
    DumpWithRoom(path, large, before.size());
    EXPECT_EQ(ReadText(path), before);
    DumpWithRoom(path, large, RLIM_INFINITY);
    EXPECT_EQ(ReadText(path), large.GetXmlString());
}

}  // namespace
