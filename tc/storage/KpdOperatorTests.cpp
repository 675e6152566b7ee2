// The power-supply and fan-speed tests' texts and runs.
#include "tc/storage/KpdOperatorTests.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"

// Supplies the ids and wording for two tests whose outcome rests on what the operator saw, heard
// or felt. Both classes work alike: the constructor sets the caption and description,
// OwnParameters offers a timeout, and DoRun hands the command, a firmware test id and three texts
// to the inherited OperatorJudgedRun. Neither class adds stored state of its own, so streaming
// covers just the Test fields.
static ClassRegistrar<KpdPowerSupplyTest> KpdPowerSupplyTestClassRegistrar;
static ClassRegistrar<KpdFRUFanSpeeds> KpdFRUFanSpeedsClassRegistrar;

namespace {

// These ids select what the firmware does while the operator watches, so each must stay paired
// with the texts passed beside it in DoRun.
const unsigned short powerSupplyId = 96;
const unsigned short fanSpeedId = 95;

}  // namespace

KpdPowerSupplyTest::KpdPowerSupplyTest() = default;

KpdPowerSupplyTest::KpdPowerSupplyTest(Device* device) : KpdBaseTest(kpdxml::KpdTestPowerSupplies, device) {
    SetCaption(Translate("Test Power Supplies"));
    SetDescription(
        Translate("This test verifies that the power supplies can be shut off and reactivated "
                  "successfully without disrupting power to the chassis."));
    SetFirmwareFlags(true);
}

KpdPowerSupplyTest::KpdPowerSupplyTest(const KpdPowerSupplyTest& other) = default;

KpdPowerSupplyTest::~KpdPowerSupplyTest() = default;

// The caller's version is ignored and 0 is passed on. A field added to this class would have to be
// streamed here after the Test part, in the same order for both directions.
void KpdPowerSupplyTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdPowerSupplyTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdPowerSupplyTest::OwnParameters() const { return {TimeoutParameter("120")}; }

bool KpdPowerSupplyTest::DoRun(const XmlObject& command) {
    // The command is passed on whole because this method reads no parameter itself. The three
    // texts are, in order, the instruction, the question and the failure message; only the
    // instruction is translated here.
    return OperatorJudgedRun(command, powerSupplyId,
                             Translate("Please verify that each power supply LED goes OFF and ON."),
                             "Did each power supply LED shutdown once?",
                             "Failed to verify that all power supply can be shut off by the PFI board.");
}

KpdFRUFanSpeeds::KpdFRUFanSpeeds() = default;

KpdFRUFanSpeeds::KpdFRUFanSpeeds(Device* device) : KpdBaseTest(kpdxml::KpdFRUFanSpeeds, device) {
    SetCaption(Translate("Test FRU Fan Speeds"));
    SetDescription(
        Translate("This test verifies that the fans on the power supply and fan control module FRU's "
                  "are able to function at their maximum speed."));
    SetFirmwareFlags(true);
}

KpdFRUFanSpeeds::KpdFRUFanSpeeds(const KpdFRUFanSpeeds& other) = default;

KpdFRUFanSpeeds::~KpdFRUFanSpeeds() = default;

void KpdFRUFanSpeeds::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdFRUFanSpeeds::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

std::vector<XmlObject> KpdFRUFanSpeeds::OwnParameters() const { return {TimeoutParameter("120")}; }

bool KpdFRUFanSpeeds::DoRun(const XmlObject& command) {
    // The first message is shown in English whatever the language.
    std::string prompt = strprintf("%s  ",
                                   "Please verify that the fans on the power supply and fan control module "
                                   "FRU's are able to function at their maximum speed.") +
                         strprintf("%s",
                                   "You can verify this action either by listening to the fan speed "
                                   "pitch/volume or by placing a hand in front of the blower.");
    // The prompt is built from two sentences, and the two blanks after the first keep them apart
    // when joined. The question and the failure message are handed over in English too.
    return OperatorJudgedRun(command, fanSpeedId, prompt,
                             "Did the fans on the power supply and fan control module FRU's changed to their maximum "
                             "and then set back to default speed?.",
                             "Failed to verify that the fans on the power supply and fan control module FRU's are "
                             "able to function at their maximum speed.");
}
