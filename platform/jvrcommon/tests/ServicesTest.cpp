// The small services: clock, sleep, the factory switch, the data repository.
#include "platform/jvrcommon/base/DataRepository.h"
#include "platform/jvrcommon/base/FactoryOutput.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "testsupport/BlockedTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

TEST(SleepMS, SleepsAtLeastTheTimeGiven) {
    auto start = std::chrono::steady_clock::now();
    SleepMS(25);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    // No pause at all: the thread does not sleep (however long a loaded
    // machine keeps it from running).
    auto blocked = BlockedDuring([] {
        SleepMS(-5);
        SleepMS(0);
    });
    EXPECT_LT(blocked, std::chrono::milliseconds(100)) << BlockedMilliseconds(blocked) << " ms asleep";
}

TEST(GetClockTime, IsWallClockSeconds) {
    unsigned long before = static_cast<unsigned long>(std::time(nullptr));
    unsigned long now = GetClockTime();
    // Read after it: a loaded machine may pass seconds between the calls.
    unsigned long after = static_cast<unsigned long>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(FactoryOutput, SwitchIsOffUntilEnabled) {
    EXPECT_FALSE(FactoryOutputEnabled());
    EnableFactoryOutput(true);
    EXPECT_TRUE(FactoryOutputEnabled());
    EnableFactoryOutput(false);
}

namespace {
DataRepository* TheRepository() {
    static DataRepository repository;
    return &repository;
}
}  // namespace

TEST(DataRepository, ProviderGivesTheSharedStore) {
    EXPECT_EQ(getDataRepository(), nullptr);
    setDataRepositoryProvider(TheRepository);
    ASSERT_EQ(getDataRepository(), TheRepository());

    int value = 7;
    DataRepository* repository = getDataRepository();
    EXPECT_EQ(repository->GetData("dimms"), nullptr);
    repository->SetData("dimms", &value);
    EXPECT_EQ(TheRepository()->GetData("dimms"), &value);
    int other = 8;
    repository->SetData("dimms", &other);
    EXPECT_EQ(repository->GetData("dimms"), &other);
    EXPECT_TRUE(repository->RemoveData("dimms"));
    EXPECT_FALSE(repository->RemoveData("dimms"));
    EXPECT_EQ(repository->GetData("dimms"), nullptr);

    setDataRepositoryProvider(nullptr);
    EXPECT_EQ(getDataRepository(), nullptr);
}
