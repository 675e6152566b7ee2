// The download test's run.
#include "tc/storage/KpdFwTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "tc/storage/KpdBaseTest.h"
#include "tc/storage/KpdFwOsi.h"
#include "tc/storage/PortLocks.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "tc/storage/SerialDevice.h"
#include "xml/Translator.h"
#include "tc/storage/kpdxml.h"

#include <cstring>

// Replaces what the controller runs with the diagnostic firmware and passes once that firmware
// answers. DoRun does it in a fixed order: lock and open the port, reset, download, wait for the
// start, switch the mode, drain, send one packet, check the ACK. The class stands outside
// KpdBaseTest and borrows its static packet helpers, with buffers local to the run, so no exchange
// state stays in the object. A JvrError leaves DoRun after one more attempt to empty the line.
static ClassRegistrar<KpdFwTest> KpdFwTestClassRegistrar;

namespace {

const char* const firmwareFile = "DIAG.BIN";
const short afterResetMs = 2000;
const short firmwareStartMs = 10000;
const unsigned short answerCheckId = 0;

}  // namespace

KpdFwTest::KpdFwTest() = default;

KpdFwTest::KpdFwTest(Device* device) : Test(kpdxml::kpdfwTest, device) {
    SetCaption(Translate("Download diag firmware test"));
    SetDescription(Translate("Downloads diagnostics firmware binary image through serial port"));
    requiresEquipment = true;
    complete = true;
    fieldtest = true;
}

KpdFwTest::KpdFwTest(const KpdFwTest& other) : Test(other) {}

KpdFwTest::~KpdFwTest() = default;

// The class has no fields of its own, so the base's stream format is the whole of it.
void KpdFwTest::ReadAndWrite(ptstream& stream, direction dir, unsigned) { Test::ReadAndWrite(stream, dir, 0); }

Persistent* KpdFwTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

bool KpdFwTest::DoRun(const XmlObject&) {
    SerialDevice* device = dynamic_cast<SerialDevice*>(GetDevice());
    if (!device)
        throw JvrError("Open Error", "");
    // SetFileName takes a non-const reference, which a string literal could not bind to.
    std::string fileName = firmwareFile;
    // No other test talks on the port until the download and its drain are
    // over.
    PortLocks locks({device});
    KpdFwOsi link(device);
    dbgprintf("Created New device\n");
    unsigned char sendBuffer[KpdBaseTest::bufferSize] = {};
    unsigned char receiveBuffer[KpdBaseTest::bufferSize] = {};
    unsigned int byteCount = 0;
    try {
        link.Open();
        dbgprintf("Opened device device\n");
        dbgprintf("baud set device\n");
        link.SetFileName(fileName);
        dbgprintf("SetFileName returned\n");
        // The port has to be open by now, since a reset on a closed port returns without touching
        // the lines.
        link.ResetController();
        SleepMS(afterResetMs);
        link.DownLoadDiagnosticFirmware();
        SleepMS(firmwareStartMs);
        dbgprintf("Returned from DownLoadDiagnosticFirmware\n");
        link.SetControllerDiagsMode();

        do_test_packet packet{};
        KpdBaseTest::CreateDoTestPacket(packet, answerCheckId);
        byteCount = KpdBaseTest::bufferSize;
        // Empties the line of what the transfer and the firmware's start left behind; otherwise
        // those bytes would be read in place of the ACK.
        link.RecvBytes(receiveBuffer, &byteCount, KpdBaseTest::bufferSize);
        std::memset(sendBuffer, 0, sizeof sendBuffer);
        std::memset(receiveBuffer, 0, sizeof receiveBuffer);
        std::memcpy(sendBuffer, &packet, sizeof packet);
        dbgprintf("struct struct_header packet size %d\n", static_cast<int>(sizeof(struct_header)));
        dbgprintf("struct data_header packet size %d\n", static_cast<int>(sizeof(data_header)));
        dbgprintf("do_test_packet size is %d\n", static_cast<int>(sizeof(do_test_packet)));
        dbgprintf("Sending do test command\n");
        byteCount = sizeof packet;
        // Sent once, without the repeats of KpdBaseTest::SendPacket, so one lost packet fails the
        // test.
        link.SendBytes(sendBuffer, &byteCount);
        std::memset(receiveBuffer, 0, sizeof receiveBuffer);
        byteCount = KpdBaseTest::bufferSize;
        // No pause is needed before this read, because RecvBytes itself waits up to a second for
        // the first byte.
        link.RecvBytes(receiveBuffer, &byteCount, KpdBaseTest::bufferSize);
        if (!KpdBaseTest::IsValidACK(receiveBuffer, byteCount))
            throw JvrError("No valid ACK received", "");
        return true;
    } catch (const JvrError&) {
        // The locks are still held during this drain. A second JvrError is dropped, so that the
        // one that ended the run is rethrown.
        try {
            byteCount = KpdBaseTest::bufferSize;
            link.RecvBytes(receiveBuffer, &byteCount, KpdBaseTest::bufferSize);
        } catch (const JvrError&) {
        }
        throw;
    }
}
