// The POST error-code test: the six error bytes that the BIOS leaves in the
// CMOS area between the signature bytes 0x38 (0) and 0x3F (0xAA), their
// message table, the scan with its optional clearing, and the test's
// stream.
#include "tc/process/ProcessTests.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/process/ParameterElement.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/StreamTable.h"
#include "xml/Translator.h"
#include "xml/TextHelpers.h"
#include "tc/process/processxml.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/xmldef.h"

#include <stdexcept>

// Reads the error codes that the BIOS stored in CMOS at power up and fails the run with the
// message of the first one found. DoSetup forgets the previous run's error, DoRun calls Scan, and
// Scan turns the byte into a translated text through MessageKey. An empty text means that nothing
// was reported and the test passes. The text is kept in reportedError between the tries of one
// run, because Scan may already have erased the byte it came from. The bytes read are kept in
// postBytes, which is also streamed.
static ClassRegistrar<PostByteTest> PostByteTestClassRegistrar;

namespace {

const unsigned short signatureLowIndex = 0x38;
const unsigned short firstErrorIndex = 0x39;
const unsigned short signatureHighIndex = 0x3F;
const unsigned char signatureLow = 0x00;
const unsigned char signatureHigh = 0xAA;
// A code the scan clears and never reports.
const unsigned char notReported = 16;

// A translation key like those in the table. A byte of 0 gives it too, which happens when a CMOS
// read fails before an error byte was found.
const char* const undefinedPostError = "Undefined Post Error";

// Pairs an error byte with the key handed to Translate. The table is searched from the top, so its
// order is free, but a code listed twice would give its first entry.
struct PostMessage {
    unsigned char code;
    const char* key;
};

// The codes with a message of their own; every other code gives
// "Undefined Post Error".
const PostMessage postMessages[] = {
    {1, "Parity Check 1"},
    {2, "Parity Check 2"},
    {3, "IBM Basic Error"},
    {4, "101 ROM Error"},
    {5, "101 IO ROM Error"},
    {6, "102 System Board Failure"},
    {7, "162 System Option Not Set"},
    {8, "162 System Option Error"},
    {9, "163 Time And Date Not Set"},
    {10, "164 Memory Size Error"},
    {11, "201 Memory Error"},
    {12, "203 Memory Address Error"},
    {13, "301 Keyboard Error Of Test Fixture"},
    {14, "301 Keyboard Error"},
    {15, "303 Keyboard Controller Error"},
    {16, "304 Keyboard Or System Unit Error"},
    {17, "402 Monochrome Adapter Failure"},
    {18, "501 Display Adapter Failure"},
    {19, "602 Diskette Controller Error"},
    {20, "605 Diskette Drive Type Error"},
    {21, "1780 Disk 0 Failure"},
    {22, "1781 Disk 1 Failure"},
    {23, "1782 Disk Controller Failure"},
    {24, "1790 Disk 0 Error"},
    {25, "1791 Disk 1 Error"},
    {26, "System Failure"},
    {27, "Network Server Mode Active/No Keyboard"},
    {28, "Fixed Disk Parameter Table/BIOS Error"},
    {29, "Security Lock Active/No Keyboard"},
    {30, "Boot Record Not Found"},
    {31, "102 System Or Memory Board Failure"},
    {32, "110 System Failure"},
    {33, "111 System Failure"},
    {34, "112 CMS Error Message"},
    {35, "113 DMA Error Message"},
    {36, "114 TIM Error Message"},
    {37, "115 PRT Error Message"},
    {38, "167 RTC Lost Power"},
    {39, "205 Cache Memory Error"},
    {40, "207 Invalid Memory Configuration"},
    {41, "208 Invalid Memory Module In Bank"},
    {42, "209 NCA RAM Error"},
    {43, "211 Memory Error During Standby"},
    {44, "302 System Security Lock Is Locked"},
    {45, "401 Parallel Port 1 (Address Conflict)"},
    {46, "402 Parallel Port 2 (Address Conflict)"},
    {47, "403 Parallel Port 3 (Address Conflict)"},
    {48, "404 Parallel Port Address Conflict"},
    {49, "602 Diskette Boot Record Error"},
    {50, "607 No Response From External Floppy Controller"},
    {51, "610 External Storage Device Failure"},
    {52, "611 Primary Floppy Address Assignment Conflict"},
    {53, "612 Secondary Floppy Address Assignment Conflict"},
    {54, "702 Coprocessor Detection Error"},
    {55, "702 Coprocessor Detected/Not In CMOS"},
    {56, "703 Coprocessor Not Detected/In CMOS"},
    {57, "1125 Internal Serial Port Failure"},
    {58, "Comm Port Configuration Error"},
    {59, "Comm Port 1 Address Conflict"},
    {60, "Comm Port 2 Address Conflict"},
    {61, "1771 Primary Disk Port Address Conflict"},
    {62, "1772 Secondary Disk Port Address Conflict"},
    {66, "170 Expansion Device Not Responding"},
    {67, "172 EISA Config NV Memory Invalid"},
    {68, "173 EISA Slot ID Mismatch"},
    {69, "174 EISA Config/Slot Mismatch-Device Not Found"},
    {70, "175 EISA Config/Slot Mismatch-Device Found"},
    {71, "176 Slot ID Not Readable-Yields Valid ID"},
    {72, "177 Configuration Not Complete"},
    {73, "178 Processor Configuration Invalid"},
    {74, "1730 Fixed Disk 0-No DMA Support"},
    {75, "1731 Fixed Disk 1-No DMA Support"},
    {76, "1740 Fixed Disk 0-Failed Set Block Mode Command"},
    {77, "1741 Fixed Disk 1-Failed Set Block Mode Command"},
    {78, "1750 Fixed Disk 0-Failed Identify Command"},
    {79, "1751 Fixed Disk 1-Failed Identify Command"},
    {80, "1760 Fixed Disk 0-No Block Mode Support"},
    {81, "1761 Fixed Disk 1-No Block Mode Support"},
    {82, "1773 Primary Fixed Disk Port Assignment Conflict"},
    {83, "1783 Kindral Drive Array Controller Error"},
    {84, "1784 Drive Array Drive Failure-Physical Drive"},
    {85, "1785 Drive Array Not Configured"},
    {86, "1786 Drive Array Recovery Needed"},
    {87, "1787 Drive Array Operating In Recovery Mode"},
    {88, "1788 Incorrect Drive Replaced"},
    {89, "1789 Loose Cable Detected-Physical Drive"},
    {147, "Hood Lock Coil Is Not Connected"},
    {176, "DDF Failure"},
    {177, "206 Secondary Cache Controller Error"},
    {240, "YRNA detected Cache Problem"},
};

// "1" or "true" in any letter case.
bool IsTrue(const std::string& text) { return text == "1" || compare_nocase(text, "true") == 0; }

}  // namespace

// Linear search over the table, with a result that is never null. Code 11 gives "201 Memory
// Error"; 63, which falls in the gap between 62 and 66, gives "Undefined Post Error". The result
// is still a key, so callers translate it.
const char* PostByteTest::MessageKey(unsigned char code) {
    for (const PostMessage& message : postMessages)
        if (message.code == code)
            return message.key;
    return undefinedPostError;
}

PostByteTest::PostByteTest(Device* device) : Test(processxml::postByteTest, device) {
    SetCaption(Translate("Post Byte Test"));
    SetDescription(Translate("Reports errors found by BIOS during POST"));
    SetQuickMask(true);
    SetCompleteMask(true);
}

void PostByteTest::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    // One function serves both directions, so the framework's fields must stay ahead of the bytes
    // for a stream to be read back as it was written.
    Test::ReadAndWrite(stream, dir, version);
    StreamTable(stream, dir, postBytes, "the POST error bytes");
}

std::string PostByteTest::GetXmlString() const {
    XmlObject element(Test::GetXmlString());
    // The default "0" agrees with the fallback that Scan uses when the run lacks the attribute:
    // without a request, a reported error stays in CMOS.
    element.AddObject(ParameterElement({{xmldef::name, processxml::clearPostError},
                                        {xmldef::caption, Translate("Clear Post Error")},
                                        {xmldef::description, Translate("Clear Post Error")},
                                        {xmldef::type, xmldef::bool_x},
                                        {xmldef::defaultValue, "0"}}));
    return element.GetXmlString();
}

// Returns the translated message of the first byte that is neither 0 nor 16, or an empty text.
// Standard exceptions are turned into a message here as well, so DoRun has just one kind of result
// to handle.
std::string PostByteTest::Scan(const XmlObject& runTest) {
    // Declared outside the try block so that the handler can still name the code read last.
    unsigned char lastRead = 0;
    try {
        unsigned char low = qhxReadFlatCMOSByte(signatureLowIndex);
        unsigned char high = qhxReadFlatCMOSByte(signatureHighIndex);
        SetProgress(33, 100);
        // Without both signature bytes the area is not taken to hold error codes. The loop is then
        // skipped, postBytes keeps its earlier contents and the result is empty, so the test
        // passes.
        if (low == signatureLow && high == signatureHigh) {
            for (unsigned i = 0; i < postByteCount; ++i) {
                // With i from 0 to 5 this runs from 0x39 to 0x3E and stops just short of the high
                // signature byte at 0x3F.
                auto index = static_cast<unsigned short>(firstErrorIndex + i);
                // Stored before any check, so a 0 also replaces what an earlier run left in this
                // entry.
                lastRead = postBytes[i] = qhxReadFlatCMOSByte(index);
                if (lastRead == 0)
                    continue;
                // Clearing comes before the return below, so a reported error is already gone from
                // CMOS when the caller gets its text. The value remains in lastRead and postBytes.
                if (IsTrue(runTest.GetAttributeValue(processxml::clearPostError, "0")))
                    qhxWriteFlatCMOSByte(index, 0);
                if (lastRead == notReported) {
                    // This code is erased whether or not the run asked for clearing, and its entry
                    // is set to 0 so that it does not look like an error. The scan then goes on to
                    // the next byte.
                    qhxWriteFlatCMOSByte(index, 0);
                    postBytes[i] = 0;
                    continue;
                }
                return Translate(MessageKey(lastRead));  // the bytes after it are left alone
            }
        }
        SetProgress(100, 100);
        return "";
    } catch (const std::exception& error) {
        dbgprintf("%s\n", error.what());
        return Translate(MessageKey(lastRead));
    }
}

// Runs of the same test object share reportedError, so without this reset an error from one run
// would be reported again by the next.
void PostByteTest::DoSetup(const XmlObject&) { reportedError.clear(); }

bool PostByteTest::DoRun(const XmlObject& runTest) {
    // Suppose the first try finds 11 with clearing requested: the byte becomes 0, and a second
    // scan would find nothing and pass. The kept text makes the second try fail with the same
    // error.
    if (reportedError.empty())
        reportedError = Scan(runTest);
    if (!reportedError.empty())
        throw JvrError("BIOS reported error during last power up", reportedError);
    return true;
}
