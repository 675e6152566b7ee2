// The stress tests inside the test program: run values, the timed loop on a
// fake clock, and the passes with their faults planted through the seams.
#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/FileRoom.h"
#include "testsupport/ScratchDir.h"
#include "tc/stress/StressComponent.h"
#include "tc/stress/StressRun.h"
#include "tc/stress/StressSeams.h"
#include "tc/stress/StressTests.h"
#include "xml/TextHelpers.h"
#include "testsupport/WorkingDirectory.h"
#include "xml/XmlObject.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Exercises the stress code linked into the test program: the reading of run values, the timed
// loop and single passes. The fixtures replace the function pointers in StressSeams with fakes
// that work on globals, so a test can script the clock, refuse an allocation or spoil a buffer
// before it is compared. Events of the component are recorded through a callback and read back as
// progress values. SetUp resets most of the globals; a test that runs several cases resets the
// counters it relies on between them. TearDown restores the real functions and checks that no
// buffer is still held.
XmlObject RunTest(const std::string& attributes) { return XmlObject("<runTest " + attributes + "/>"); }

// ---- run values ----

struct RunValueCase {
    const char* what;
    const RunValue* value;
    const char* attributes;
    std::uint32_t expected;
};

// Zero and text that is no number end at the lower bound, and an absent attribute takes the
// default. A negative number ends at the upper bound: '-1' minutes gives 267840, the same as a
// million.
TEST(StressRunValues, AreReadBoundedAndDefaulted) {
    const RunValueCase cases[] = {
        {"minutes absent", &mesiAndMemoryMinutes, "", 1},
        {"minutes 0", &mesiAndMemoryMinutes, "time='0'", 1},
        {"minutes no number", &mesiAndMemoryMinutes, "time='abc'", 1},
        {"minutes a million", &mesiAndMemoryMinutes, "time='1000000'", 267840},
        {"minutes negative", &mesiAndMemoryMinutes, "time='-1'", 267840},
        {"minutes in any case", &mesiAndMemoryMinutes, "TIME='7'", 7},
        {"seconds absent", &databaseSeconds, "", 60},
        {"seconds 0", &databaseSeconds, "time='0'", 1},
        {"seconds no number", &databaseSeconds, "time='abc'", 1},
        {"seconds a million", &databaseSeconds, "time='1000000'", 36000},
        {"seconds negative", &databaseSeconds, "time='-1'", 36000},
        {"database size 100", &databaseMemSize, "MemSize='100'", 4096},
        {"database size absent", &databaseMemSize, "", 100000},
        {"database size negative", &databaseMemSize, "MemSize='-1'", 0x10000000},
        {"memory size 100", &memoryMemSize, "MemSize='100'", 4096},
        {"memory size absent", &memoryMemSize, "", 100000},
        {"memory size negative", &memoryMemSize, "MemSize='-1'", 0x100000},
        {"memory size above", &memoryMemSize, "memsize='2000000'", 0x100000},
    };
    for (const RunValueCase& c : cases)
        EXPECT_EQ(ReadRunValue(RunTest(c.attributes), *c.value), c.expected) << c.what;
}

// ---- the component inside the program, with a fake clock ----

std::vector<std::string> events;
// A plain function, since it is passed as a function pointer; that is why the events are global.
// The reply is a new buffer for the caller.
char* Record(const char* message) {
    events.push_back(message);
    return stringdup("<ACK/>");
}

// Progress values of the diagUpdate events so far.
std::vector<int> Progress() {
    std::vector<int> values;
    for (const std::string& text : events) {
        XmlObject event(text);
        // An update without a percentage would count as 0, since atoi of an empty string is 0.
        if (event.GetTag() == xmldef::diagUpdate)
            values.push_back(std::atoi(event.GetAttributeValue(xmldef::percentComplete, "").c_str()));
    }
    return values;
}

// A clock the test moves: each reading gives the next value of the script
// (the last one repeats).
std::vector<std::time_t> script;
std::size_t readings = 0;
// The script must hold at least one value, or the index of the last one wraps around. A test that
// replaces the script after the clock was read must also set readings back to 0.
std::time_t ScriptedClock() {
    std::time_t value = script[readings < script.size() ? readings : script.size() - 1];
    ++readings;
    return value;
}

// Allocation that counts what is held, and can refuse blocks above a size
// or the n-th allocation.
int held = 0;
// Counts requests, refused ones included, so it gives the number of the current request.
int allocations = 0;
// Zero means no size limit. A block of exactly this size is still granted.
std::size_t refuseAbove = 0;
// Counted from 1; zero refuses nothing, because the counter is raised before it is compared.
int refuseNumber = 0;
void* CountingAllocate(std::size_t size) {
    ++allocations;
    if ((refuseAbove && size > refuseAbove) || allocations == refuseNumber)
        return nullptr;
    ++held;
    return std::malloc(size);
}
// Lowers the count for a null pointer too, so releasing a block that was never granted shows up as
// a negative count in TearDown.
void CountingRelease(void* block) {
    --held;
    std::free(block);
}

class StressInProcess : public ::testing::Test {
protected:
    // The script of a single value is a clock that stands still; a test with a timed run sets its
    // own script that passes the end of the run.
    void SetUp() override {
        events.clear();
        script = {1000};
        readings = 0;
        held = allocations = refuseNumber = 0;
        refuseAbove = 0;
        StressSeams::clock = ScriptedClock;
        StressSeams::allocate = CountingAllocate;
        StressSeams::release = CountingRelease;
        component.SetCallback(&Record);
        component.SetComponentName("checkload");
        // The global points at a member of this fixture, so TearDown clears it before the
        // component is destroyed.
        pTestComponent = &component;
    }
    void TearDown() override {
        // The lambda is needed because std::time takes an argument and the seam takes none.
        StressSeams::clock = [] { return std::time(nullptr); };
        StressSeams::allocate = std::malloc;
        StressSeams::release = std::free;
        StressSeams::read = ::pread;
        StressSeams::beforeCompare = nullptr;
        pTestComponent = nullptr;
        // Serves every test of the fixture: a pass that fails or throws must still have given back
        // its buffers.
        EXPECT_EQ(held, 0) << "a pass left a buffer allocated";
    }

    StressTestComponent component;
    // Declared before the test below, which takes its address.
    StressDevice device{"Stress"};
    MesiTest mesi{&device};
};

// The first reading is the start and each batch takes one more, so the seven readings cover six
// batches. A batch doubles only when the reading after the previous one showed no new second.
TEST_F(StressInProcess, BatchesDoubleWhileTheSecondStaysAndProgressComesOnANewStep) {
    // A run of 10 s: the clock stays at 1000 for two batches, moves, stays
    // once more and moves on past the end.
    script = {1000, 1000, 1000, 1003, 1003, 1006, 1011};
    int passes = 0;
    EXPECT_TRUE(TimedStressRun(mesi, 10, [&] {
        ++passes;
        return true;
    }));
    // 16 and 32 end in the start's second, 64 at 1003, 64 again in that
    // second (no progress), then 128 twice.
    EXPECT_EQ(passes, 16 + 32 + 64 + 64 + 128 + 128);
    // Of 10 seconds, 3 give 30 percent and 6 give 60; the last reading is 11 seconds after the
    // start and is cut to 100.
    EXPECT_EQ(Progress(), (std::vector<int>{30, 60, 100}));
}

TEST_F(StressInProcess, AShortRunRunsOneBatchAndProgressNeverPassesAHundred) {
    script = {1000, 1005};
    int passes = 0;
    EXPECT_TRUE(TimedStressRun(mesi, 1, [&] {
        ++passes;
        return true;
    }));
    // The first batch always has 16 passes, even when the clock is beyond the end after it.
    EXPECT_EQ(passes, 16);
    // Five seconds of a one second run would be 500 percent without the cap.
    EXPECT_EQ(Progress(), (std::vector<int>{100}));
}

TEST_F(StressInProcess, APassThatThrowsEndsTheRunWithoutProgress) {
    script = {1000, 1001, 1002};
    int passes = 0;
    // The lambda names its return type because it has no return statement and would otherwise be
    // taken as void.
    EXPECT_THROW(TimedStressRun(mesi, 60,
                                [&]() -> bool {
                                    ++passes;
                                    throw JvrError("fault", "");
                                }),
                 JvrError);
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(Progress().empty());
}

TEST_F(StressInProcess, AFailedPassFailsTheRunAndACancelEndsItBetweenBatches) {
    script = {1000, 1002};
    int passes = 0;
    // Only the sixteenth pass, the last of the first batch, reports failure, and that alone must
    // make the run return false.
    EXPECT_FALSE(TimedStressRun(mesi, 1, [&] { return ++passes != 16; }));

    // The clock moves at each reading, so the batch stays at 16. The last value repeats far short
    // of 3600 seconds, so only the cancel can end this run.
    script = {1000, 1001, 1002, 1003};
    readings = 0;
    passes = 0;
    EXPECT_FALSE(TimedStressRun(mesi, 3600, [&] {
        // Pass 20 is the fourth of the second batch; the other twelve still run, which gives 32 in
        // all.
        if (++passes == 20)
            mesi.Cancel();
        return true;
    }));
    EXPECT_EQ(passes, 16 + 16) << "the cancel is seen after the batch it came in";
}

// ---- the passes ----

int compares = 0;
// Counted from 1. SetUp resets neither this nor compares, so each test that installs SpoilNth sets
// both.
int spoilCompare = 0;
// Flips one bit in the last byte, so a compare that stopped short of the end would miss it. The
// count runs on, and exactly one compare is spoiled.
void SpoilNth(unsigned char* buffer, std::size_t size) {
    if (++compares == spoilCompare)
        buffer[size - 1] ^= 0x01;
}

TEST_F(StressInProcess, MesiPassLeavesNothingAndAFaultInPhaseOneStopsBeforePhaseTwo) {
    EXPECT_TRUE(mesi.DoRunOnePass());
    // Two buffers for each of the two phases.
    EXPECT_EQ(allocations, 4);

    // Phase one's last check is its sixth compare.
    allocations = compares = 0;
    spoilCompare = 6;
    StressSeams::beforeCompare = SpoilNth;
    try {
        mesi.DoRunOnePass();
        ADD_FAILURE() << "no fault";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Cache object is invalid.  Insufficient and/or corrupt memory.");
    }
    // Two allocations are those of phase one, so the fault ended the pass before the next phase
    // began.
    EXPECT_EQ(allocations, 2) << "phase two allocated";

    // B cannot be allocated: A is given back.
    StressSeams::beforeCompare = nullptr;
    allocations = 0;
    refuseNumber = 2;
    // Refusing the second request leaves the first buffer granted; the held count in TearDown
    // shows whether it was released.
    EXPECT_THROW(mesi.DoRunOnePass(), JvrError);
}

TEST_F(StressInProcess, MemoryPassComparesEveryPatternAndTheProbeHalves) {
    MemoryTest memory(&device);
    EXPECT_TRUE(memory.DoRunOnePass(4096));

    compares = 0;
    spoilCompare = 3;  // the pattern 0x01
    StressSeams::beforeCompare = SpoilNth;
    try {
        memory.DoRunOnePass(4096);
        ADD_FAILURE() << "no fault";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Memory did not compare correctly.  Memory corrupt.");
    }
    StressSeams::beforeCompare = nullptr;

    // The probe is refused 1048576 and 524288, both above 300000, and settles on 262144.
    refuseAbove = 300000;
    EXPECT_EQ(MemoryPassSize(1048576), 262144u);
    StressSeams::allocate = [](std::size_t) -> void* { return nullptr; };
    try {
        MemoryPassSize(4096);
        ADD_FAILURE() << "no fault";
    } catch (const JvrError& error) {
        EXPECT_EQ(error.GetCaption(), "Memory object construct failed.  Insufficient memory.");
    }
}

TEST_F(StressInProcess, EveryMemoryPassUsesTheProbedSize) {
    MemoryTest memory(&device);
    refuseAbove = 524288;
    std::set<std::size_t> sizes;
    // A lambda used as a function pointer cannot capture, but it can reach a static variable, so
    // the set is handed over through this pointer.
    static std::set<std::size_t>* seen;
    seen = &sizes;
    StressSeams::allocate = [](std::size_t size) -> void* {
        seen->insert(size);
        // Passing the request on keeps the refusal limit and the held count at work.
        return CountingAllocate(size);
    };
    // One minute is 60 seconds: the first batch ends at the start's second, the second batch at 61
    // seconds, beyond the end.
    script = {1000, 1000, 1061};
    XmlObject result = memory.RunForResult(RunTest("MemSize='1048576' time='1'"));
    EXPECT_EQ(result.GetAttributeValue(xmldef::currentState, ""), xmldef::passed) << result.GetXmlString();
    // The full size is asked for by the probe and refused; 524288 equals the limit and is granted.
    // A pass that used the requested or another size would either fail or add an entry.
    EXPECT_EQ(sizes, (std::set<std::size_t>{1048576, 524288}));
}

// ---- the database pass ----

class StressDatabase : public StressInProcess {
protected:
    // The base resets the seams first; the change into the scratch directory then decides where
    // database.bin is written.
    void SetUp() override {
        StressInProcess::SetUp();
        here.reset(new WorkingDirectory(dir.path));
    }
    // Undoes SetUp in reverse and leaves the directory before the member that owns it is
    // destroyed.
    void TearDown() override {
        here.reset();
        StressInProcess::TearDown();
    }
    // Turns the outcome into one string: the caption of the JvrError, or "passed" when none was
    // thrown.
    std::string Caption(DatabaseTest& test, unsigned long size) {
        try {
            test.DoRunOnePass(size);
        } catch (const JvrError& error) {
            return error.GetCaption();
        }
        return "passed";
    }
    ScratchDir dir;
    std::unique_ptr<WorkingDirectory> here;
    DatabaseTest database{&device};
};

TEST_F(StressDatabase, FourRecordsAtTheSmallestSizeReproducibleFromTheDraws) {
    std::srand(77);
    ASSERT_TRUE(database.DoRunOnePass(4096));
    std::ifstream in(dir.File("database.bin"), std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The highest draw gives offset 3072 and length 1025, which ends at 4097, one byte beyond the
    // nominal size; otherwise the file stays at 4096.
    ASSERT_TRUE(file.size() == 4096 || file.size() == 4097) << file.size();

    // The same draws again give the same file byte for byte.
    std::srand(77);
    // Bytes that no record covers are expected to be zero.
    std::string expected(4096, '\0');
    std::vector<unsigned char> w(4096, 0);
    for (int record = 0; record < 4; ++record) {
        // The draws must come in the same order as in the pass: length, offset, then one for each
        // byte. Swapping two of them would shift all that follow. Lengths run from 1 to 1025.
        std::size_t length = static_cast<std::size_t>(std::rand() * 1024.0 / 2147483647.0) + 1;
        std::size_t offset = static_cast<std::size_t>(std::rand() * (4096 - 1024.0) / 2147483647.0);
        EXPECT_LE(offset, 3072u);
        for (std::size_t i = 0; i < length; ++i)
            w[i] = static_cast<unsigned char>(std::rand() * 255.0 / 2147483647.0);
        if (expected.size() < offset + length)
            expected.resize(offset + length);
        // Later records overwrite earlier ones where they overlap, so the order of the records
        // matters as well.
        std::memcpy(&expected[offset], w.data(), length);
    }
    EXPECT_EQ(file, expected);
    struct stat info;
    ASSERT_EQ(stat(dir.File("database.bin").c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StressDatabase, EachFaultHasItsCaption) {
    EXPECT_EQ(Caption(database, 4096), "passed");

    // The counter has run on from the passing case, so the request to refuse is given relative to
    // it: the second one of the next pass.
    refuseNumber = allocations + 2;  // R
    EXPECT_EQ(Caption(database, 4096), "Memory object construct failed.  Insufficient memory.");
    refuseNumber = 0;

    // Reports one byte fewer than was asked for; a short read must count as a failure just as an
    // error does.
    StressSeams::read = [](int, void*, std::size_t length, off_t) -> ssize_t {
        return static_cast<ssize_t>(length) - 1;
    };
    EXPECT_EQ(Caption(database, 4096), "Read file failed.  Possible disk failure.");
    StressSeams::read = ::pread;

    compares = 0;
    spoilCompare = 2;
    StressSeams::beforeCompare = SpoilNth;
    EXPECT_EQ(Caption(database, 4096), "File validation failed.  Possible disk failure.");
    StressSeams::beforeCompare = nullptr;

    // A planted link is not followed.
    std::remove(dir.File("database.bin").c_str());
    // A pass leaves its file behind, and symlink fails on an existing name, hence the removal just
    // before.
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("database.bin").c_str()), 0);
    EXPECT_EQ(Caption(database, 4096), "Database file creation failed.  Possible disk failure.");
    // The target must not have been created through the link.
    EXPECT_FALSE(std::ifstream(dir.File("target")).good());
}

// In a child, which leaves root's rights behind first where it has them.
TEST_F(StressDatabase, AnUnwritableDirectoryFailsTheCreation) {
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    pid_t child = fork();
    if (child == 0) {
        // Root ignores the directory's permission bits, so the child gives up its rights first.
        // The group goes before the user, because after setuid the process may no longer change
        // its group. Status 2 tells a failure here from a wrong caption.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // _exit skips destructors and exit handlers, so the child does not clean up the fixture
        // that the parent still uses.
        _exit(Caption(database, 4096) == "Database file creation failed.  Possible disk failure." ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Write permission is needed again to remove the directory's contents.
    chmod(dir.path.c_str(), 0700);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(StressDatabase, AFileSizeLimitGivesTheWriteCaption) {
    const std::string failed = "Write to database failed.  Possible disk failure.";
    // The room of 2048 bytes is less than the 4096 the file needs, so a write must fail partway.
    // The callback's result becomes the exit status, 0 for the expected caption.
    EXPECT_EQ(ExitStatusWithFileRoom(2048, [&] { return Caption(database, 4096) == failed ? 0 : 1; }), 0);
}

TEST_F(StressDatabase, TheRunRemovesItsFileOnEveryWayOut) {
    // The second reading is past the one second asked for, so the run ends after its first batch.
    script = {1000, 1002};
    XmlObject passed = database.RunForResult(RunTest("time='1' MemSize='100'"));
    EXPECT_EQ(passed.GetAttributeValue(xmldef::currentState, ""), xmldef::passed) << passed.GetXmlString();
    EXPECT_FALSE(std::ifstream(dir.File("database.bin")).good());

    // Rewinds the clock so that the second run starts at 1000 like the first.
    readings = 0;
    // Spoils the first byte at every compare, so the run fails in its first pass, by an exception
    // instead of the normal end.
    StressSeams::beforeCompare = [](unsigned char* buffer, std::size_t) { buffer[0] ^= 0xFF; };
    XmlObject failed = database.RunForResult(RunTest("time='1' MemSize='100'"));
    EXPECT_EQ(failed.GetAttributeValue(xmldef::currentState, ""), xmldef::failed) << failed.GetXmlString();
    EXPECT_FALSE(std::ifstream(dir.File("database.bin")).good());
}

}  // namespace
