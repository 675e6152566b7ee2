/*
 * Checks that a SimulatedMemDriver stands in for the POSIX port behind OpenMemDriver,
 * SendMemRequest and CloseMemDriver for as long as it is in scope, and that opening a driver that
 * is not present fails with ENOENT.
 */
#include "tc/memory/MemDriverPort.h"

#include "testsupport/SimulatedMemDriver.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

OvqhxkdProfile SmallDriver() {
    OvqhxkdProfile profile;
    profile.present = true;
    profile.windowSizeK = 4096;
    return profile;
}

TEST(MemDriverPort, SimulatedDriverTakesThePlaceOfThePosixCalls) {
    EXPECT_EQ(&CurrentMemDriverPort(), &PosixMemDriverPort());
    OvqhxkdDriver driver(SmallDriver());
    {
        SimulatedMemDriver simulated(driver);
        EXPECT_EQ(&CurrentMemDriverPort(), &simulated);

        auto record = std::make_unique<qhxMemData>();
        record->testCode = QHX_MEM_AVAILABILITY_QUERY;
        // 64 GB in K, far above the end of the 4 MB window.
        record->endAddressK = 0x4000000;
        int descriptor = OpenMemDriver();
        ASSERT_GT(descriptor, 0);
        EXPECT_EQ(SendMemRequest(descriptor, *record), 0);
        CloseMemDriver(descriptor);
        EXPECT_FALSE(driver.Owns(descriptor));
        EXPECT_EQ(record->processed, 1);
        // The 4096 K window holds two blocks of 2048 K, at 0 and 2048.
        EXPECT_EQ(record->lowBlockCount, 2u);
        EXPECT_EQ(record->lowBlocks[1], 2048u);
    }
    EXPECT_EQ(&CurrentMemDriverPort(), &PosixMemDriverPort());
}

TEST(MemDriverPort, MissingDriverFailsTheOpen) {
    OvqhxkdDriver driver{OvqhxkdProfile()};
    SimulatedMemDriver simulated(driver);
    EXPECT_LE(OpenMemDriver(), 0);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
