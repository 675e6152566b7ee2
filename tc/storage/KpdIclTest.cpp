// The inter-controller link test's run on two ports.
#include "tc/storage/KpdIclTest.h"

#include "framework/Device.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "tc/storage/SerialDevice.h"
#include "framework/TestComponent.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"
#include "xml/xmldef.h"

#include <cstring>

// Sends one firmware test to two controllers and judges it by the answer of the first. DoRun turns
// the secPort name into a serial device before any port is opened, then sends and polls on both
// links in step. The partner's bytes go into a buffer of their own, apart from receiveBuffer,
// which the checks read. OwnParameters supplies the matching default by picking a neighbouring
// serial port from the component.
static ClassRegistrar<KpdIclTest> KpdIclTestClassRegistrar;

namespace {

const unsigned short iclId = 56;
const int defaultTimeout = 120;

}  // namespace

KpdIclTest::KpdIclTest() = default;

KpdIclTest::KpdIclTest(Device* device) : KpdBaseTest(kpdxml::KpdIclConnectivityTest, device) {
    SetCaption(Translate("ICL connectivity test"));
    SetDescription(
        Translate("This test initializes serial ICL, establishes ICL Link, tries transfer data between "
                  "the active and the standby controller"));
    SetFirmwareFlags(false);
}

KpdIclTest::KpdIclTest(const KpdIclTest& other) = default;

KpdIclTest::~KpdIclTest() = default;

// Nothing is streamed beyond the base's fields; the second port arrives with each command instead.
void KpdIclTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdIclTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

namespace {

// The port offered as the redundant controller's: the serial device after
// the test's own in the component (after the last, the first), so that the
// test passes with its default where the machine has a controller on each
// port; the own port (which a run refuses) when there is no other.
std::string PartnerPort(const Device* own) {
    if (!own)
        return "";
    if (!pTestComponent)
        return own->GetName();
    // Collects the serial devices alone, so that other devices between two ports do not break the
    // step to the next one.
    std::vector<const SerialDevice*> ports;
    for (auto it = pTestComponent->BeginDevices(); it != pTestComponent->EndDevices(); ++it)
        if (const auto* port = dynamic_cast<const SerialDevice*>(*it))
            ports.push_back(port);
    // The remainder wraps past the end: with ports A, B and C, own port C has index 2, and (2 + 1)
    // % 3 = 0 gives A. With a single port the loop finds no match and the own name is returned.
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i] == own && ports.size() > 1)
            return ports[(i + 1) % ports.size()]->GetName();
    return own->GetName();
}

}  // namespace

std::vector<XmlObject> KpdIclTest::OwnParameters() const {
    // The text "120" is what the user is offered, while defaultTimeout applies when the command
    // carries no usable number; keep the two equal.
    return {TimeoutParameter("120"),
            ParameterElement(kpdxml::secPort, "Second port",
                             Translate("Specify the port where redundant controller is connected"), "dword",
                             PartnerPort(GetDevice()))};
}

bool KpdIclTest::DoRun(const XmlObject& command) {
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    std::string secondName = command.GetAttributeValue(kpdxml::secPort, "");
    const Device* own = GetDevice();
    // Compared by name before the lookup, so that choosing the own port gets its own message.
    if (own && secondName == own->GetName())
        throw JvrError("Can not be the same port", "");
    SerialDevice* second = nullptr;
    // A name that leads to a device of another kind is cast to null and refused below, like an
    // empty name.
    if (pTestComponent && !secondName.empty())
        second = dynamic_cast<SerialDevice*>(pTestComponent->FindDevice(secondName));
    if (!second)
        throw JvrError("Must specify a second port", "");

    // Must hold bufferSize bytes, because SendPacket and PollTestDone clear that many through the
    // partner line. It outlives the callback, which runs before RunOnLinks returns.
    unsigned char partnerBuffer[bufferSize] = {};
    ExchangeRules rules;
    return RunOnLinks(*second, [&](KpdFwOsi& link, KpdFwOsi& partnerLink) {
        PartnerLine partner{partnerLink, partnerBuffer};
        CreateDoTestPacket(packet, iclId);
        // The partner's line is not drained; its bytes are never checked, so leftovers there
        // cannot change the result.
        DrainLine(link);
        SendPacket(link, &packet, sizeof packet, rules, &partner);
        int polls = 0;
        if (!PollTestDone(link, rules, timeout, polls, &partner))
            return false;
        CheckTestDone(rules, timeout, polls);
        // Reads receiveBuffer, which still holds the test's own answer because nothing has been
        // received since the last poll.
        if (GetNoOffErrors(receiveBuffer) != 0)
            ProcessKpdErrorCode(GetReturnCode(receiveBuffer));
        return true;
    });
}
