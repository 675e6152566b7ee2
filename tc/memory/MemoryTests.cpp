// The eight memory tests: their names, codes, flags and parameters, the
// random address test's seed and inversion, and the runs of the cache and
// ECC tests.
#include "tc/memory/MemoryTests.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/memory/MemDriverPort.h"
#include "tc/memory/MemoryDevice.h"
#include "tc/memory/MemoryTestComponent.h"
#include "xml/PersistentClassRegistry.h"
#include "xml/Translator.h"
#include "tc/memory/memxml.h"
#include "platform/jvrcommon/qhx.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>

static ClassRegistrar<AddressTest> AddressTestClassRegistrar;
static ClassRegistrar<WalkTest> WalkTestClassRegistrar;
static ClassRegistrar<NoiseTest> NoiseTestClassRegistrar;
static ClassRegistrar<MarchTest> MarchTestClassRegistrar;
static ClassRegistrar<RandomAddressTest> RandomAddressTestClassRegistrar;
static ClassRegistrar<CacheTest> CacheTestClassRegistrar;
static ClassRegistrar<ReadTest> ReadTestClassRegistrar;
static ClassRegistrar<EccTest> EccTestClassRegistrar;

namespace {

// Name, code, quick flag, caption and description of each test.
struct TestIdentity {
    const char* name;
    uint16_t code;
    bool quick;
    const char* caption;
    const char* description;
};

const TestIdentity addressIdentity{memxml::addressTest, QHX_MEM_ADDRESS_TEST, false, "Address test",
                                   "This test verifies the integrity of the address busses."};
const TestIdentity walkIdentity{memxml::walkTest, QHX_MEM_WALK_TEST, false, "Walk test",
                                "This test verifies the integrity of the data busses."};
const TestIdentity noiseIdentity{memxml::noiseTest, QHX_MEM_NOISE_TEST, true, "Noise test",
                                 "This test verifies the transition capability of the address and data busses."};
const TestIdentity marchIdentity{memxml::marchTest, QHX_MEM_MARCH_TEST, false, "March test",
                                 "This test detects transition faults, coupling faults and linked coupling faults."};
const TestIdentity randomIdentity{memxml::randomAddressTest, QHX_MEM_RANDOM_ADDRESS_TEST, false, "Random address test",
                                  "This test writes random data at random addresses and then verifies the data."};
const TestIdentity cacheIdentity{memxml::cacheTest, 0, true, "Cache test",
                                 "Performs the address, walk, noise, march and random address tests within the cache."};
const TestIdentity readIdentity{memxml::readTest, QHX_MEM_READ_TEST, false, "Read test",
                                "This test scans all available memory."};
const TestIdentity eccIdentity{memxml::eccTest, 12, false, "ECC test",
                               "This test reports any ECC errors that have been logged by the system."};

// The codes the cache test runs within the cache. The random address test
// (15) is not among them: its side table cannot be handed over in the
// request's 32-bit slot, which stays 0.
const uint16_t cacheCodes[] = {QHX_MEM_ADDRESS_TEST, QHX_MEM_WALK_TEST, QHX_MEM_NOISE_TEST, QHX_MEM_MARCH_TEST};

const uint32_t cacheRangeEndK = 1048576;  // 1 GB
const uint32_t largestRandomBlocks = 1024;

// A number attribute as the run gives it: its decimal value when it begins
// with a digit, else 0.
uint32_t LeadingNumber(const std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return 0;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

}  // namespace

#define MEMORY_TEST_CONSTRUCTOR(Class, identity)                                            \
    Class::Class(MemoryDevice* device) : MemoryTestOf(identity.name, device) {              \
        SetIdentity(identity.code, identity.quick, identity.caption, identity.description); \
    }

MEMORY_TEST_CONSTRUCTOR(AddressTest, addressIdentity)
MEMORY_TEST_CONSTRUCTOR(WalkTest, walkIdentity)
MEMORY_TEST_CONSTRUCTOR(NoiseTest, noiseIdentity)
MEMORY_TEST_CONSTRUCTOR(MarchTest, marchIdentity)
MEMORY_TEST_CONSTRUCTOR(RandomAddressTest, randomIdentity)
MEMORY_TEST_CONSTRUCTOR(CacheTest, cacheIdentity)
MEMORY_TEST_CONSTRUCTOR(ReadTest, readIdentity)
MEMORY_TEST_CONSTRUCTOR(EccTest, eccIdentity)

#undef MEMORY_TEST_CONSTRUCTOR

// ---- walk ----

bool WalkTest::DoErrorDemo() { return stepStart <= 15; }

// ---- random address ----

void RandomAddressTest::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    MemoryTest::ReadAndWrite(stream, dir, version);
    StreamField(stream, dir, seed);
    StreamField(stream, dir, invertData);
}

void RandomAddressTest::SetUniqueParmsXml(XmlObject& element) const {
    element.AddObject(Parameter(memxml::seed, "Random number seed",
                                "Seed used to initialized the random number generator", "word", "0-1759", "0", "1759",
                                "0"));
    element.AddObject(Parameter(memxml::invertData, "Invert data", "Causes data to be inverted for Random Address Test",
                                "bool", nullptr, nullptr, nullptr, nullptr));
}

void RandomAddressTest::SetUniqueParms(const XmlObject& run) {
    seed = LeadingNumber(run.GetAttributeValue(memxml::seed, "0"));
    invertData = LeadingNumber(run.GetAttributeValue(memxml::invertData, "0")) == 1;
}

// The random order covers the blocks the driver tests: those of the
// device's testable memory (all of its range when the driver lists no
// testable memory). Counting the whole range refused the test's own
// defaults (4 MB blocks) on every device larger than 4 GB, of which the
// driver tests only a part.
bool RandomAddressTest::AreUniqueParmsOk() {
    if (stepStart == 0)
        return true;
    const MemoryDevice* device = GetMemoryDevice();
    uint64_t rangeK = uint64_t(device->endK) - device->startK;
    if (device->testingSizeK != 0)
        rangeK = std::min<uint64_t>(rangeK, device->testingSizeK);
    return rangeK * 1024 / stepStart <= largestRandomBlocks;
}

void RandomAddressTest::SetUniqueMemDataParms(qhxMemData* request) {
    request->seed = seed;
    request->invertData = invertData ? 1 : 0;
}

// ---- cache ----

bool CacheTest::DoRun(const XmlObject&) {
    startAddress = 0;
    endAddress = cacheRangeEndK;
    stepStart = GetMemoryDevice()->maxCacheSize;
    DoTest();
    // A canceled run stops between codes: it has not passed.
    return errorCode == memNoError && !IsCanceled();
}

void CacheTest::DoTest() {
    errorCode = memNoError;
    driverResult = 0;
    std::unique_ptr<qhxMemData> request(new (std::nothrow) qhxMemData);
    if (!request) {
        errorCode = memAllocation;
        CheckForErrors();
    }
    qhxMemData& r = *request;
    if (!TooLittleMemory()) {
        MemDriverNode node;
        if (node.Failed()) {
            errorCode = memDriverNotLoaded;
        } else {
            EccThresholdHold threshold;
            unsigned done = 0;
            for (uint16_t code : cacheCodes) {
                r = qhxMemData{};
                r.testCode = code;
                r.startAddressK = startAddress;
                r.endAddressK = endAddress;
                r.blockStep = r.skip = r.cacheSize = stepStart;
                r.runFlag = 1;
                if (IsCanceled())
                    break;
                bool taken = Poll(node.Descriptor(), r);
                ReportProgress(++done * 100 / std::size(cacheCodes));
                if (taken && r.result != QHX_MEM_PASSED) {
                    TakeDriverResult(r);
                } else if (taken && r.eccCheck != 0) {
                    CORRECTED_MEMORY_INFO found{};
                    if (LookForCorrections(found))
                        SetCorrectedError(found);
                    r.eccCheck = 0;
                }
                SendStop(node.Descriptor(), r);
                if (errorCode != memNoError)
                    break;
            }
        }
    }
    request.reset();
    CheckForErrors();
    // A canceled run keeps the progress it reached rather than showing 100.
    if (!IsCanceled())
        ReportProgress(100);
}

// ---- ECC ----

bool EccTest::DoRun(const XmlObject&) {
    DoTest();
    return errorCode == memNoError;
}

void EccTest::DoTest() {
    errorCode = memNoError;
    {
        MemDriverNode node;
        if (node.Failed()) {
            errorCode = memDriverNotLoaded;
        } else {
            CORRECTED_MEMORY_INFO found{-1, -1, 0};
            if (qhxWasMemoryCorrected(&found))
                SetCorrectedError(found);
        }
    }
    CheckForErrors();
    ReportProgress(100);
}
