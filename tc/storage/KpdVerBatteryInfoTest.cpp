// The battery-information test's run.
#include "tc/storage/KpdVerBatteryInfoTest.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

// Asks the firmware for the battery state in a single exchange and judges the reply by its error
// count first and its return code second. The constructor sets the texts, OwnParameters offers the
// timeout that DoRun reads back from the command, and no state of its own is stored.
static ClassRegistrar<KpdVerBatteryInfoTest> KpdVerBatteryInfoTestClassRegistrar;

namespace {

const unsigned short batteryId = 21;
const int defaultTimeout = 120;
// The highest return code of a charged battery.
const unsigned short chargedCodeLimit = 100;

}  // namespace

KpdVerBatteryInfoTest::KpdVerBatteryInfoTest() = default;

KpdVerBatteryInfoTest::KpdVerBatteryInfoTest(Device* device) : KpdBaseTest(device) {
    SetCaption(Translate("Verify battery charge"));
    SetDescription(Translate("Verifies the batteries are installed and they have the specified charge "));
    SetFirmwareFlags(false);
}

KpdVerBatteryInfoTest::KpdVerBatteryInfoTest(const KpdVerBatteryInfoTest& other) = default;

KpdVerBatteryInfoTest::~KpdVerBatteryInfoTest() = default;

void KpdVerBatteryInfoTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    Test::ReadAndWrite(stream, dir, 0);
}

Persistent* KpdVerBatteryInfoTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdVerBatteryInfoTest::OwnParameters() const { return {TimeoutParameter("120")}; }

bool KpdVerBatteryInfoTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    ExchangeRules rules;
    return RunOnLink([&](KpdFwOsi& link) {
        if (!DoTestExchange(link, batteryId, rules, timeout))
            return false;
        // Zero ends the run here whatever the return code says, so this check has to stay ahead of
        // the one on the code.
        if (GetNoOffErrors(receiveBuffer) == 0)
            throw JvrError("Battery has no charge", "");
        unsigned short code = GetReturnCode(receiveBuffer);
        // The limit is inclusive: with a nonzero count, code 100 passes and 101 goes to the
        // firmware error handling.
        if (code > chargedCodeLimit)
            ProcessKpdErrorCode(code);
        return true;
    });
}
