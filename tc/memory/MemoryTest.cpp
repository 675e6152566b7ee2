// The memory test base: parameters, their checks, the passes through the
// memory-test driver and the errors of a failed run.
#include "tc/memory/MemoryTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/FactoryOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "tc/memory/MemDriverPort.h"
#include "tc/memory/MemoryDevice.h"
#include "tc/memory/MemoryTestComponent.h"
#include "tc/memory/ParmValues.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/memory/memxml.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

// Runs one memory test through the memory-test driver and turns a bad outcome into a thrown
// JvrError. DoRun converts the run's texts into the fields, checks them and calls DoTest, which
// doubles the block step from pass to pass and polls the driver in each until it reports 100
// percent, fails or is stopped. The helpers leave the outcome in errorCode and the detail fields,
// and CheckForErrors throws from these at the end. Derived tests change the parameters, checks and
// request through the virtual hooks, which do nothing or accept everything here.
static ClassRegistrar<MemoryTest> MemoryTestClassRegistrar;

namespace {

// Must agree with defaultStepText: the constructor uses the number, while the catalog and SetStep
// use the text. 4 * 1024 * 1024 = 4194304.
const uint32_t defaultStep = 4194304;  // 4 MB
const char* const defaultStepText = "4M";
const uint32_t defaultEndK = 16384;        // 16 MB
// 896 MB is 896 * 1024 = 917504 K, so with the ">" in DoTest a start of exactly 896 MB already
// counts as high.
const uint32_t highMemoryStartK = 917503;  // above it the range starts at or above 896 MB
const uint32_t paeStepCap = 2097152;
const uint32_t stepCap = 4194304;
const uint32_t smallestSkip = 1024;
// 256 MB in bytes; IsStepOk accepts a skip equal to either limit.
const uint32_t largestSkip = 268435456;
// At or below this much memory (K) the tests send nothing.
const uint32_t smallestTestedMemoryK = 131072;

// Caption of each errorCode.
struct ErrorCaption {
    uint32_t code;
    const char* caption;
};
// memDriverRefused has no row, so CheckForErrors gives it the unknown caption and puts the
// driver's own number in the details.
const ErrorCaption errorCaptions[] = {
    {memCompareMismatch, "Memory compare mismatch"},     {memCorrectedError, "Error correction code"},
    {memDriverNotLoaded, "Driver not loaded"},           {memAllocation, "Memory allocation"},
    {memNotProcessed, "Driver did not process command"}, {memDriverBusy, "Driver busy"},
    {memInvalidParameters, "Invalid parameters"},        {memLedsNotFunctional, "Memory LEDs are not functional"},
};
const char* const unknownCaption = "Unknown";

const char* CaptionOf(uint32_t code) {
    for (const ErrorCaption& row : errorCaptions)
        if (row.code == code)
            return row.caption;
    return unknownCaption;
}

std::string SlotModuleText(int slot, int module) {
    return strprintf("%s: %d, %s: %d", Translate("Slot").c_str(), slot, Translate("Module").c_str(), module);
}

// All three values are printed with eight hex digits, zeros in front, so that expected and actual
// line up digit by digit.
std::string MismatchText(uint32_t address, uint32_t expected, uint32_t actual) {
    return strprintf("%s: 0x%08X, %s: 0x%08X, %s: 0x%08X", Translate("Failed address").c_str(), address,
                     Translate("Expected").c_str(), expected, Translate("Actual").c_str(), actual);
}

// The request of one run, zeroed; null when it cannot be had.
std::unique_ptr<qhxMemData> NewRequest() {
    // The nothrow form gives null instead of an exception, so that DoTest can report a failed
    // allocation as memAllocation with its own caption.
    std::unique_ptr<qhxMemData> request(new (std::nothrow) qhxMemData);
    if (request)
        *request = qhxMemData{};
    return request;
}

std::string AttributeOr(const XmlObject& run, const char* name, const std::string& fallback) {
    return run.GetAttributeValue(name, fallback);
}

}  // namespace

// ---- holds ----

EccThresholdHold::EccThresholdHold() {
    // The old value has to be read before 1 is written, since the destructor restores from it. If
    // the read fails, held stays false and neither end writes a threshold.
    held = qhxKrevGetEccThreshold(&previous);
    if (held)
        qhxKrevSetEccThreshold(1);
}

EccThresholdHold::~EccThresholdHold() {
    if (held)
        qhxKrevSetEccThreshold(previous);
}

// ---- MemoryTest ----

MemoryTest::MemoryTest() = default;

// The end address is in K and the steps are in bytes: 16384 K is 16 MB, 4194304 bytes are 4 MB.
// The test code stays 0 until SetIdentity sets it.
MemoryTest::MemoryTest(const std::string& name, MemoryDevice* device)
    : Test(name, device),
      endAddress(defaultEndK),
      stepStart(defaultStep),
      stepEnd(defaultStep),
      skip(defaultStep),
      errorModule(255) {}

// One sequence of calls serves reading and writing, so the order and the field types are the
// stream format and must not change for one direction only. failedAddress is not part of it.
void MemoryTest::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Test::ReadAndWrite(stream, dir, version);
    // The device again, as the stream has it after the test's own part.
    MemoryDevice* streamed = GetMemoryDevice();
    // Goes through a local pointer, so what is read here does not replace the test's device.
    StreamPointer(stream, dir, streamed);
    for (uint32_t* field : {&startAddress, &endAddress, &stepStart, &stepEnd, &skip})
        StreamField(stream, dir, *field);
    StreamField(stream, dir, testCode);
    StreamField(stream, dir, reserved);
    for (uint32_t* field : {&errorCode, &expectedData, &actualData})
        StreamField(stream, dir, *field);
    StreamField(stream, dir, errorSlot);
    StreamField(stream, dir, errorModule);
}

// Null when the test has no device or one of another class. The catalog methods and
// TooLittleMemory allow for that; DoRun and DoTest need a real memory device.
MemoryDevice* MemoryTest::GetMemoryDevice() { return dynamic_cast<MemoryDevice*>(GetDevice()); }

const MemoryDevice* MemoryTest::GetMemoryDevice() const { return dynamic_cast<const MemoryDevice*>(GetDevice()); }

Persistent* MemoryTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

// Caption and description arrive untranslated and are translated here. Among the flags only the
// quick mask differs from test to test.
void MemoryTest::SetIdentity(uint16_t code, bool quick, const char* caption, const char* description) {
    testCode = code;
    SetCaption(Translate(caption));
    SetDescription(Translate(description));
    SetCompleteMask(true);
    SetRunSingleThreadedOnly(true);
    SetFieldTest(true);
    SetQuickMask(quick);
    SetInteractive(false);
    SetRequiresMedia(false);
    SetRequiresEquipment(false);
    SetRequiresWindow(false);
    SetRunLocalOnly(false);
}

// A null range, min, max or default leaves that attribute out altogether, rather than writing it
// empty. Caption and description are translated here, so callers pass the untranslated text.
XmlObject MemoryTest::Parameter(const char* name, const char* caption, const char* description, const char* type,
                                const char* range, const char* min, const char* max, const char* defaultValue) {
    XmlObject parameter;
    parameter.SetTag(xmldef::parameter);
    parameter.AddAttribute(xmldef::name, name);
    parameter.AddAttribute(xmldef::caption, Translate(caption));
    parameter.AddAttribute(xmldef::description, Translate(description));
    parameter.AddAttribute(xmldef::type, type);
    if (range)
        parameter.AddAttribute(xmldef::range, range);
    if (min)
        parameter.AddAttribute(xmldef::min, min);
    if (max)
        parameter.AddAttribute(xmldef::max, max);
    if (defaultValue)
        parameter.AddAttribute(xmldef::defaultValue, defaultValue);
    return parameter;
}

// Parses the base class's XML back into an element, lets the three hooks append their parameters
// in a fixed order and writes it out again. A derived test can replace one group without touching
// the others.
std::string MemoryTest::GetXmlString() const {
    XmlObject element(Test::GetXmlString());
    SetAddressParmsXml(element);
    SetStepParmXml(element);
    SetUniqueParmsXml(element);
    return element.GetXmlString();
}

// The defaults offered are the device's own range, the same texts DoRun falls back to when the run
// names no address.
void MemoryTest::SetAddressParmsXml(XmlObject& element) const {
    std::string start = GetMemoryDevice() ? GetMemoryDevice()->startText : std::string("0");
    std::string end = GetMemoryDevice() ? GetMemoryDevice()->endText : std::string("0");
    element.AddObject(Parameter(memxml::startAddress, "Start address", "Start address of test", "dword", "0-64G", "0",
                                "64G", start.c_str()));
    element.AddObject(
        Parameter(memxml::endAddress, "End address", "End address of test", "dword", "0-64G", "0", "64G", end.c_str()));
}

void MemoryTest::SetStepParmXml(XmlObject& element) const {
    const char* powerOfTwo = "Block size increment (must be power of 2)";
    element.AddObject(Parameter(memxml::stepStart, "Block step value start", powerOfTwo, "dword", "0-64G", "1K",
                                nullptr, defaultStepText));
    element.AddObject(Parameter(memxml::stepEnd, "Block step value end", powerOfTwo, "dword", "0-64G", "1K", nullptr,
                                defaultStepText));
    element.AddObject(
        Parameter(memxml::skip, "Skip value", "Skip size increment", "dword", "0-64G", "1K", nullptr, defaultStepText));
}

void MemoryTest::SetUniqueParmsXml(XmlObject&) const {}

// Each name is paired with the address of its field, so the loop converts straight into the
// members. An absent attribute counts as "4M". A failed conversion does not end the loop; it is
// only noted.
void MemoryTest::SetStep(const XmlObject& run) {
    for (auto [name, field] : {std::pair{memxml::stepStart, &stepStart}, std::pair{memxml::stepEnd, &stepEnd},
                               std::pair{memxml::skip, &skip}})
        TakeStatus(ParseParmValue(AttributeOr(run, name, defaultStepText).c_str(), parm32Bit, field));
}

// The flag is only ever set here, so a good value cannot hide an earlier bad one. DoRun clears it
// before the first conversion of a run.
void MemoryTest::TakeStatus(int status) {
    if (status != parmConverted)
        parmsUnconverted = true;
}

void MemoryTest::SetUniqueParms(const XmlObject&) {}

// Both steps must be nonzero multiples of 16 and in order: 32 passes, 24 fails because 24 % 16 is
// 8. The lower bound also keeps a zero step away from the division and the doubling in DoTest.
bool MemoryTest::IsStepOk() {
    return stepStart > 15 && stepStart % 16 == 0 && stepEnd > 15 && stepEnd % 16 == 0 && stepStart <= stepEnd &&
           skip >= smallestSkip && skip <= largestSkip;
}

bool MemoryTest::AreUniqueParmsOk() { return true; }

// An override that answers true keeps DoRun from testing memory: the run ends in a sample error
// or, without factory output, as invalid parameters.
bool MemoryTest::DoErrorDemo() { return false; }

// Called once per pass after the common fields are filled, so an override can also replace those.
void MemoryTest::SetUniqueMemDataParms(qhxMemData*) {}

bool MemoryTest::DoRun(const XmlObject& run) {
    // A text that is not wholly a number (letters, trailing junk) or does
    // not fit makes the run's values invalid: the value the converter
    // leaves could cover nothing and pass.
    parmsUnconverted = false;
    // Converted to K, the unit of the device's startK and endK that the range is checked against
    // below.
    TakeStatus(
        ParseParmValueK(AttributeOr(run, memxml::startAddress, GetMemoryDevice()->startText).c_str(), &startAddress));
    TakeStatus(ParseParmValueK(AttributeOr(run, memxml::endAddress, GetMemoryDevice()->endText).c_str(), &endAddress));
    SetStep(run);
    SetUniqueParms(run);

    // The demonstration writes a made-up memory failure into the logs: only
    // for factory use.
    bool demo = DoErrorDemo();
    // CreateTestError never returns. The step start, not yet checked, picks the sample: 1 to 5
    // choose an error, while the default 4194304 is 0x400000 and narrows to 0, the closing
    // message.
    if (demo && FactoryOutputEnabled())
        CreateTestError(static_cast<uint16_t>(stepStart));

    // The range must lie inside the device's, limits included, and start may equal end. The checks
    // stop at the first failure, so AreUniqueParmsOk runs only once range and steps are known to
    // be good.
    bool valid = !demo && !parmsUnconverted && GetMemoryDevice()->startK <= startAddress &&
                 startAddress <= GetMemoryDevice()->endK && startAddress <= endAddress &&
                 endAddress <= GetMemoryDevice()->endK && IsStepOk() && AreUniqueParmsOk();
    if (!valid) {
        errorCode = memInvalidParameters;
        throw JvrError(CaptionOf(memInvalidParameters), "");
    }
    // Throws when the run ends with an error, so a false return below normally means that the run
    // was canceled.
    DoTest();
    return errorCode == memNoError && !IsCanceled();
}

// 131072 K is 128 MB, and exactly that much still counts as too little. Without a component the
// size is unknown and the test goes ahead.
bool MemoryTest::TooLittleMemory() {
    MemoryTestComponent* component = GetMemoryDevice() ? GetMemoryDevice()->component : nullptr;
    if (!component || component->GetTotalMemoryKbytes() > smallestTestedMemoryK)
        return false;
    output << Translate("No memory was tested: the machine has 128 MB of memory or less.");
    return true;
}

// The total-memory device asks once with -1 for board and module. Other devices ask for each
// pairing of their boards and modules, so two boards and two modules take up to four calls, and
// stop at the first match, which stays in found.
bool MemoryTest::LookForCorrections(CORRECTED_MEMORY_INFO& found) const {
    if (GetMemoryDevice()->IsTotalMemory()) {
        found = CORRECTED_MEMORY_INFO{-1, -1, 0};
        return qhxWasMemoryCorrected(&found);
    }
    for (int b = 0; b < GetMemoryDevice()->boardCount; ++b) {
        for (int m = 0; m < GetMemoryDevice()->moduleCount; ++m) {
            found = CORRECTED_MEMORY_INFO{GetMemoryDevice()->boards[b], GetMemoryDevice()->modules[m], 0};
            if (qhxWasMemoryCorrected(&found))
                return true;
        }
    }
    return false;
}

// The compare fields are zeroed so that values of an earlier mismatch do not remain beside a
// corrected error.
void MemoryTest::SetCorrectedError(const CORRECTED_MEMORY_INFO& found) {
    errorCode = memCorrectedError;
    failedAddress = 0;
    expectedData = 0;
    actualData = 0;
    errorSlot = found.board;
    errorModule = found.module;
}

// The processed flag, not the return value, tells whether the driver took the poll. It is cleared
// first, or the mark of the previous poll would pass for an answer.
bool MemoryTest::Poll(int descriptor, qhxMemData& request) {
    request.processed = 0;
    int answer = SendMemRequest(descriptor, request);
    if (request.processed != 0)
        return true;
    // The driver did not take the poll: say why when the call told.
    int why = answer < 0 ? errno : 0;
    errorCode = why == EBUSY ? memDriverBusy : why == ENOMEM ? memAllocation : memNotProcessed;
    // Copied into the request as well, because DoTest decides by the result whether to go on to
    // the next pass.
    request.result = errorCode;
    return false;
}

void MemoryTest::SendStop(int descriptor, qhxMemData& request) {
    request.cancel = 1;
    SendMemRequest(descriptor, request);
}

// A mismatch replaces whatever was recorded, even a corrected error, as it carries the failing
// address. Another nonzero result counts only when no error is known yet, so the reasons set by
// Poll survive.
void MemoryTest::TakeDriverResult(const qhxMemData& request) {
    if (request.result == QHX_MEM_MISMATCH) {
        errorCode = memCompareMismatch;
        failedAddress = request.failedAddress;
        expectedData = request.expectedData;
        actualData = request.actualData;
    } else if (request.result != QHX_MEM_PASSED && errorCode == memNoError) {
        driverResult = request.result;
        errorCode = memDriverRefused;
    }
}

// lastProgress starts at ~0u, which no percentage equals, so the first report is sent even when it
// is 0.
void MemoryTest::ReportProgress(unsigned percent) {
    if (percent > 100)
        percent = 100;
    if (percent == lastProgress)
        return;
    lastProgress = percent;
    SetProgress(percent, 100);
}

void MemoryTest::DoTest() {
    errorCode = memNoError;
    driverResult = 0;
    lastProgress = ~0u;
    std::unique_ptr<qhxMemData> request = NewRequest();
    if (!request) {
        errorCode = memAllocation;
        // Must not return here: the code below uses the request without another check. An override
        // of CheckForErrors has to throw for memAllocation too.
        CheckForErrors();
    }

    uint32_t end = stepEnd;
    uint32_t runSkip = skip;
    // High ranges limit the step to 2 MB with PAE and 4 MB without. With start at 1 GB, no PAE,
    // steps 8 MB to 16 MB and skip 8 MB, all three become 4 MB and one pass remains. The skip is
    // compared before stepStart changes, or the tie between them would be lost.
    if (startAddress > highMemoryStartK) {
        uint32_t cap = GetMemoryDevice()->component && GetMemoryDevice()->component->IsPaeEnabled() ? paeStepCap
                                                                                                    : stepCap;
        if (stepStart > cap) {
            if (runSkip == stepStart)
                runSkip = cap;
            stepStart = cap;
        }
        if (stepStart < end && end > cap)
            end = cap;
    }
    // Counts the doublings that fit. From 1 MB to 4 MB the quotient runs 4, 2, 1 and gives three
    // passes: 1, 2 and 4 MB. An end of 6 MB also gives three.
    unsigned passes = 1;
    if (stepStart != 0 && stepStart < end)
        for (uint32_t quotient = end / stepStart; quotient > 1; quotient >>= 1)
            ++passes;

    bool tooLittle = TooLittleMemory();
    bool stopped = false;
    unsigned base = 0;
    for (uint32_t step = stepStart; step <= end; step <<= 1) {
        qhxMemData& r = *request;
        // Zeroed for each pass; otherwise the 100 percent of the pass before would end this one
        // without a poll.
        r = qhxMemData{};
        r.testCode = testCode;
        r.startAddressK = startAddress;
        r.endAddressK = endAddress;
        r.blockStep = step;
        // A skip equal to the first step grows with the step; any other skip stays fixed through
        // all passes.
        r.skip = runSkip == stepStart ? step : runSkip;
        r.runFlag = 1;
        SetUniqueMemDataParms(&r);

        if (!tooLittle) {
            MemDriverNode node;
            if (node.Failed()) {
                // The result ends the passes and errorCode selects the error to throw, so both are
                // needed.
                r.result = errorCode = memDriverNotLoaded;
            } else {
                EccThresholdHold threshold;
                bool moduleMatched = false;
                while (r.percentComplete < 100) {
                    if (IsCanceled()) {
                        SendStop(node.Descriptor(), r);
                        stopped = true;
                        break;
                    }
                    if (!Poll(node.Descriptor(), r))
                        break;
                    // Spreads the passes over one scale: halfway through the second of four passes
                    // gives (100 + 50) / 4 = 37.
                    ReportProgress((base + r.percentComplete) / passes);
                    if (r.result != 0)
                        break;
                    if (r.eccCheck != 0) {
                        CORRECTED_MEMORY_INFO found{};
                        // After a module's match the rest of the pass asks no more; the flag
                        // starts afresh with the next pass.
                        if (!moduleMatched && LookForCorrections(found)) {
                            SendStop(node.Descriptor(), r);
                            SetCorrectedError(found);
                            // The total-memory device stops at once; a
                            // module's device polls on until the driver ends.
                            if (GetMemoryDevice()->IsTotalMemory()) {
                                r.eccCheck = 0;
                                stopped = true;
                                break;
                            }
                            moduleMatched = true;
                        }
                        // Cleared so that the same request does not trigger another look after the
                        // next poll.
                        r.eccCheck = 0;
                    }
                }
                TakeDriverResult(r);
            }
        }
        base += 100;
        // The top bit is tested because doubling such a step would give 0, which is never above
        // end, and the loop would not finish.
        if (stopped || r.result != 0 || (step & 0x80000000u) != 0 || passes == 1)
            break;
    }
    request.reset();
    // Comes before the last report, so a failed run throws without jumping to 100 percent.
    CheckForErrors();
    if (!IsCanceled())
        ReportProgress(100);
}

// Slot and module are added to a mismatch only when the device has exactly one board and one
// module; with more, the address alone does not say which one failed. Errors without a branch here
// carry empty details.
void MemoryTest::CheckForErrors() {
    if (errorCode == memNoError)
        return;
    std::string details;
    if (errorCode == memCompareMismatch) {
        details = MismatchText(failedAddress, expectedData, actualData);
        // The module the device stands for, when it is one.
        if (GetMemoryDevice() && GetMemoryDevice()->boardCount == 1 && GetMemoryDevice()->moduleCount == 1)
            details += ", " + SlotModuleText(GetMemoryDevice()->boards[0], GetMemoryDevice()->modules[0]);
    } else if (errorCode == memCorrectedError) {
        details = SlotModuleText(errorSlot, errorModule);
    } else if (errorCode == memDriverRefused) {
        details = strprintf("%s: %u", Translate("Driver result").c_str(), driverResult);
    }
    throw JvrError(errorCode == memDriverRefused ? unknownCaption : CaptionOf(errorCode), details);
}

// Uses fixed sample values and touches no test state. In kind 1 the expected and actual words
// differ in a single bit, 0x55 against 0x57 in the last byte. Kinds outside 1 to 5 mark the end of
// the samples.
void CreateTestError(uint16_t kind) {
    switch (kind) {
    case 1: throw JvrError(CaptionOf(memCompareMismatch), MismatchText(0x0734C4B8u, 0x55555555u, 0x55555557u));
    case 2: throw JvrError(CaptionOf(memCorrectedError), SlotModuleText(1, 2));
    case 3: throw JvrError(CaptionOf(memDriverNotLoaded), "");
    case 4: throw JvrError(CaptionOf(memAllocation), "");
    case 5: throw JvrError(CaptionOf(memInvalidParameters), "");
    default: throw JvrError("End of memory errors", "");
    }
}
