// The drive-map test's run and its own table of return codes.
#include "tc/storage/KpdVerDriveMapTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"
#include "xml/xmldef.h"

// Compares the controller's drive map with the one given in the run command. OwnParameters offers
// one attribute per channel, and DoRun reads the same attributes back, joins them in channel order
// and compares the text with the returned bytes printed as hexadecimal. The expected map is
// checked before RunOnLink is called, so a short one ends the run without an exchange. A return
// code other than the delivered one ends in an exception.
static ClassRegistrar<KpdVerDriveMapTest> KpdVerDriveMapTestClassRegistrar;

namespace {

const unsigned short driveMapId = 40;
const unsigned short mapDelivered = 0xF7;
const int defaultTimeout = 120;
const int channels = 4;
const size_t shortestMap = 16;

struct MapCodeRow {
    unsigned short code;
    const char* caption;
};
const MapCodeRow mapCodeRows[] = {
    {0x8D, "No SCSI chip was found during PCI device discovery."},
    {0x90, "Failed to configure the SCSI channel."},
    {0x91,
     "An error was encountered when a HIM_PROBE (CHIM term) was generated to scan the bus to find the "
     "different SCSI devices connected."},
    {0xFE, "Drive failure map"},
};

// OwnParameters and DoRun both build the attribute name here, with suffixes 0 to 3. If the two
// differed, DoRun would read empty strings and reject the command.
std::string ChannelName(int channel) { return Translate(kpdxml::ch) + std::to_string(channel); }

// The four-digit group of channel n.
std::string Group(const std::string& map, int n) {
    // Group 2 starts at character 8. The bounds check is needed because substr throws when the
    // start lies beyond the end of the text.
    size_t at = static_cast<size_t>(n) * 4;
    return at < map.size() ? map.substr(at, 4) : std::string();
}

}  // namespace

KpdVerDriveMapTest::KpdVerDriveMapTest() = default;

KpdVerDriveMapTest::KpdVerDriveMapTest(Device* device) : KpdBaseTest(kpdxml::KpdVerDriveMapTest, device) {
    SetCaption(Translate("Verify drive map"));
    SetDescription(Translate("Verify drive mapping of the controller with the user specified drive mapping"));
    SetFirmwareFlags(false);
}

KpdVerDriveMapTest::KpdVerDriveMapTest(const KpdVerDriveMapTest& other) : KpdBaseTest(other) {}

KpdVerDriveMapTest::~KpdVerDriveMapTest() = default;

void KpdVerDriveMapTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdVerDriveMapTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdVerDriveMapTest::OwnParameters() const {
    std::vector<XmlObject> parameters{TimeoutParameter("120")};
    for (int n = 0; n < channels; ++n)
        parameters.push_back(ParameterElement(ChannelName(n), Translate("Chanel") + " " + std::to_string(n),
                                              Translate("Specify drive mapping for this chanel"), "dword", "0000"));
    return parameters;
}

bool KpdVerDriveMapTest::DoRun(const XmlObject& command) {
    std::string expected;
    for (int n = 0; n < channels; ++n)
        expected += command.GetAttributeValue(ChannelName(n), "");
    dbgprintf("%s\n", expected.c_str());
    // Four channels of four digits make 16. A missing attribute adds nothing, so three filled
    // channels give 12 and are refused here, while a map that is too long passes and fails in the
    // comparison below.
    if (expected.size() < shortestMap)
        throw JvrError("Ivalid argument", "");
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    ExchangeRules rules;
    rules.cancel = false;
    return RunOnLink([&](KpdFwOsi& link) {
        DoTestExchange(link, driveMapId, rules, timeout);
        unsigned short code = GetReturnCode(receiveBuffer);
        if (code != mapDelivered) {
            // A listed code throws its own caption, 0xFE included. The number of an unlisted one
            // goes only to the debug log, as the exception does not carry it.
            for (const MapCodeRow& row : mapCodeRows)
                if (row.code == code)
                    throw JvrError(row.caption, "");
            dbgprintf("Return code=%d, does not match any of the known cases\n", code);
            throw JvrError("Unknown return code", "");
        }
        unsigned char map[8];
        GetReturnData(receiveBuffer, map, sizeof map);
        // Two digits per byte give 16 characters: bytes 0x01 0xAB become "01AB". The comparison is
        // by character, so letters in the expected map have to be upper case.
        std::string actual = strprintf("%02X%02X%02X%02X%02X%02X%02X%02X", map[0], map[1], map[2], map[3], map[4],
                                       map[5], map[6], map[7]);
        dbgprintf("Actual  =%s\n", actual.c_str());
        dbgprintf("Expected=%s\n", expected.c_str());
        if (actual != expected)
            throw JvrError("Chanel value mismatch", "Expected=" + Group(expected, 0) + "." + Group(expected, 1) + "." +
                                                        Group(expected, 2) + "." + Group(expected, 3) +
                                                        ", Actual=" + Group(actual, 0) + "." + Group(actual, 1) + "." +
                                                        Group(actual, 2) + "." + Group(actual, 3));
        return true;
    });
}
