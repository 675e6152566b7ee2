// The four stress tests: their texts, flags and published parameters, the
// timed runs of the database, Mesi and memory tests, and the Bezier test's
// outside program.
#include "tc/stress/StressTests.h"

#include "platform/outside/OutsideProgram.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/stress/StressComponent.h"
#include "tc/stress/StressRun.h"
#include "xml/Translator.h"
#include "tc/stress/stressxml.h"

#include <cstdio>

// Builds the four tests on one shared base constructor and runs them in two ways. The Bezier test
// starts an outside program once and judges how it ended; the others read their bounded run values
// and give TimedStressRun a lambda that performs one pass. A fault inside a pass is thrown rather
// than returned, so it leaves the loop and DoRun at once, and cleanup therefore rests on
// destructors.
static ClassRegistrar<BezierTest> BezierTestClassRegistrar;
static ClassRegistrar<DatabaseTest> DatabaseTestClassRegistrar;
static ClassRegistrar<MesiTest> MesiTestClassRegistrar;
static ClassRegistrar<MemoryTest> MemoryTestClassRegistrar;

// Half an hour, 1800000 ms. It is neither const nor static, so code outside this file can set
// another limit before a run.
int bezierTimeoutMilliseconds = 30 * 60 * 1000;

namespace {

const PublishedParameter threadAllocationParameter = {
    stressxml::threadAllocation, "Thread Allocation x10 (%)", "0h-8h", "1h", "8h", 1};
// The default equals the maximum: 1048576 is 100000h. The database and memory tests share this
// entry, though ReadRunValue holds each to its own upper bound.
const PublishedParameter memSizeParameter = {stressxml::memSize, "Memory Allocation x10 (%)",
                                             "1000h-100000h",    "1000h",
                                             "100000h",          1048576};
const PublishedParameter minutesParameter = {stressxml::time, "Test Time (min)", "0h-ffffh", "1h", "ffffh", 1};
// The database test counts its time in seconds, and says so.
const PublishedParameter secondsParameter = {stressxml::time, "Test Time (sec)", "0h-ffffh", "1h", "ffffh", 10};

// Removes the database file when the run ends, on every way out.
class DatabaseFileRemoval {
public:
    DatabaseFileRemoval() = default;
    // A copy would delete the file a second time, possibly while a run still uses it.
    DatabaseFileRemoval(const DatabaseFileRemoval&) = delete;
    DatabaseFileRemoval& operator=(const DatabaseFileRemoval&) = delete;
    // Removal belongs to the run and not to the pass, because each pass reopens the file and
    // reuses the blocks the previous one left allocated. The result is ignored: if no pass got as
    // far as creating the file, there is nothing to remove.
    ~DatabaseFileRemoval() { std::remove(databaseFileName); }
};

}  // namespace

template <class Derived>
StressTestOf<Derived>::StressTestOf(const char* name, Device* device, const char* captionKey,
                                    const char* descriptionKey)
    : Test(name, device) {
    // The texts are translated once, at construction, so the catalogs that
    // StressTestComponent::Initialize adds have to be in place before a test is created.
    SetCaption(Translate(captionKey));
    SetDescription(Translate(descriptionKey));
    fieldtest = true;
    destructive = true;
    interactive = requiresMedia = requiresEquipment = requiresWindow = false;
    quick = complete = localOnly = singleThread = false;
}

template <class Derived>
StressDevice* StressTestOf<Derived>::GetStressDevice() {
    // Gives null when the test belongs to no device or to one of another class.
    return dynamic_cast<StressDevice*>(GetDevice());
}

// The template's members are defined only in this file, so other files can link to them only
// through these instantiations. A further test class built on StressTestOf needs its own line
// here.
template class StressTestOf<BezierTest>;
template class StressTestOf<DatabaseTest>;
template class StressTestOf<MesiTest>;
template class StressTestOf<MemoryTest>;

// ---- BezierTest ----

BezierTest::BezierTest(Device* device)
    : StressTestOf(stressxml::bezierTest, device, "Bezier Test",
                   "This test is designed to stress the cache subsystem, processors and video controllers of a "
                   "computer") {}

// There are no parameters to add, but the element is still parsed and written again, the same way
// WithParameters treats the other tests' elements.
std::string BezierTest::GetXmlString() const { return XmlObject(Test::GetXmlString()).GetXmlString(); }

// Runs "beziertest" by name (PATH, no shell); it fails the test when it
// cannot start, exits non-zero, dies of a signal or overruns its time.
bool BezierTest::DoRun(const XmlObject&) {
    OutsideProgramResult run = RunOutsideProgram({"beziertest"}, bezierTimeoutMilliseconds);
    if (!run.started) {
        output << "beziertest could not be started";
        return false;
    }
    // A failed start and an overrun are ruled out before the exit code is looked at, so the output
    // names the first cause that applies.
    if (run.timedOut) {
        output << "beziertest did not end in time";
        return false;
    }
    if (run.exitCode != 0) {
        if (run.exitCode < 0)
            output << "beziertest ended by a signal";
        else
            output << "beziertest exit status " << run.exitCode;
        return false;
    }
    return true;
}

// ---- DatabaseTest ----

DatabaseTest::DatabaseTest(Device* device)
    : StressTestOf(stressxml::databaseTest, device, "Database Test",
                   "This test is designed to stress the file and memory subsystems") {}

std::string DatabaseTest::GetXmlString() const {
    // The order in the braces is the order of the parameters in the element.
    return WithParameters(Test::GetXmlString(), {threadAllocationParameter, secondsParameter, memSizeParameter});
}

bool DatabaseTest::DoRun(const XmlObject& runTest) {
    const std::uint32_t seconds = ReadRunValue(runTest, databaseSeconds);
    // The lower bound of 4096 matters to the pass: it draws offsets from size - 1024.0, which must
    // stay positive, and writes size >> 10 records, so 4 at the least and 97 for the absent value
    // of 100000. Each pass holds two buffers of this size, up to 512 MiB together at the upper
    // bound.
    const std::uint32_t size = ReadRunValue(runTest, databaseMemSize);
    // Declared before the run starts, so the file goes after the last pass has closed it, also
    // when a pass throws.
    DatabaseFileRemoval removal;
    return TimedStressRun(*this, seconds, [this, size] { return DoRunOnePass(size); });
}

// ---- MesiTest ----

MesiTest::MesiTest(Device* device)
    : StressTestOf(stressxml::mesiTest, device, "Mesi Test",
                   "This test is designed to stress the cache subsystem of a computer") {}

std::string MesiTest::GetXmlString() const {
    return WithParameters(Test::GetXmlString(), {threadAllocationParameter, minutesParameter});
}

bool MesiTest::DoRun(const XmlObject& runTest) {
    const std::uint32_t minutes = ReadRunValue(runTest, mesiAndMemoryMinutes);
    // The product fits in 32 bits even at the upper bound: 267840 * 60 = 16070400.
    return TimedStressRun(*this, minutes * 60, [this] { return DoRunOnePass(); });
}

// ---- MemoryTest ----

MemoryTest::MemoryTest(Device* device)
    : StressTestOf(stressxml::memoryTest, device, "Memory Test",
                   "This test is designed to stress the memory subsystem of a computer") {}

std::string MemoryTest::GetXmlString() const {
    return WithParameters(Test::GetXmlString(), {threadAllocationParameter, memSizeParameter, minutesParameter});
}

bool MemoryTest::DoRun(const XmlObject& runTest) {
    const std::uint32_t minutes = ReadRunValue(runTest, mesiAndMemoryMinutes);
    // The size is settled once, before the clock starts, by halving until an allocation succeeds:
    // 100000, then 50000, then 25000. The probe block is released again, so each pass makes its
    // own allocation, which can still fail and raise a fault.
    const unsigned long size = MemoryPassSize(ReadRunValue(runTest, memoryMemSize));
    return TimedStressRun(*this, minutes * 60, [this, size] { return DoRunOnePass(size); });
}
