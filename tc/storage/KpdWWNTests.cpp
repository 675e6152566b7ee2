// The world-wide-name tests' runs, their files and the WWN packet.
#include "tc/storage/KpdWWNTests.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "platform/jvrcommon/base/StringParseUtility.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"
#include "xml/xmldef.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

// Reads or writes the controller's world-wide name, with a file in the program's directory as the
// other side. Both runs settle the file first and only then call RunOnLink, so a bad name, file or
// content ends the run before the controller is addressed. The read run fetches the name and
// searches the list for its first four bytes; the write run turns sixteen digits into eight bytes
// and sends them in a packet that ends in a CRC. The file name passes through BareFileName in
// both.
static ClassRegistrar<KpdReadWWNTest> KpdReadWWNTestClassRegistrar;
static ClassRegistrar<KpdWriteWWNTest> KpdWriteWWNTestClassRegistrar;

namespace {

const unsigned short readWwnId = 8;
const unsigned short writeWwnId = 12;
const unsigned short wwnDelivered = 0xF3;
const int defaultTimeout = 120;
const char* const defaultListFile = "./wwidlist.xml";
const char* const defaultTextFile = "wwid.txt";
const char* const listRoot = "WWIDList";
const char* const listElement = "WWID";
const char* const blockAttribute = "WWIDBlock";
const size_t blockDigits = 8;
const size_t wwnDigits = 16;

// Shared by the read and the write run, so a change of the pause or the size affects both
// exchanges.
ExchangeRules WwnRules() {
    ExchangeRules rules;
    rules.resendPauseMs = 2;
    rules.testDoneSize = 42;
    return rules;
}

XmlObject FileParameter(const char* defaultValue) {
    return KpdBaseTest::ParameterElement(kpdxml::fileName, "File name",
                                         Translate("Specify the file name where world wide names will be specified"),
                                         "dword", defaultValue);
}

// The name as a file to open; "File not found" with the requested name for
// anything but a bare name.
std::string FileToOpen(const std::string& requested) {
    // The exception carries the name as requested, not the shortened one, so the user sees what
    // was typed.
    std::string bare;
    if (!BareFileName(requested, bare))
        throw JvrError("File not found", requested);
    return bare;
}

}  // namespace

bool BareFileName(const std::string& requested, std::string& bare) {
    // Just one leading "./" is dropped: "./wwidlist.xml" becomes "wwidlist.xml", but "././a"
    // leaves "./a" and is refused for its slash. Comparing from position 0 is valid even for an
    // empty string. The result is stored in `bare` even when the answer is false, so callers have
    // to test the return value first.
    bare = requested.compare(0, 2, "./") == 0 ? requested.substr(2) : requested;
    // Two dots are refused anywhere in the name, so "a..b" fails too, and "./" alone fails because
    // nothing is left of it.
    return !bare.empty() && bare.find('/') == std::string::npos && bare.find("..") == std::string::npos;
}

// ---- read ----

KpdReadWWNTest::KpdReadWWNTest() = default;

KpdReadWWNTest::KpdReadWWNTest(Device* device) : KpdBaseTest(kpdxml::KpdReadWWNTest, device) {
    SetCaption(Translate("Get world wide name"));
    SetDescription(Translate("This test reads of world wide name stored on the back plane"));
    SetFirmwareFlags(false);
}

KpdReadWWNTest::KpdReadWWNTest(const KpdReadWWNTest& other) : KpdBaseTest(other) {}

KpdReadWWNTest::~KpdReadWWNTest() = default;

void KpdReadWWNTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdReadWWNTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdReadWWNTest::OwnParameters() const {
    return {TimeoutParameter("120"), FileParameter(defaultListFile)};
}

bool KpdReadWWNTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    std::string fileName = command.GetAttributeValue(kpdxml::fileName, defaultListFile);
    XmlObject list;
    // The default "./wwidlist.xml" is loaded as "wwidlist.xml". A refused name and a file that
    // does not load give the same error text.
    if (!list.LoadFromFile(FileToOpen(fileName)))
        throw JvrError("File not found", fileName);
    if (list.GetTag() != listRoot)
        throw JvrError("Tag missing", listRoot);
    ExchangeRules rules = WwnRules();
    return RunOnLink([&](KpdFwOsi& link) {
        if (!DoTestExchange(link, readWwnId, rules, timeout))
            return false;
        unsigned short code = GetReturnCode(receiveBuffer);
        if (code != wwnDelivered)
            ProcessKpdErrorCode(code);
        dbgprintf("Valid serial number returned\n");
        unsigned char data[16];
        GetReturnData(receiveBuffer, data, sizeof data);
        // The first eight of the sixteen bytes form the name, printed as lower-case digits.
        // Letters in the list's blocks have to be lower case to match.
        std::string wwn = strprintf("%02x%02x%02x%02x%02x%02x%02x%02x", data[0], data[1], data[2], data[3], data[4],
                                    data[5], data[6], data[7]);
        for (const XmlObject* child = list.BeginObjects(); child != list.EndObjects(); ++child) {
            if (child->CompareTag(listElement) != 0)
                continue;
            std::string block = child->GetAttributeValue(blockAttribute, "");
            // Eight digits stand for four bytes: a name starting 50 01 02 03 matches a block
            // starting "50010203", whatever follows in either. A shorter block or a missing
            // attribute cannot match.
            if (block.substr(0, blockDigits) == wwn.substr(0, blockDigits))
                return true;
        }
        throw JvrError(Translate("Mismatch in serial number"), "[" + wwn + "] was not found in the specified file");
    });
}

// ---- write ----

KpdWriteWWNTest::KpdWriteWWNTest() = default;

KpdWriteWWNTest::KpdWriteWWNTest(Device* device) : KpdBaseTest(kpdxml::KpdWriteWWNTest, device) {
    SetCaption(Translate("Set world wide name"));
    SetDescription(Translate("Set world wide name"));
    SetFirmwareFlags(false);
}

KpdWriteWWNTest::KpdWriteWWNTest(const KpdWriteWWNTest& other) : KpdBaseTest(other) {}

KpdWriteWWNTest::~KpdWriteWWNTest() = default;

void KpdWriteWWNTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdWriteWWNTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdWriteWWNTest::OwnParameters() const {
    return {TimeoutParameter("120"), FileParameter(defaultTextFile)};
}

void KpdWriteWWNTest::CreateWriteWWNPacket(wwn_packet& packet, const unsigned char* data, unsigned short length) {
    do_test_packet head{};
    // A plain test packet is built only to take over its header and data header; its own CRC is
    // not used, as this packet is longer.
    CreateDoTestPacket(head, writeWwnId);
    packet.header = head.header;
    // The length counts the data header and the eight name bytes, but neither the packet header
    // nor the CRC.
    packet.header.length = sizeof(data_header) + sizeof packet.wwn;
    packet.data = head.data;
    std::memset(packet.wwn, 0, sizeof packet.wwn);
    // A longer input is not cut to fit; the name then stays all zeros.
    if (length <= sizeof packet.wwn)
        std::memcpy(packet.wwn, data, length);
    // The CRC covers the first 25 of the 27 bytes, everything but itself. It has to be computed
    // last, after the length and the name are in place.
    packet.crc = GetCRC(reinterpret_cast<const unsigned char*>(&packet), sizeof packet - 2);
}

bool KpdWriteWWNTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    // The default here is empty, so a command without the attribute ends in "File not found" and
    // does not fall back to the default text file.
    std::string fileName = command.GetAttributeValue(kpdxml::fileName, "");
    std::ifstream file(FileToOpen(fileName));
    if (!file)
        throw JvrError("File not found", fileName);
    std::string word;
    // Leading white space is skipped and reading stops at the next one. An empty file leaves an
    // empty word, which the length check refuses.
    file >> word;
    file.close();
    std::printf("%s\n", word.c_str());
    std::fflush(stdout);
    // Two hexadecimal digits per byte; anything else fails before the
    // controller is addressed.
    bool valid = word.size() >= wwnDigits;
    for (size_t i = 0; valid && i < wwnDigits; ++i)
        valid = std::isxdigit(static_cast<unsigned char>(word[i])) != 0;
    if (!valid)
        throw JvrError("Invalid world wide name", word);
    unsigned char wwn[8];
    for (size_t i = 0; i < sizeof wwn; ++i)
        wwn[i] = static_cast<unsigned char>(StringParseUtility::ParseLong(word.substr(2 * i, 2), 16) & 0xFF);
    wwn_packet wwnPacket{};
    CreateWriteWWNPacket(wwnPacket, wwn, sizeof wwn);
    ExchangeRules rules = WwnRules();
    return RunOnLink([&](KpdFwOsi& link) {
        DrainLine(link);
        // DoTestExchange is given only a test id and has no place for the name bytes, so the
        // finished packet goes out through SendAndWait.
        if (!SendAndWait(link, &wwnPacket, sizeof wwnPacket, rules, timeout))
            return false;
        // Success is judged by the error count here, not by a particular return code as in the
        // read run.
        if (GetNoOffErrors(receiveBuffer) != 0)
            ProcessKpdErrorCode(GetReturnCode(receiveBuffer));
        return true;
    });
}
