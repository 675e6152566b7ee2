// The memory tests run as the engine runs them: runTest commands to the
// component after an identification, the simulated driver answering every
// poll. A recording port between the component and the driver keeps each
// request as it was sent.
#include "tc/memory/tests/MemoryComponentRun.h"

#include "platform/jvrcommon/base/FactoryOutput.h"
#include "platform/jvrcommon/machine/MachineState.h"
#include "platform/jvrcommon/management/MemoryCorrections.h"
#include "platform/jvrcommon/qhx.h"
#include "testsupport/FullDescriptorTable.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using memorytest::Attribute;
using memorytest::ComponentRun;
using memorytest::Machine;
using memorytest::Profile;
using memorytest::Window;

namespace {

// Drives the memory tests by XML command and checks both ends: the reply, reduced to an Outcome,
// and the requests that reached the driver port. A port registers itself with UseMemDriverPort
// when built and withdraws when destroyed, so one is in place at a time. MemoryRun pairs an
// identified component with a RecordingPort and discards what identification left behind, so the
// requests, opens and progress seen belong to the test's own runs. BusyPort and RefusingPort
// answer by themselves, without the simulated driver. Progress arrives through a plain callback
// and is therefore kept in a global list under its own mutex.
const uint32_t mb = 1024;  // in K

// Forwards to the simulated driver and keeps a copy of every request sent.
// A test may hold the run at a given poll until it lets go.
class RecordingPort : public MemDriverPort {
public:
    // Registration is global and the destructor resets it to null, so a second port alive at the
    // same time would be cut off when the first one goes.
    explicit RecordingPort(const OvqhxkdProfile& profile, const OvqhxkdTuning& tuning = OvqhxkdTuning())
        : driver(profile, tuning) {
        UseMemDriverPort(this);
    }
    ~RecordingPort() override { UseMemDriverPort(nullptr); }
    // A copy's destructor would withdraw the port that is still in use.
    RecordingPort(const RecordingPort&) = delete;
    RecordingPort& operator=(const RecordingPort&) = delete;

    int Open(const char* path, int flags) override {
        if (std::string(path) != QHX_MEM_DEVICE_PATH) {
            errno = ENOENT;
            return -1;
        }
        std::lock_guard<std::mutex> hold(lock);
        // Counted before the driver answers, so a failed open counts too. A count of 0 therefore
        // proves that a run was turned down before it touched the node.
        ++opens;
        return driver.Open(flags);
    }
    // The request is copied before the driver sees it, because the driver writes its answer into
    // the same record. Availability queries are passed on but not kept, so the recorded list holds
    // test polls and stops only.
    int Ioctl(int descriptor, unsigned long request, void* argument) override {
        auto* record = static_cast<qhxMemData*>(argument);
        {
            std::unique_lock<std::mutex> hold(lock);
            if (record->testCode != QHX_MEM_AVAILABILITY_QUERY) {
                sent.push_back(*record);
                // Polls count from 1 since the last Take, and 0 means no hold. The held poll is
                // already in the list but has not yet reached the driver.
                if (holdAt != 0 && sent.size() == holdAt) {
                    held = true;
                    changed.notify_all();
                    // Waiting gives up the lock, so the test thread can get into WaitUntilHeld and
                    // Release while the run stands still here.
                    changed.wait(hold, [this] { return !held; });
                }
            }
        }
        // Forwarded after the lock is released, so the driver's work does not block the test
        // thread's calls on the port.
        return driver.Ioctl(descriptor, request, argument);
    }
    int Close(int descriptor) override { return driver.Close(descriptor); }

    // Test requests sent since the last call.
    std::vector<qhxMemData> Take() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<qhxMemData> taken;
        // The swap leaves the list empty, which also restarts the poll numbering that HoldAt
        // refers to.
        taken.swap(sent);
        return taken;
    }
    void HoldAt(size_t poll) {
        std::lock_guard<std::mutex> hold(lock);
        holdAt = poll;
    }
    // Returns once the run has stopped at the chosen poll. The run must be long enough to reach
    // that poll, since nothing else ends the wait.
    void WaitUntilHeld() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return held; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock);
        held = false;
        // The poll number is cleared as well; otherwise the next run after a Take would stop at
        // the same number again.
        holdAt = 0;
        changed.notify_all();
    }
    void ResetOpens() {
        std::lock_guard<std::mutex> hold(lock);
        opens = 0;
    }
    int Opens() {
        std::lock_guard<std::mutex> hold(lock);
        return opens;
    }

    // Public so that a test can ask the driver directly whether its arena is mapped.
    OvqhxkdDriver driver;

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<qhxMemData> sent;
    size_t holdAt = 0;
    bool held = false;
    int opens = 0;
};

// Progress of the test runs, from the component's events.
std::mutex progressLock;
std::vector<int> progressSeen;

// Keeps the percentage of update events and acknowledges every event alike. An update without a
// percentage is stored as -1, so it stands out in the comparisons instead of passing for 0.
char* RecordProgress(const char* text) {
    XmlObject event{std::string(text)};
    if (event.CompareTag(xmldef::diagUpdate) == 0) {
        std::lock_guard<std::mutex> hold(progressLock);
        progressSeen.push_back(std::atoi(event.GetAttributeValue(xmldef::percentComplete, "-1").c_str()));
    }
    return stringdup("<ACK/>");
}

std::vector<int> TakeProgress() {
    std::lock_guard<std::mutex> hold(progressLock);
    std::vector<int> taken;
    taken.swap(progressSeen);
    return taken;
}

struct Outcome {
    std::string status;
    std::string caption;
    std::string details;
    std::string output;
};

// Parts missing from the reply stay empty strings, so a check for empty details also holds when
// the reply has no error element.
Outcome OutcomeOf(const XmlObject& reply) {
    Outcome outcome;
    outcome.status = reply.GetAttributeValue(xmldef::currentState, "");
    if (const XmlObject* error = reply.FindFirstMatch(xmldef::error, "")) {
        outcome.caption = error->GetAttributeValue(xmldef::caption, "");
        outcome.details = error->GetContent();
        // The framework adds the processor the try ran on.
        std::string::size_type ran = outcome.details.find(" Ran on CPU");
        if (ran != std::string::npos)
            outcome.details.erase(ran);
    }
    if (const XmlObject* output = reply.FindFirstMatch(xmldef::output, ""))
        outcome.output = output->GetContent();
    return outcome;
}

// The component on a machine, identified, with the recording port in front
// of a driver of this profile.
class MemoryRun {
public:
    // The callback and the port are in place before Identify, so identification already sees the
    // simulated driver. Its requests, opens and progress are then thrown away, and the counts in
    // the tests start from zero.
    MemoryRun(const std::string& machine, const OvqhxkdProfile& profile, const OvqhxkdTuning& tuning = OvqhxkdTuning())
        : run(machine), port(profile, tuning) {
        run.component.SetCallback(&RecordProgress);
        run.Identify();
        port.Take();
        port.ResetOpens();
        TakeProgress();
    }

    XmlObject Command(const std::string& text) { return XmlObject((run.component.ExecuteXMLCommand(text))); }
    // One try: a failure is not tried again.
    Outcome Run(const std::string& device, const std::string& test, const std::string& more = "") {
        // The extra attributes are pasted into the command as they are, so they must be
        // well-formed XML with single quotes.
        return OutcomeOf(Command("<runTest device='" + device + "' test='" + test + "' retries='0' " + more + "/>"));
    }

    ComponentRun run;
    // Declared after the component, so it is built later and destroyed earlier: the port is
    // withdrawn while the component still exists.
    RecordingPort port;
};

const char* const passed = "passed";
const char* const failed = "failed";

// The driver can test only 2 MB, while the requests still name the device's whole range, for
// example 0 to 512 MB on the machine with one DIMM.
OvqhxkdProfile SmallWindow() { return Window(0, 2 * mb); }

TEST(MemoryTestRun, AddressTestPassesWithOnePassOfFourMegabyteBlocks) {
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    Outcome outcome = m.Run("MEM_DEVICE_0", "addressTest");
    EXPECT_EQ(outcome.status, passed) << outcome.caption << " " << outcome.details;
    std::vector<qhxMemData> sent = m.port.Take();
    ASSERT_FALSE(sent.empty());
    for (const qhxMemData& r : sent) {
        EXPECT_EQ(r.testCode, QHX_MEM_ADDRESS_TEST);
        EXPECT_EQ(r.runFlag, 1);
        EXPECT_EQ(r.cancel, 0);
        EXPECT_EQ(r.startAddressK, 0u);
        // Addresses are in K and steps in bytes: 512 MB is 524,288 here, and the 4 MB step below
        // is 4,194,304.
        EXPECT_EQ(r.endAddressK, 512 * mb);
        EXPECT_EQ(r.blockStep, 4u << 20);
        EXPECT_EQ(r.skip, 4u << 20);
        EXPECT_EQ(r.cacheSize, 0u);
        EXPECT_EQ(r.tablePointer, 0u);
    }
    std::vector<int> progress = TakeProgress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
}

TEST(MemoryTestRun, StuckBitIsACompareMismatchWithItsAddressAndData) {
    OvqhxkdProfile profile = SmallWindow();
    // Byte address, bit number and the value the bit is stuck at: bit 0 of the data at 64 KB
    // always reads 1. A mismatch therefore appears only where the pattern expects 0, which is why
    // the difference below is 1 and the actual value has the bit set.
    profile.stuckBits.push_back(StuckBitFault{0x10000, 0, true});
    MemoryRun m(Machine("one-dimm"), profile);
    for (const char* test : {"addressTest", "walkTest", "marchTest"}) {
        SCOPED_TRACE(test);
        Outcome outcome = m.Run("MEM_DEVICE_0", test);
        EXPECT_EQ(outcome.status, failed);
        EXPECT_EQ(outcome.caption, "Memory compare mismatch");
        EXPECT_NE(outcome.details.find("Failed address: 0x00010000, Expected: 0x"), std::string::npos)
            << outcome.details;
        // Expected and actual differ in the stuck bit only.
        unsigned expected = 0, actual = 0;
        std::string::size_type at = outcome.details.find("Expected: 0x");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(outcome.details.c_str() + at, "Expected: 0x%X, Actual: 0x%X", &expected, &actual), 2);
        EXPECT_EQ(expected ^ actual, 1u);
        EXPECT_EQ(actual & 1u, 1u);
        // The device is one module: its slot and module follow.
        EXPECT_NE(outcome.details.find(", Slot: "), std::string::npos) << outcome.details;
    }
}

TEST(MemoryTestRun, DriverFailuresHaveTheirOwnErrors) {
    OvqhxkdProfile neverProcessed = SmallWindow();
    neverProcessed.neverProcessed = true;
    struct Case {
        const char* what;
        OvqhxkdProfile profile;
        const char* caption;
    } cases[] = {
        {"no device node", OvqhxkdProfile(), "Driver not loaded"},
        {"driver that never processes", neverProcessed, "Driver did not process command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryRun m(Machine("one-dimm"), c.profile);
        for (const char* test : {"addressTest", "noiseTest", "cacheTest"}) {
            Outcome outcome = m.Run("MEM_DEVICE_0", test);
            EXPECT_EQ(outcome.status, failed) << test;
            EXPECT_EQ(outcome.caption, c.caption) << test;
            // One poll at most (and the cache test's stop): the passes end
            // at the first failure.
            EXPECT_LE(m.port.Take().size(), std::string(test) == "cacheTest" ? 2u : 1u) << test;
        }
    }
}

// A driver node that cannot be opened for want of descriptors is no
// missing driver: the tests name the shortage and the node, not "Driver not
// loaded", and send the driver nothing.
TEST(MemoryTestRun, ATestUnderAFullDescriptorTableNamesTheShortage) {
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    for (const char* test : {"noiseTest", "addressTest", "cacheTest"}) {
        SCOPED_TRACE(test);
        // The body reports by return code instead of by expectations: 2 means the shortage was
        // taken for a missing driver, 3 another wrong error, 4 wrong details and 5 that a request
        // was sent all the same.
        int code = InFullDescriptorTable([&] {
            Outcome outcome = m.Run("MEM_DEVICE_0", test);
            if (outcome.status != failed)
                return 1;
            if (outcome.caption != "Machine data unreadable")
                return outcome.caption == "Driver not loaded" ? 2 : 3;
            if (outcome.details != std::string(QHX_MEM_DEVICE_PATH) + ": Too many open files")
                return 4;
            return m.port.Take().empty() ? 0 : 5;
        });
        EXPECT_EQ(code, 0);
    }
    // With descriptors to spare the same test runs.
    EXPECT_EQ(m.Run("MEM_DEVICE_0", "noiseTest").status, passed);
}

// The driver busy with another descriptor's run, then out of memory.
class BusyPort : public MemDriverPort {
public:
    explicit BusyPort(int error) : error(error) { UseMemDriverPort(this); }
    ~BusyPort() override { UseMemDriverPort(nullptr); }
    int Open(const char*, int) override { return 5; }
    int Ioctl(int, unsigned long, void* argument) override {
        if (static_cast<qhxMemData*>(argument)->testCode == QHX_MEM_AVAILABILITY_QUERY) {
            auto* record = static_cast<qhxMemData*>(argument);
            record->processed = 1;
            return 0;
        }
        errno = error;
        return -1;
    }
    int Close(int) override { return 0; }
    int error;
};

TEST(MemoryTestRun, RefusedPollsSayWhy) {
    ComponentRun run(Machine("one-dimm"));
    run.Identify();
    struct Case {
        int error;
        const char* caption;
    } cases[] = {{EBUSY, "Driver busy"}, {ENOMEM, "Memory allocation"}, {EIO, "Driver did not process command"}};
    for (const Case& c : cases) {
        // Built after the identification and destroyed at the end of each round, so the next
        // round's port registers after this one has withdrawn. EBUSY and ENOMEM have captions of
        // their own; EIO stands for the other errors and gets the general one.
        BusyPort port(c.error);
        Outcome outcome = OutcomeOf(XmlObject(
            (run.component.ExecuteXMLCommand("<runTest device='MEM_DEVICE_0' test='walkTest' retries='0'/>"))));
        EXPECT_EQ(outcome.caption, c.caption) << c.error;
    }
}

// A driver that answers a result of its own (not passed, not a mismatch).
class RefusingPort : public MemDriverPort {
public:
    RefusingPort() { UseMemDriverPort(this); }
    ~RefusingPort() override { UseMemDriverPort(nullptr); }
    int Open(const char*, int) override { return 5; }
    int Ioctl(int, unsigned long, void* argument) override {
        auto* record = static_cast<qhxMemData*>(argument);
        // Processed and at 100 percent, so the first poll already completes the pass.
        record->processed = 1;
        record->percentComplete = 100;
        // Stops and queries keep their result untouched; the 7 in the error details can come only
        // from a test poll.
        if (record->testCode != QHX_MEM_AVAILABILITY_QUERY && record->cancel == 0)
            record->result = 7;
        return 0;
    }
    int Close(int) override { return 0; }
};

TEST(MemoryTestRun, OtherDriverResultsFailTheTest) {
    ComponentRun run(Machine("one-dimm"));
    run.Identify();
    RefusingPort port;
    for (const char* test : {"addressTest", "cacheTest"}) {
        Outcome outcome = OutcomeOf(XmlObject(std::string(run.component.ExecuteXMLCommand(
            "<runTest device='MEM_DEVICE_0' retries='0' test='" + std::string(test) + "'/>"))));
        EXPECT_EQ(outcome.status, failed) << test;
        EXPECT_EQ(outcome.caption, "Unknown") << test;
        EXPECT_EQ(outcome.details, "Driver result: 7") << test;
    }
}

TEST(MemoryTestRun, InvalidParametersNeverReachTheDriver) {
    // Attributes that must be refused before the node is opened. They cover steps that are no
    // multiple of 16, a skip outside 1K to 256M, reversed ranges, ranges outside the 512 MB device
    // and too many blocks for the random address test.
    struct Case {
        const char* test;
        const char* attributes;
    } cases[] = {
        {"walkTest", "stepStart='100'"},  // not a multiple of 16
        {"walkTest", "stepStart='8'"},    // the demonstration, without factory output
        {"walkTest", "stepStart='1'"},
        {"noiseTest", "skip='512'"},                   // skip below 1K
        {"noiseTest", "skip='512M'"},                  // skip above 256M
        {"marchTest", "stepStart='8M' stepEnd='4M'"},  // start above end
        {"marchTest", "stepEnd='100'"},
        {"addressTest", "startAddress='256M' endAddress='128M'"},
        {"addressTest", "startAddress='1G'"},  // outside the device
        {"addressTest", "endAddress='1G'"},
        {"randomAddressTest", "stepStart='1K' stepEnd='4M'"},  // 2,048 blocks of the 2-MB testable part
    };
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    for (const Case& c : cases) {
        Outcome outcome = m.Run("MEM_DEVICE_0", c.test, c.attributes);
        EXPECT_EQ(outcome.status, failed) << c.test << " " << c.attributes;
        EXPECT_EQ(outcome.caption, "Invalid parameters") << c.test << " " << c.attributes;
        // The count is not reset between the cases, so a single open in any of them fails this
        // check from there on.
        EXPECT_EQ(m.port.Opens(), 0) << c.test << " " << c.attributes;
    }
    // 512 blocks of 1 MB: valid.
    EXPECT_EQ(m.Run("MEM_DEVICE_0", "randomAddressTest", "stepStart='1M' stepEnd='1M'").status, passed);
    // The blocks counted are those the driver tests: 2,048 blocks of 256 K
    // in the device's range, 8 of them in the 2 MB it can test.
    EXPECT_EQ(m.Run("MEM_DEVICE_0", "randomAddressTest", "stepStart='256K' stepEnd='4M'").status, passed);
    // 2 MB in blocks of 2 K makes 1,024 blocks, which is still accepted; the 2,048 blocks of 1 K
    // were refused above.
    EXPECT_EQ(m.Run("MEM_DEVICE_0", "randomAddressTest", "stepStart='2K' stepEnd='2K'").status, passed);
}

// On a machine with a stuck bit a run either finds it or is refused: a
// parameter that is not wholly a number, or that does not fit its field,
// never becomes a range or step that covers nothing and passes.
TEST(MemoryTestRun, TextThatIsNoWholeNumberIsRefusedNeverPassed) {
    OvqhxkdProfile profile = SmallWindow();
    // The fault sits at 64 KB, inside every range that the accepted cases give. A run that really
    // covers its range must fail on it, so a pass would mean that nothing was tested there.
    profile.stuckBits.push_back(StuckBitFault{0x10000, 0, true});
    MemoryRun m(Machine("one-dimm"), profile);
    struct Case {
        const char* attributes;
        const char* caption;
    } cases[] = {
        {"endAddress='xyz'", "Invalid parameters"},
        {"startAddress='abc' endAddress='lots'", "Invalid parameters"},
        {"startAddress='abc'", "Invalid parameters"},
        {"endAddress='16Mx'", "Invalid parameters"},
        {"endAddress='16M '", "Invalid parameters"},
        {"endAddress='-16M'", "Invalid parameters"},
        {"endAddress=''", "Invalid parameters"},
        {"endAddress='M'", "Invalid parameters"},
        {"endAddress='ZZH'", "Invalid parameters"},
        {"endAddress='4096G'", "Invalid parameters"},  // 2^32 K: beyond the field
        {"stepStart='lots'", "Invalid parameters"},
        {"stepStart='4Mb'", "Invalid parameters"},
        {"stepStart='4294967312'", "Invalid parameters"},  // 2^32 + 16 would wrap to 16
        {"stepEnd='4G'", "Invalid parameters"},            // wraps to 0
        {"skip='4M4'", "Invalid parameters"},
        // Every form the parameters took before reaches the driver.
        {"endAddress='16M'", "Memory compare mismatch"},
        {"endAddress='16m'", "Memory compare mismatch"},
        {"endAddress='16384K'", "Memory compare mismatch"},
        {"endAddress=' 16M'", "Memory compare mismatch"},
        {"endAddress='+16M'", "Memory compare mismatch"},
        {"endAddress='1000000H'", "Memory compare mismatch"},
        {"endAddress='16777216'", "Memory compare mismatch"},
        {"startAddress='0' endAddress='512M'", "Memory compare mismatch"},
        {"stepStart='1K' stepEnd='4M' skip='1K'", "Memory compare mismatch"},
        {"stepStart='400000H' stepEnd='4194304' skip='4m'", "Memory compare mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Reset for each case, because the accepted forms in the same table do open the node.
        m.port.ResetOpens();
        Outcome outcome = m.Run("MEM_DEVICE_0", "marchTest", c.attributes);
        EXPECT_EQ(outcome.status, failed);
        EXPECT_EQ(outcome.caption, c.caption) << outcome.details;
        if (std::string(c.caption) == "Invalid parameters") {
            EXPECT_EQ(m.port.Opens(), 0);
        }
        // Drops the requests of the accepted cases so that they do not pile up over the table.
        m.port.Take();
    }
}

TEST(MemoryTestRun, ErrorDemonstrationOnlyWithFactoryOutput) {
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    // A process-wide switch. It is turned off again below because other tests rely on small
    // stepStart values being refused; the checks in between are expectations, which do not leave
    // the test early and skip that.
    EnableFactoryOutput(true);
    struct Case {
        const char* stepStart;
        const char* caption;
        const char* details;
    } cases[] = {
        {"1", "Memory compare mismatch", "Failed address: 0x0734C4B8, Expected: 0x55555555, Actual: 0x55555557"},
        {"2", "Error correction code", "Slot: 1, Module: 2"},
        {"3", "Driver not loaded", ""},
        {"4", "Memory allocation", ""},
        {"5", "Invalid parameters", ""},
        {"0", "End of memory errors", ""},
        {"15", "End of memory errors", ""},
    };
    for (const Case& c : cases) {
        // The number in stepStart picks the error to show: 1 to 5 have one each, while 0 and 15
        // give the end message.
        Outcome outcome = m.Run("MEM_DEVICE_0", "walkTest", std::string("stepStart='") + c.stepStart + "'");
        EXPECT_EQ(outcome.caption, c.caption) << c.stepStart;
        EXPECT_EQ(outcome.details, c.details) << c.stepStart;
    }
    EnableFactoryOutput(false);
    // None of the demonstrated errors involved the driver, not even the one that says it is not
    // loaded.
    EXPECT_EQ(m.port.Opens(), 0);
}

TEST(MemoryTestRun, DoublingBlockStepsMakeThirteenPasses) {
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    Outcome outcome = m.Run("MEM_DEVICE_0", "walkTest", "stepStart='1K' stepEnd='4M' skip='1K'");
    EXPECT_EQ(outcome.status, passed) << outcome.caption;
    std::vector<uint32_t> steps;
    for (const qhxMemData& r : m.port.Take()) {
        // A skip given equal to stepStart doubles along with the step. The 8M skip further down
        // differs from its 1M start and stays fixed.
        EXPECT_EQ(r.skip, r.blockStep);
        // A pass may take several polls with the same step, so repeats are folded into one entry.
        if (steps.empty() || steps.back() != r.blockStep)
            steps.push_back(r.blockStep);
    }
    std::vector<uint32_t> expected;
    // From 2^10 to 2^22 bytes with both ends included, which makes 13 steps.
    for (uint32_t step = 1024; step <= (4u << 20); step <<= 1)
        expected.push_back(step);
    EXPECT_EQ(steps, expected);
    // The node is opened once for each pass.
    EXPECT_EQ(m.port.Opens(), 13);

    std::vector<int> progress = TakeProgress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    // Progress is spread over all the passes and must not fall back when the next one starts.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]) << i;

    // A fixed skip stays what it was given.
    m.Run("MEM_DEVICE_0", "noiseTest", "stepStart='1M' stepEnd='2M' skip='8M'");
    for (const qhxMemData& r : m.port.Take())
        EXPECT_EQ(r.skip, 8u << 20);
}

TEST(MemoryTestRun, HighMemoryCapsTheBlockStep) {
    // Whether the driver's profile has PAE, and the largest step in bytes then allowed for a range
    // that starts in high memory: 2 MB with it, 4 MB without.
    struct Case {
        bool pae;
        uint32_t cap;
    } cases[] = {{true, 2u << 20}, {false, 4u << 20}};
    for (const Case& c : cases) {
        MemoryRun m(Machine("two-dimms-one-range"), Window(0, 2 * mb, c.pae));
        // 960M lies above the 896 MB boundary, so both steps asked for, 8M and 16M, are cut to the
        // cap.
        Outcome outcome =
            m.Run("MEM_DEVICE_0", "marchTest", "startAddress='960M' stepStart='8M' stepEnd='16M' skip='8M'");
        EXPECT_EQ(outcome.status, passed) << c.pae;
        std::vector<qhxMemData> sent = m.port.Take();
        ASSERT_FALSE(sent.empty());
        for (const qhxMemData& r : sent) {
            EXPECT_EQ(r.blockStep, c.cap) << c.pae;
            EXPECT_EQ(r.skip, c.cap) << c.pae;
            EXPECT_EQ(r.startAddressK, 960 * mb);
        }
        // The two steps become the same once capped, and only one pass is made of them.
        EXPECT_EQ(m.port.Opens(), 1) << c.pae;
        // Below 896 MB nothing is capped.
        m.Run("MEM_DEVICE_0", "marchTest", "stepStart='8M' stepEnd='8M' skip='8M'");
        for (const qhxMemData& r : m.port.Take())
            EXPECT_EQ(r.blockStep, 8u << 20);
    }
}

TEST(MemoryTestRun, CacheTestSendsEachCodeAndItsStop) {
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    Outcome outcome = m.Run("MEM_DEVICE_0", "cacheTest");
    EXPECT_EQ(outcome.status, passed) << outcome.caption;
    std::vector<qhxMemData> sent = m.port.Take();
    // Four codes with two requests each: a poll that completes the code, then its stop with cancel
    // set. Request 2 * i + k therefore belongs to code i and has cancel equal to k.
    ASSERT_EQ(sent.size(), 8u);
    const uint16_t codes[] = {4, 5, 14, 32};
    for (size_t i = 0; i < 4; ++i) {
        for (size_t k = 0; k < 2; ++k) {
            const qhxMemData& r = sent[2 * i + k];
            EXPECT_EQ(r.testCode, codes[i]);
            EXPECT_EQ(r.cancel, k);
            EXPECT_EQ(r.startAddressK, 0u);
            // The cache test asks for 0 to 1 GB even though this machine's device ends at 512 MB;
            // its range does not follow the device.
            EXPECT_EQ(r.endAddressK, 1024 * mb);
            EXPECT_EQ(r.cacheSize, 4096u);
            EXPECT_EQ(r.blockStep, 4096u);
            EXPECT_EQ(r.skip, 4096u);
        }
    }
    // The framework reports 0 at the start and 100 at the end of its own.
    EXPECT_EQ(TakeProgress(), (std::vector<int>{0, 25, 50, 75, 100, 100}));
}

TEST(MemoryTestRun, CacheTestStopsAtTheFirstFailingCode) {
    OvqhxkdProfile stuck = SmallWindow();
    // Bit 3 at address 0x100 always reads 0, so the first code already meets the fault.
    stuck.stuckBits.push_back(StuckBitFault{0x100, 3, false});
    MemoryRun m(Machine("one-dimm"), stuck);
    Outcome outcome = m.Run("MEM_DEVICE_0", "cacheTest");
    EXPECT_EQ(outcome.caption, "Memory compare mismatch");
    // One poll and its stop. Had the run gone on to the other codes there would be up to eight
    // requests.
    EXPECT_EQ(m.port.Take().size(), 2u);
}

TEST(MemoryTestRun, ReadTestCoversTheWholeMemory) {
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    Outcome outcome = m.Run("memory0", "readTest");
    EXPECT_EQ(outcome.status, passed) << outcome.caption;
    std::vector<qhxMemData> sent = m.port.Take();
    ASSERT_FALSE(sent.empty());
    for (const qhxMemData& r : sent) {
        EXPECT_EQ(r.testCode, QHX_MEM_READ_TEST);
        EXPECT_EQ(r.startAddressK, 0u);
        // memory0 stands for the whole memory, which on this machine is the single 512 MB module.
        EXPECT_EQ(r.endAddressK, 512 * mb);
        EXPECT_EQ(r.blockStep, 4u << 20);
    }
}

TEST(MemoryTestRun, LittleMemorySendsNothingAndSaysSo) {
    MemoryRun m(Machine("small"), Window(0, 128 * mb));
    for (const char* test : {"addressTest", "walkTest", "cacheTest"}) {
        Outcome outcome = m.Run("MEM_DEVICE_0", test);
        EXPECT_EQ(outcome.status, passed) << test;
        // The run counts as passed, so the output text is the only sign that no memory was
        // covered.
        EXPECT_NE(outcome.output.find("No memory was tested"), std::string::npos) << test << outcome.output;
    }
    EXPECT_EQ(m.port.Opens(), 0);
}

TEST(MemoryTestRun, CorrectedErrorEndsATotalMemoryRunAndMarksAModuleRun) {
    OvqhxkdProfile profile = SmallWindow();
    // The last two numbers come back in the error as slot 0 and module 1.
    profile.correctedErrors.push_back(CorrectedErrorFault{40, 0, 1});
    {
        MemoryRun m(Machine("one-dimm"), profile);
        Outcome outcome = m.Run("memory0", "readTest");
        EXPECT_EQ(outcome.status, failed);
        EXPECT_EQ(outcome.caption, "Error correction code");
        EXPECT_EQ(outcome.details, "Slot: 0, Module: 1");
        std::vector<qhxMemData> sent = m.port.Take();
        ASSERT_FALSE(sent.empty());
        // On the total memory device the corrected error ends the run early, so the last request
        // is the stop.
        EXPECT_EQ(sent.back().cancel, 1);
    }
    {
        MemoryRun m(Machine("one-dimm"), profile);
        Outcome outcome = m.Run("MEM_DEVICE_0", "addressTest");
        EXPECT_EQ(outcome.status, failed);
        EXPECT_EQ(outcome.caption, "Error correction code");
        EXPECT_EQ(outcome.details, "Slot: 0, Module: 1");
        // On a module the same error does not cut the run short: progress still reaches 100, and
        // the error is reported afterwards.
        EXPECT_EQ(TakeProgress().back(), 100);
    }
}

TEST(MemoryTestRun, EccTestReportsLoggedCorrections) {
    {
        MemoryRun m(Machine("one-dimm"), SmallWindow());
        EXPECT_EQ(m.Run("memory0", "eccTest").status, passed);
        // Logged between two runs of the same component, so the pass before and the failure after
        // differ only by this entry: slot 1, module 3.
        ASSERT_TRUE(LogMemoryCorrection(1, 3));
        Outcome outcome = m.Run("memory0", "eccTest");
        EXPECT_EQ(outcome.caption, "Error correction code");
        EXPECT_EQ(outcome.details, "Slot: 1, Module: 3");
        // The test reads the logged corrections and sends the driver no test request.
        EXPECT_TRUE(m.port.Take().empty());
    }
    MemoryRun none(Machine("one-dimm"), OvqhxkdProfile());
    // Though it sends no request, the test still fails when the driver is missing.
    EXPECT_EQ(none.Run("memory0", "eccTest").caption, "Driver not loaded");
}

// Unlike ranges and steps, a seed that is no number is not refused but becomes 0, and only the
// text '1' turns on inversion: '2' and 'true' leave it off. The run passes in all four cases.
TEST(MemoryTestRun, RandomAddressSeedAndInversion) {
    struct Case {
        const char* attributes;
        uint32_t seed;
        uint16_t invert;
    } cases[] = {
        {"", 0, 0},
        {"seed='7' invertData='1'", 7, 1},
        {"seed='x5' invertData='2'", 0, 0},
        {"seed='1759' invertData='true'", 1759, 0},
    };
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    for (const Case& c : cases) {
        Outcome outcome = m.Run("MEM_DEVICE_0", "randomAddressTest", std::string("stepStart='1M' ") + c.attributes);
        EXPECT_EQ(outcome.status, passed) << c.attributes << outcome.caption;
        std::vector<qhxMemData> sent = m.port.Take();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().testCode, QHX_MEM_RANDOM_ADDRESS_TEST);
        EXPECT_EQ(sent.front().seed, c.seed) << c.attributes;
        EXPECT_EQ(sent.front().invertData, c.invert) << c.attributes;
    }
}

TEST(MemoryTestRun, ThresholdComesBackAfterEveryRun) {
    OvqhxkdProfile stuck = SmallWindow();
    stuck.stuckBits.push_back(StuckBitFault{0x40, 1, true});
    MemoryRun m(Machine("one-dimm"), stuck);
    // A threshold other than the 1 used during a run, so that a missing restore would show. Both
    // runs below fail on the stuck bit, so the restore is checked on the failure path.
    ASSERT_TRUE(qhxKrevSetEccThreshold(7));
    EXPECT_EQ(m.Run("MEM_DEVICE_0", "walkTest").caption, "Memory compare mismatch");
    EXPECT_EQ(m.Run("MEM_DEVICE_0", "cacheTest").caption, "Memory compare mismatch");
    unsigned threshold = 0;
    ASSERT_TRUE(qhxKrevGetEccThreshold(&threshold));
    EXPECT_EQ(threshold, 7u);
    std::string history;
    ASSERT_TRUE(ReadMachineStateFile("ecc-threshold.log", history));
    // The log keeps each value set: the test's own 7, then 1 and 7 again for the walk test and the
    // same pair for the cache test.
    EXPECT_EQ(history, "7\n1\n7\n1\n7\n");
}

TEST(MemoryTestRun, UnreadableThresholdIsLeftAlone) {
    MemoryRun m(Machine("one-dimm"), SmallWindow());
    unsigned threshold = 0;
    // No threshold was set on this machine, so reading it fails and a run has no value to put back
    // later.
    EXPECT_FALSE(qhxKrevGetEccThreshold(&threshold));
    EXPECT_EQ(m.Run("MEM_DEVICE_0", "addressTest").status, passed);
    std::string history;
    // No log file exists, which shows that the run did not write a threshold it could not have
    // restored.
    EXPECT_FALSE(ReadMachineStateFile("ecc-threshold.log", history));
}

TEST(MemoryTestRun, CancelStopsTheRunWithOneStopRequest) {
    OvqhxkdTuning tuning;
    tuning.sliceBytes = 4096;  // many polls per pass
    MemoryRun m(Machine("one-dimm"), SmallWindow(), tuning);
    ASSERT_TRUE(qhxKrevSetEccThreshold(9));
    // Set before the thread starts, so the run cannot get past its third poll unnoticed.
    m.port.HoldAt(3);
    XmlObject reply;
    std::thread runner([&] {
        reply = m.Command(
            "<runTest device='MEM_DEVICE_0' test='walkTest' retries='0' stepStart='1K' stepEnd='4M' skip='1K'/>");
    });
    m.port.WaitUntilHeld();
    // Sent from this thread while the third poll is held, so the cancel surely arrives in the
    // middle of the run and not before or after it.
    m.Command("<cancelTest device='MEM_DEVICE_0' test='walkTest'/>");
    m.port.Release();
    // The reply is written by the other thread and may be read only after this join.
    runner.join();
    EXPECT_EQ(OutcomeOf(reply).status, "canceled");
    std::vector<qhxMemData> sent = m.port.Take();
    // Three polls, the held one included, and then a single stop. All four carry the 1K step, so
    // the remaining passes up to 4M never began.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back().cancel, 1);
    for (const qhxMemData& r : sent)
        EXPECT_EQ(r.blockStep, 1024u);
    unsigned threshold = 0;
    ASSERT_TRUE(qhxKrevGetEccThreshold(&threshold));
    // The old threshold also returns after a canceled run.
    EXPECT_EQ(threshold, 9u);
}

// Mappings of the process of exactly `bytes`, every page of them resident
// (as the driver's pre-faulted arena is), from /proc/self/smaps.
size_t ResidentMappingsOf(uint64_t bytes) {
    std::ifstream smaps("/proc/self/smaps");
    const std::string size = std::to_string(bytes / 1024) + " kB";
    size_t count = 0;
    bool sized = false;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream words(line);
        std::string key, value, unit;
        words >> key >> value >> unit;
        std::string amount = value + " " + unit;
        if (key == "Size:")
            sized = amount == size;
        else if (key == "Rss:" && sized && amount == size)
            ++count;
    }
    return count;
}

// The default machine's driver with the memory fault of README.md's "To see
// a failure": the memory tests find it at 0x02000010 every time, and the
// driver's arena (the profile's 64 MB window) is mapped while a test runs
// and given back when the test ends, so that the daemon holds none of it
// between tests.
TEST(MemoryTestRun, TheDriversWindowIsGivenBackWhenEachTestEndsAndTheFaultFoundAgain) {
    std::ifstream file(Profile("default") + "/ovqhxkd.xml");
    std::stringstream text;
    text << file.rdbuf();
    std::string xml = text.str();
    // Finds the end of the self-closing ovqhxkd element, so that the replacement can open it and
    // put the fault inside. If the element is missing, the inner search gives npos, the outer one
    // then fails too and the assertion stops the test.
    std::string::size_type end = xml.find("/>", xml.find("<ovqhxkd "));
    ASSERT_NE(end, std::string::npos);
    xml.replace(end, 2, "><fault kind=\"stuckBit\" address=\"0x2000010\" bit=\"3\" value=\"1\"/></ovqhxkd>");
    OvqhxkdProfile profile;
    std::string error;
    ASSERT_TRUE(ParseOvqhxkdProfile(xml, profile, error)) << error;
    const uint64_t window = uint64_t(profile.windowSizeK) * 1024;
    OvqhxkdTuning tuning;
    tuning.sliceBytes = 4096;  // many polls: the run is held at its second
    MemoryRun m(Profile("default"), profile, tuning);
    // Counted beforehand because the process may already have other mappings of this size; only
    // the difference matters.
    const size_t before = ResidentMappingsOf(window);
    // The second round shows that a window given back is mapped afresh and that the fault is found
    // in it again.
    for (int test = 0; test < 2; ++test) {
        SCOPED_TRACE(test);
        // Empties the list so that HoldAt(2) counts from this round's first poll.
        m.port.Take();
        m.port.HoldAt(2);
        Outcome outcome;
        std::thread runner([&] { outcome = m.Run("MEM_DEVICE_0", "addressTest"); });
        m.port.WaitUntilHeld();
        // The run is standing still at its second poll, so exactly one more mapping, the arena,
        // must be present.
        EXPECT_EQ(ResidentMappingsOf(window), before + 1);
        m.port.Release();
        runner.join();
        EXPECT_EQ(outcome.status, failed);
        EXPECT_EQ(outcome.caption, "Memory compare mismatch");
        EXPECT_NE(outcome.details.find("Failed address: 0x02000010, Expected: 0x"), std::string::npos)
            << outcome.details;
        // Checked twice: by the kernel's list of mappings and, below, by the driver's own account.
        EXPECT_EQ(ResidentMappingsOf(window), before);
        EXPECT_FALSE(m.port.driver.ArenaMapped());
    }
}

}  // namespace
