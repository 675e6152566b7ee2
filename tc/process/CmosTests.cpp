// The CMOS write test and the CMOS byte-verification test.
#include "tc/process/ProcessTests.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/process/ParameterElement.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/process/ProcessComponent.h"
#include "tc/process/StringTo.h"
#include "xml/Translator.h"
#include "tc/process/processxml.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <stdexcept>

// Two diagnostic tests work on single CMOS bytes: one stores a value at an index, the other reads
// an index and compares. For both, GetXmlString extends the base Test XML with an address and a
// value parameter, and DoRun looks up the same attribute names in the run request. Each default
// constant serves both as the advertised default and as the fallback in DoRun, so the two cannot
// drift apart. The write test reports success by returning true, while the verification test
// reports a mismatch by throwing. The static registrars are constructed when the binary is loaded,
// before a run can reach either class.
static ClassRegistrar<CmosWriteTest> CmosWriteTestClassRegistrar;
static ClassRegistrar<CmosByteVerificationTest> CmosByteVerificationTestClassRegistrar;

namespace {
// The byte check's default address and expected value.
const char* const defaultCmosByte = "0";
// The write test's published defaults, taken by a run that names no value
// (the quick- and complete-test pages send none).
const char* const defaultWriteAddress = "63";
// Kept as text because it goes into an XML attribute as well as through StringToLong; 170 is
// stored as the byte 0xAA.
const char* const defaultWriteValue = "170";
}  // namespace

// ---- CmosWriteTest ----

CmosWriteTest::CmosWriteTest(processDevice* device) : Test(processxml::cmosWriteTest, device) {
    SetCaption(Translate("Cmos Write Test"));
    SetDescription(Translate("Writes a value to cmos"));
    SetInteractive(true);
    // Only the complete mask is set here, whereas the read-only verification test below sets the
    // quick mask too.
    SetCompleteMask(true);
    SetRunSingleThreadedOnly(true);
    SetFieldTest(true);
}

std::string CmosWriteTest::GetXmlString() const {
    XmlObject element(Test::GetXmlString());
    // The name given here must be the one DoRun reads, otherwise a submitted address would be
    // ignored and the default 63 used.
    element.AddObject(ParameterElement({{xmldef::name, processxml::cmosWriteTestAddress},
                                        {xmldef::caption, Translate("Cmos Address")},
                                        {xmldef::description, Translate("index into Cmos memory")},
                                        {xmldef::type, xmldef::int_x},
                                        {xmldef::min, "0"},
                                        {xmldef::max, "128"},
                                        {xmldef::defaultValue, defaultWriteAddress}}));
    element.AddObject(ParameterElement({{xmldef::name, processxml::cmosWriteTestValue},
                                        {xmldef::caption, Translate("Cmos Value")},
                                        {xmldef::description, Translate("Value to write to cmos memory")},
                                        {xmldef::type, xmldef::int_x},
                                        {xmldef::min, "0"},
                                        {xmldef::max, "256"},
                                        {xmldef::defaultValue, defaultWriteValue}}));
    return element.GetXmlString();
}

bool CmosWriteTest::DoRun(const XmlObject& runTest) {
    // The fallback applies only when the attribute is absent; one that is present but empty still
    // goes to StringToLong.
    std::string addressText = runTest.GetAttributeValue(processxml::cmosWriteTestAddress, defaultWriteAddress);
    std::string valueText = runTest.GetAttributeValue(processxml::cmosWriteTestValue, defaultWriteValue);
    // Both numbers are read before anything is written.
    auto index = static_cast<unsigned short>(StringToLong(addressText));
    // Converting ahead of the write means that a value which makes StringToLong throw leaves the
    // CMOS byte as it was.
    auto value = static_cast<unsigned char>(StringToLong(valueText));
    qhxWriteFlatCMOSByte(index, value);
    // True means that the write call returned; the byte is not read back, and its former content
    // is not kept.
    return true;
}

// The cast gives null when the device is not a processDevice, so callers have to allow for that.
processDevice* CmosWriteTest::GetprocessDevice() { return dynamic_cast<processDevice*>(GetDevice()); }

// ---- CmosByteVerificationTest ----

CmosByteVerificationTest::CmosByteVerificationTest(Device* device)
    : Test(processxml::cmostByteVerificationTest, device) {
    SetCaption(Translate("CMOS Byte Verification Test"));
    SetDescription(Translate("Compares the content of a specific CMOS location with an expected value"));
    SetQuickMask(true);
    SetCompleteMask(true);
}

std::string CmosByteVerificationTest::GetXmlString() const {
    XmlObject element(Test::GetXmlString());
    element.AddObject(ParameterElement({{xmldef::name, processxml::cmosAddress},
                                        {xmldef::caption, Translate("CMOS Address")},
                                        {xmldef::description, Translate("Enter a CMOS location address")},
                                        {xmldef::type, xmldef::int_x},
                                        {xmldef::defaultValue, defaultCmosByte}}));
    // Both parameters share the default 0, so a run with no input checks that the byte at index 0
    // equals 0.
    element.AddObject(ParameterElement(
        {{xmldef::name, processxml::expectedValue},
         {xmldef::caption, Translate("Expected Value")},
         {xmldef::description, Translate("Enter the value expected to be in the already specified address")},
         {xmldef::type, xmldef::int_x},
         {xmldef::defaultValue, defaultCmosByte}}));
    return element.GetXmlString();
}

bool CmosByteVerificationTest::DoRun(const XmlObject& runTest) {
    // A run that names neither (an unattended test, a form never posted)
    // takes the parameters' defaults; an empty value is no number.
    std::string addressText = runTest.GetAttributeValue(processxml::cmosAddress, defaultCmosByte);
    std::string expectedText = runTest.GetAttributeValue(processxml::expectedValue, defaultCmosByte);
    // Both conversions stand outside the try block, so an exception from StringToLong leaves
    // without being logged here.
    auto index = static_cast<unsigned char>(StringToLong(addressText));
    auto expected = static_cast<unsigned char>(StringToLong(expectedText));
    try {
        unsigned char found = qhxReadFlatCMOSByte(index);
        if (found == expected)
            return true;
        // Thrown inside the try so that the handler below logs it like a failed read. to_string
        // promotes the bytes to int and prints decimal numbers, expected value first: expecting 0
        // and finding 64 gives "0 != 64".
        throw JvrError("CMOS byte mismatch, " + std::to_string(expected) + " != " + std::to_string(found), "");
    } catch (const JvrError& error) {
        dbgprintf("%s\n", error.GetCaption().c_str());
        // A bare throw passes on the original exception object with its type intact; the handlers
        // only add the debug line.
        throw;
    } catch (const std::exception& error) {
        dbgprintf("%s\n", error.what());
        throw;
    }
}
