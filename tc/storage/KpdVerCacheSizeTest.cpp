// The cache-size test's run.
#include "tc/storage/KpdVerCacheSizeTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

// Reads the cache DIMM records from the firmware and holds them against the expected size and
// number. DoRun takes both expectations from the command, falling back to two DIMMs of 128 MB, and
// fetches the records into dimmData, which each run overwrites. Sizes are checked while the
// occupied slots are counted, and the count is compared at the end.
static ClassRegistrar<KpdVerCacheSizeTest> KpdVerCacheSizeTestClassRegistrar;

namespace {

const unsigned short cacheSizeId = 74;
const unsigned short sizesDelivered = 0xFA;
const int defaultTimeout = 120;
const int defaultQuantity = 2;
const int defaultSizeMb = 128;
// Two records of eight bytes each are walked, so dimmData must hold at least 16 bytes.
const int slots = 2;
const int recordSize = 8;

}  // namespace

KpdVerCacheSizeTest::KpdVerCacheSizeTest() = default;

KpdVerCacheSizeTest::KpdVerCacheSizeTest(Device* device) : KpdBaseTest(kpdxml::KpdVerCacheSizeTest, device) {
    SetCaption(Translate("Verify cache size"));
    SetDescription(Translate("Verifies presence of DIMMs and their respective sizes"));
    SetFirmwareFlags(false);
}

// The DIMM data belongs to one run and is not copied.
KpdVerCacheSizeTest::KpdVerCacheSizeTest(const KpdVerCacheSizeTest& other) : KpdBaseTest(other) {}

KpdVerCacheSizeTest::~KpdVerCacheSizeTest() = default;

void KpdVerCacheSizeTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    Test::ReadAndWrite(stream, dir, 0);
}

Persistent* KpdVerCacheSizeTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdVerCacheSizeTest::OwnParameters() const {
    return {TimeoutParameter("120"),
            ParameterElement(kpdxml::dimmQuantity, "DIMM quantity", Translate("Specify the number of DIMMS expected"),
                             "int", "2"),
            ParameterElement(smbdef::size, "DIMM Size", Translate("Specify size of the DIMM"), "int", "128")};
}

bool KpdVerCacheSizeTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    int quantity = CountParameter(command, kpdxml::dimmQuantity, defaultQuantity);
    int sizeMb = CountParameter(command, smbdef::size, defaultSizeMb);
    ExchangeRules rules;
    rules.cancel = false;
    return RunOnLink([&](KpdFwOsi& link) {
        // The exchange's result is not used here; the return code in the receive buffer decides
        // whether the data is taken.
        DoTestExchange(link, cacheSizeId, rules, timeout);
        unsigned short code = GetReturnCode(receiveBuffer);
        // Any other code is the firmware's error: passing it would report a
        // failure as success.
        if (code != sizesDelivered)
            ProcessKpdErrorCode(code);
        GetReturnData(receiveBuffer, dimmData, sizeof dimmData);
        std::string hex;
        // Two digits per byte, with a leading zero where needed, keep the bytes aligned in the
        // dump: 8 becomes "08".
        for (unsigned char byte : dimmData)
            hex += strprintf("%02X", byte);
        dbgprintf("%s\n", hex.c_str());
        int present = 0;
        for (int slot = 0; slot < slots; ++slot) {
            const unsigned char* record = dimmData + slot * recordSize;
            // A zero first byte marks an empty slot, which is neither counted nor checked for
            // size.
            if (record[0] == 0)
                continue;
            ++present;
            // The size is stored high byte first in bytes 4 to 7: 00 00 00 80 gives 128, and 00 00
            // 01 00 gives 256. The cast keeps a high first byte from being shifted into the sign
            // bit of an int.
            unsigned long size = (static_cast<unsigned long>(record[4]) << 24) | (record[5] << 16) | (record[6] << 8) |
                                 record[7];
            dbgprintf("Dimm %d, Size %d MB\n", slot, static_cast<int>(size));
            // Every occupied slot must have the same expected size. The first mismatch throws, so
            // a wrong size is reported ahead of a wrong quantity.
            if (size != static_cast<unsigned long>(sizeMb))
                throw JvrError("DIMM size did not match", "");
        }
        if (present != quantity)
            throw JvrError("DIMM quantity did not match", "");
        return true;
    });
}
