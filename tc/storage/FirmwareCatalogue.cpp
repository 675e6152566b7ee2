// The firmware test catalogue: one row per test, in catalogue order, and the
// step that adds the tests to a serial device.
#include "tc/storage/FirmwareCatalogue.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/storage/KpdDataDisplayTest.h"
#include "tc/storage/KpdFwTest.h"
#include "tc/storage/KpdIclTest.h"
#include "tc/storage/KpdLEDTest.h"
#include "tc/storage/KpdNonDataTest.h"
#include "tc/storage/KpdOperatorTests.h"
#include "tc/storage/KpdSerialNumberTests.h"
#include "tc/storage/KpdVerCacheSizeTest.h"
#include "tc/storage/KpdVerBatteryInfoTest.h"
#include "tc/storage/KpdVerDriveMapTest.h"
#include "tc/storage/KpdVerFwRevTest.h"
#include "tc/storage/KpdWWNTests.h"
#include "tc/storage/SerialDevice.h"
#include "framework/Test.h"
#include "xml/Translator.h"

#include <memory>

namespace {

// Every data-display entry reads a 256-byte NVRAM.
const unsigned short nvramLength = 256;

// The classes made many times take the entry's texts, translated
// (description first); the others carry their own.
Test* MakeNonData(SerialDevice& device, const CatalogueEntry& entry) {
    // The two texts are translated in separate statements to keep the description-first order.
    // Written directly as constructor arguments, the two Translate calls could run in either
    // order, because C++ does not fix the order in which function arguments are evaluated.
    std::string description = Translate(entry.description);
    std::string caption = Translate(entry.caption);
    // The constructor takes the caption before the description, the reverse of the order in which
    // they were translated. Both are std::string, so the compiler would not notice if they were
    // swapped. The row with id 44, for example, arrives here as 44, "KpdCheckEMUStatusTest", the
    // translated "Check EMU Status" and then the long text. The caller owns the returned object.
    return new KpdNonDataTest(&device, entry.testId, entry.name, caption, description);
}

// Works like MakeNonData but builds the class that compares a revision. No expected revision is
// passed in, since a row has no field for one; the rows that use this factory differ only in their
// id, name and texts.
Test* MakeRevision(SerialDevice& device, const CatalogueEntry& entry) {
    std::string description = Translate(entry.description);
    std::string caption = Translate(entry.caption);
    return new KpdVerFwRevTest(&device, entry.testId, entry.name, caption, description);
}

Test* MakeDataDisplay(SerialDevice& device, const CatalogueEntry& entry) {
    std::string description = Translate(entry.description);
    std::string caption = Translate(entry.caption);
    // The length goes between the id and the name, and it is the same constant for each row that
    // uses this factory. A memory of another size would need its own factory or a new field in
    // CatalogueEntry, because the row itself cannot carry a length.
    return new KpdDataDisplayTest(&device, entry.testId, nvramLength, entry.name, caption, description);
}

// The operator's texts of the LED entries, by firmware test id.
struct LEDTexts {
    // This is the key that joins a row to the catalogue: MakeLED compares it with
    // CatalogueEntry::testId. It has to be unique within the table, as the search keeps a single
    // row for an id.
    unsigned short testId;
    // Both texts are kept in English and go through Translate each time a test is made, so the
    // table itself holds nothing that depends on the language. The prompt tells the operator what
    // to watch for, and the question asks what was seen.
    const char* prompt;
    const char* question;
};
// Each catalogue row made by MakeLED needs a row here with the same id; at present these are 15,
// 22, 23, 25, 24, 93 and 94. Adding an LED test to the catalogue alone compiles, but making that
// test then throws. The order of the rows has no effect, because they are found by id and not by
// position.
const LEDTexts ledTexts[] = {
    {15, "Please verify that all 16 LEDs either turn ON, blink or no activity is detected.",
     "Did all 16 LEDs either turn ON, blink or no activity was detected.?."},
    {22, "Please verify that all Global Service LEDs either turn ON, blink or no activity is detected.",
     "Did all Global Service LEDs either turn ON, blink or no activity was detected.?."},
    {23, "Please verify that all LCD LEDs either turn ON, blink or no activity is detected.",
     "Did all LCD LEDs either turn ON, blink or no activity was detected.?."},
    {25, "Please verify that all Backplane LEDs either turn ON, blink or no activity is detected.",
     "Did all Backplane LEDs either turn ON, blink or no activity was detected.?."},
    {24, "Please verify that all Fibre LEDs either turn ON, blink or no activity is detected.",
     "Did all Fibre LEDs either turn ON, blink or no activity was detected.?."},
    {93, "Please verify that all Front Bezel LEDs either turn ON, blink or no activity is detected.",
     "Did all Front Bezel LEDs either turn ON, blink or no activity was detected.?."},
    {94, "Please verify that all Back Panel FRU LEDs either turn ON, blink or no activity is detected.",
     "Did all Back Panel FRU LEDs either turn ON, blink or no activity was detected.?."},
};

// The LED entries translate the question, the prompt, the description and
// the caption, in this order.
Test* MakeLED(SerialDevice& device, const CatalogueEntry& entry) {
    // Null stands for "no row found" until the search has finished. A match stores the address of
    // an element of the static table, which outlives this call.
    const LEDTexts* texts = nullptr;
    // The loop variable has to be a reference. With a copy, texts would point at a local that is
    // gone once the loop ends. The loop does not stop at a match, so if an id were listed twice
    // the later row would win. For the entry with id 24, the fifth row matches and the last two
    // leave the pointer as it is.
    for (const LEDTexts& row : ledTexts)
        if (row.testId == entry.testId)
            texts = &row;
    // An id without texts is refused before anything is translated or allocated, so there is
    // nothing to release. An entry with id 16, for example, would give JvrError with "Invalid
    // Command" and "16". The error passes through AddFirmwareCatalogue, which does not catch it,
    // so the entries after this one are not tried either.
    if (!texts)
        throw JvrError("Invalid Command", std::to_string(entry.testId));
    // From here on texts is not null. As in the factories above, each translation is a statement
    // of its own, so that the four calls run in the written order.
    std::string question = Translate(texts->question);
    std::string prompt = Translate(texts->prompt);
    std::string description = Translate(entry.description);
    std::string caption = Translate(entry.caption);
    // The arguments run in exactly the opposite order to the translations: caption, description,
    // prompt, question. All four are strings, so a mix-up would still compile and would only show
    // as wrong text in front of the operator.
    return new KpdLEDTest(&device, entry.testId, entry.name, caption, description, prompt, question);
}

// The entry is ignored, which is why its parameter has no name. The id 0, the name and the texts
// in the download row are therefore not handed to KpdFwTest, and editing them there does not
// change the test that is made. Only the row's interactive flag still counts, because
// AddFirmwareCatalogue reads it itself.
Test* MakeDownload(SerialDevice& device, const CatalogueEntry&) { return new KpdFwTest(&device); }

// Each instantiation is an ordinary function with the signature of CatalogueEntry::make, so a row
// can select a class simply by naming MakeFixed with that class. T must derive from Test and be
// constructible from a SerialDevice pointer alone; a class that needs more from its row needs a
// factory of its own.
template <class T>
Test* MakeFixed(SerialDevice& device, const CatalogueEntry&) {
    // Only the device is passed on. For these rows the id, name, caption and description in the
    // table do not reach the test, so a change to one of them has to be made in the class as well
    // if the two are to agree.
    return new T(&device);
}

}  // namespace

// The table is a static inside the function, so it is built on the first call and is ready even if
// that call comes while other files' static objects are being initialised. Since C++11 the first
// call may also come from several threads at once. Later calls return the same vector.
const std::vector<CatalogueEntry>& FirmwareCatalogue() {
    // The initialisers follow the field order of CatalogueEntry: factory, id, name, caption,
    // description, interactive. Three of them are neighbouring character pointers, so swapped
    // texts compile. The position of a row decides the place of its test, and the rows are not
    // sorted by id. An id may occur twice: 89 serves both KpdReadSNTest and KpdWriteSNTest. A name
    // must not, because adding a test replaces one of the same name. The texts are string
    // literals, so the pointers stay valid for the whole run.
    static const std::vector<CatalogueEntry> entries = {
        {MakeDownload, 0, "kpdfwTest", "Download diag firmware test",
         "Downloads diagnostics firmware binary image through serial port", false},
        {MakeRevision, 2, "KpdVerDiagFwRevTest", "Diags firmware revision test",
         "Verify diagnostics firmware revison with the user specified revision number", false},
        {MakeRevision, 7, "KpdVerMainFwRevTest", "Main firmware revision test",
         "Verify controller main firmware revison with the user specified revision number", false},
        {MakeRevision, 45, "KpdVerVybFwRevTest", "VYB firmware revision test",
         "Verify VYB firmware revison with the user specified revision number", false},
        {MakeRevision, 77, "KpdVerCPLDRevTest", "Verify CPLD revision", "Verifies CPLD revision with a specified value",
         false},
        {MakeRevision, 79, "KpdFan1FWRevTest", "Verify fan(1) firmware revision",
         "Verifies fan(1) firmware revision with a specified value", false},
        {MakeRevision, 80, "KpdFan2FWRevTest", "Verify fan(2) firmware revision",
         "Verifies fan(2) firmware revision with a specified value", false},
        {MakeRevision, 99, "KpdVerCtrlPicCodeTest", "Verify controller pic code",
         "Verifies controller pic code matches with the specified value", false},
        {MakeRevision, 98, "KpdVerCacheCardPicCodeTest", "Verify cache card pic code",
         "Verifies cache card pic code matches with the specified value", false},
        {MakeRevision, 100, "KpdGetBP1FWRev", "Verify backplane(1) firmware revision",
         "Verifies backplane(1) firmware revision of the controller with a specified value", false},
        {MakeRevision, 101, "KpdGetBP2FWRev", "Verify backplane(2) firmware revision",
         "Verifies backplane(2) firmware revision of the controller with a specified value", false},
        {MakeFixed<KpdVerDriveMapTest>, 40, "KpdVerDriveMapTest", "Verify drive map",
         "Verify drive mapping of the controller with the user specified drive mapping", false},
        {MakeNonData, 44, "KpdCheckEMUStatusTest", "Check EMU Status",
         "Checks the status of the Vyb EMU to determine the status of the power supply and the fans", false},
        {MakeNonData, 20, "KpdInitI2CDevicesTest", "Initialize I2C devices",
         "This test initializes the I2C subsystem and returns an error if the initialization fails", false},
        {MakeNonData, 30, "KpdInitPCIDevicesTest", "Initialize PCI devices",
         "This test initializes all the PCI devices and returns an error if the initialization fails", false},
        {MakeNonData, 31, "KpdInitSCSIDevicesTest", "Initialize SCSI devices",
         "This routine is used to find the SCSI adapters and initialize CHIM and the CHIMOSM driver", false},
        {MakeNonData, 73, "KpdTraxaSelfTest", "Traxa self test",
         "This test examines the Traxa Memory by running a series of read-write-compare operations", false},
        {MakeFixed<KpdIclTest>, 56, "KpdIclConnectivityTest", "ICL connectivity test",
         "This test initializes serial ICL, establishes ICL Link, tries transfer data between the active and the "
         "standby controller",
         false},
        {MakeDataDisplay, 13, "KpdGetBPMP1NvramTest", "Get backplane/midplane(1) NVRAM buffer test",
         "This test returns the contents of the 256 byte backplane/midplane(1) NVRAM to the host application", false},
        {MakeNonData, 14, "KpdVerBPMP1NvramChecksumTest", "Backplane/midplane(1) NVRAM checksum Test",
         "This test computes the checksum on the data in the backplane/midplane(1) NVRAM and returns an error if the "
         "checksum is incorrect",
         false},
        {MakeDataDisplay, 90, "KpdGetBPMP2NvramTest", "Get backplane/midplane(2) NVRAM buffer test",
         "This test returns the contents of the 256 byte backplane/midplane(2) NVRAM to the host application", false},
        {MakeNonData, 91, "KpdVerBPMP2NvramChecksumTest", "Backplane/midplane(2) NVRAM checksum Test",
         "This test computes the checksum on the data in the backplane/midplane(2) NVRAM and returns an error if the "
         "checksum is incorrect",
         false},
        {MakeDataDisplay, 68, "KpdGetFBNvramTest", "Get fibre bay nvram buffer test",
         "test returns the contents of the 256-byte fiber bay NVRAM to the host application", false},
        {MakeNonData, 69, "KpdVerFBNvramChecksumTest", "Verify fibre bay NVRAM checksum",
         "This test computes the checksum on the data in the fibre bay NVRAM and returns an error if the checksum is "
         "incorrect or NVRAM has all zeroes or 0xFFs",
         false},
        {MakeDataDisplay, 71, "KpdGetCtrlMfgNvramTest", "Get controller manufacturing nvram buffer test",
         "This test returns the contents of the 256 byte controller manufacturing NVRAM to the host application",
         false},
        {MakeNonData, 72, "KpdVerCtrlMfgNvramChecksumTest", "Verify controller manufacturing NVRAM checksum",
         "This test computes the checksum on the data in the controller manufacturing NVRAM and returns an error if "
         "the checksum is incorrect or NVRAM has all zeroes or 0xFFs",
         false},
        {MakeDataDisplay, 81, "KpdGetBP1NvramTest", "Get backplane(1) NVRAM buffer test",
         "This test returns the contents of the 256 byte backplane(1) NVRAM to the host application", false},
        {MakeNonData, 82, "KpdVerBP1NvramChecksumTest", "Backplane(1) NVRAM checksum Test",
         "This test computes the checksum on the data in the backplane(1) NVRAM and returns an error if the checksum "
         "is incorrect",
         false},
        {MakeDataDisplay, 83, "KpdGetBP2NvramTest", "Get backplane(2) NVRAM buffer test",
         "This test returns the contents of the 256 byte backplane(2) NVRAM to the host application", false},
        {MakeNonData, 84, "KpdVerBP2NvramChecksumTest", "Backplane(2) NVRAM checksum Test",
         "This test computes the checksum on the data in the backplane(2) NVRAM and returns an error if the checksum "
         "is incorrect",
         false},
        {MakeDataDisplay, 85, "KpdGetECM1NvramTest", "Get Environmental Controll Modlue(1) NVRAM buffer test",
         "This test returns the contents of the 256 byte Environmental Controll Modlue(1) NVRAM to the host "
         "application",
         false},
        {MakeNonData, 86, "KpdVerECM1NvramChecksumTest", "Verify Environmental Controll Modlue(1) NVRAM checksum",
         "This test computes the checksum on the data in the Environmental Controll Modlue(1) NVRAM and returns an "
         "error if the checksum is incorrect",
         false},
        {MakeDataDisplay, 87, "KpdGetECM2NvramTest", "Get Environmental Controll Modlue(2) NVRAM buffer test",
         "This test returns the contents of the 256 byte Environmental Controll Modlue(2) NVRAM to the host "
         "application",
         false},
        {MakeNonData, 88, "KpdVerECM2NvramChecksumTest", "Verify Environmental Controll Modlue(2) NVRAM checksum",
         "This test computes the checksum on the data in the Environmental Controll Modlue(2) NVRAM and returns an "
         "error if the checksum is incorrect",
         false},
        {MakeDataDisplay, 46, "KpdGetPFINvramTest", "Get Power Fan Interface module NVRAM buffer test",
         "This test returns the contents of the 256 byte Power Fan Interface module NVRAM to the host application",
         false},
        {MakeNonData, 47, "KpdVerPFINvramChecksumTest", "Verify Power Fan Interface module NVRAM checksum",
         "This test computes the checksum on the data in the Power Fan Interface module NVRAM and returns an error if "
         "the checksum is incorrect",
         false},
        {MakeDataDisplay, 32, "KpdGetSCSIIO1NvramTest", "Get SCSI IO module(1) NVRAM buffer test",
         "This test returns the contents of the 256 byte SCSI IO module(1) NVRAM to the host application", false},
        {MakeNonData, 33, "KpdVerSCSIIO1NvramChecksumTest", "Verify SCSI IO module(1) NVRAM checksum",
         "This test computes the checksum on the data in the SCSI IO module(1) NVRAM and returns an error if the "
         "checksum is incorrect",
         false},
        {MakeDataDisplay, 34, "KpdGetSCSIIO2NvramTest", "Get SCSI IO module(2) NVRAM buffer test",
         "This test returns the contents of the 256 byte SCSI IO module(2) NVRAM to the host application", false},
        {MakeNonData, 35, "KpdVerSCSIIO2NvramChecksumTest", "Verify SCSI IO module(2) NVRAM checksum",
         "This test computes the checksum on the data in the SCSI IO module(2) NVRAM and returns an error if the "
         "checksum is incorrect",
         false},
        {MakeDataDisplay, 36, "KpdGetSCSIIO3NvramTest", "Get SCSI IO module(3) NVRAM buffer test",
         "This test returns the contents of the 256 byte SCSI IO module(3) NVRAM to the host application", false},
        {MakeNonData, 37, "KpdVerSCSIIO3NvramChecksumTest", "Verify SCSI IO module(3) NVRAM checksum",
         "This test computes the checksum on the data in the SCSI IO module(3) NVRAM and returns an error if the "
         "checksum is incorrect",
         false},
        {MakeDataDisplay, 38, "KpdGetSCSIIO4NvramTest", "Get SCSI IO module(4) NVRAM buffer test",
         "This test returns the contents of the 256 byte SCSI IO module(4) NVRAM to the host application", false},
        {MakeNonData, 39, "KpdVerSCSIIO4NvramChecksumTest", "Verify SCSI IO module(4) NVRAM checksum",
         "This test computes the checksum on the data in the SCSI IO module(4) NVRAM and returns an error if the "
         "checksum is incorrect",
         false},
        {MakeRevision, 102, "KpdGetSCSIIO1FWRevTest", "Verify SCSI IO module(1) firmware revision test",
         "This test verifies the SCSI IO module(1) firmware revision number with a user specified value", false},
        {MakeRevision, 103, "KpdGetSCSIIO2FWRevTest", "Verify SCSI IO module(2) firmware revision test",
         "This test verifies the SCSI IO module(2) firmware revision number with a user specified value", false},
        {MakeRevision, 104, "KpdGetSCSIIO3FWRevTest", "Verify SCSI IO module(3) firmware revision test",
         "This test verifies the SCSI IO module(3) firmware revision number with a user specified value", false},
        {MakeRevision, 105, "KpdGetSCSIIO4FWRevTest", "Verify SCSI IO module(4) firmware revision test",
         "This test verifies the SCSI IO module(4) firmware revision number with a user specified value", false},
        {MakeNonData, 41, "KpdScsiInternalWRCTest", "Internal write-read-compare test",
         "Writes data to internal drive, reads it and checks for error", false},
        {MakeNonData, 43, "KpdScsiExternalWRCTest", "External write-read-compare test",
         "Writes data to external drive, reads it and checks for error", false},
        {MakeNonData, 141, "KpdScsiInternalWRCLongTest", "Internal write-read-compare long test",
         "Writes (1000 times) data to internal drive, reads it and checks for error", false},
        {MakeNonData, 143, "KpdScsiExternalWRCLongTest", "External write-read-compare long test",
         "Writes (1000 times) data to external drive, reads it and checks for error", false},
        {MakeNonData, 70, "KpdLocalNvramWriteReadTest", "Local NVRAM write-read Test",
         "This test reads data from local NVRAM, writes random pattern, verifies it, and initializes to all zero",
         false},
        {MakeNonData, 75, "KpdTraxaMemFBTTest", "Traxa Memory FBT Test",
         "In the test, five different DWORD patterns are written on to the entire Traxa memory (after the I2O FIFOs) "
         "and read back to check for any data corruption",
         false},
        {MakeNonData, 76, "KpdTraxaAddrBusMasterTest", "Traxa Address Bus Master Test",
         "Traxa Memory is checked in Chunks of 2MB. A 2MB portion of Traxa SDRAM is filled with its DWORD addresses "
         "and the data is then read back for comparison",
         false},
        {MakeNonData, 60, "KpdLPRamMOVILongTest", "LPRAM Moving Inversion Long Test",
         "This test validate the processor RAM from 1MB to 8MB (Local Processor RAM). Every DWORD is tested", false},
        {MakeNonData, 61, "KpdLPRamMOVITurboTest", "LPRAM Moving Inversion Turbo Test",
         "This test validate the processor RAM from 1MB to 8MB (Local Processor RAM). Every forth DWORD is tested",
         false},
        {MakeNonData, 62, "KpdLPRamFuncBoardTest", "LPRAM Functional Board Test",
         "These tests validate the processor RAM from 1MB to 8MB (Local Processor RAM). Five different patterns are "
         "written/read and compared",
         false},
        {MakeNonData, 63, "KpdSHRamMOVILongTest", "SHRAM Moving Inversion Long Test",
         "These tests validate the processor RAM from from 8 MB to 16 MB (Shared RAM). Every DWORD is tested", false},
        {MakeNonData, 64, "KpdSHRamMOVITurboTest", "SHRAM Moving Inversion Turbo Test",
         "These tests validate the processor RAM from from 8 MB to 16 MB (Shared RAM). Every forth DWORD is tested",
         false},
        {MakeNonData, 65, "KpdSHRamFuncBoardTest", "SHRAM Functional Board Test",
         "This test validate the processor RAM from 8 MB to 16 MB (Shared RAM). Five different patterns are "
         "written/read and compared",
         false},
        {MakeNonData, 18, "KpdDataRetWriteTest", "Cache Memory Data Retention Data Write Test",
         "This test verifies that the data can be written to the SDRAM with the battery turned on", false},
        {MakeNonData, 19, "KpdDataRetVerTest", "Cache Memory Data Retention Data Verify Test",
         "This test verifies the cache data is not corrupt between power cycle when the battery is turned on before "
         "power cycle",
         false},
        {MakeNonData, 16, "KpdCheckDIMMBatteryOffTest", "Check DIMM Battery Status Off",
         "This test verifies that the DIMM batteries are switched off", false},
        {MakeNonData, 17, "KpdDualTraxaDIMMTest", "Test Dual Traxa DIMM Modules",
         "The test verifies both DIMMs are present, are same size and are working properly", false},
        {MakeFixed<KpdReadSNTest>, 89, "KpdReadSNTest", "Read chassis serial number",
         "Reads the serial number, optionally it will verify the serial number against a specified value", false},
        {MakeFixed<KpdWriteSNTest>, 89, "KpdWriteSNTest", "Write chassis serial number",
         "Writes the serial number and updates the checksum of the back plane NVRAM and EMU NVRAM", false},
        {MakeNonData, 42, "KpdScsiLoopbackTest", "SCSI loopback test", "Test SCSI interface using loopback", false},
        {MakeNonData, 48, "KpdScsiDualPortLoopbackTest", "SCSI dual port loopback test",
         "Test dual port SCSI module using loopback", false},
        {MakeNonData, 50, "KpdFibreLoopbackTest", "Fibre loopback test", "Tests Fibre interface using loopback", false},
        {MakeNonData, 92, "KpdTestI2CDevices", "Test I2C devices",
         "This test verifies the existence of all I2C devices in the chassis", false},
        {MakeFixed<KpdReadWWNTest>, 8, "KpdReadWWNTest", "Get world wide name",
         "This test reads of world wide name stored on the back plane", false},
        {MakeFixed<KpdWriteWWNTest>, 12, "KpdWriteWWNTest", "Set world wide name", "Set world wide name", false},
        {MakeFixed<KpdPowerSupplyTest>, 96, "KpdTestPowerSupplies", "Test Power Supplies",
         "This test verifies that the power supplies can be shut off and reactivated successfully without disrupting "
         "power to the chassis.",
         false},
        {MakeFixed<KpdFRUFanSpeeds>, 95, "KpdFRUFanSpeeds", "Test FRU Fan Speeds",
         "This test verifies that the fans on the power supply and fan control module FRU's are able to function at "
         "their maximum speed.",
         false},
        {MakeNonData, 57, "KpdLCDPanelTest", "Test controller LCD panel",
         "Verifies that the controller LCD panel is working properly", true},
        {MakeNonData, 97, "KpdUIDTest", "Test UID button", "Verifies that the UID button is working properly", true},
        {MakeLED, 15, "KpdCorvikLEDTest", "Test all 16 LEDs",
         "This test verifies that all 16 LEDs either turn ON, blink or no activity is detected..", false},
        {MakeLED, 22, "KpdGlobalServLEDTest", "Test Global Service LEDs",
         "This test verifies that all Global Service LEDs either turn ON, blink or no activity is detected..", false},
        {MakeLED, 23, "KpdLCDLEDTest", "Test LCD LEDs",
         "This test verifies that all LCD LEDs either turn ON, blink or no activity is detected..", false},
        {MakeLED, 25, "KpdHDriveLEDTest", "Test Backplane LEDs",
         "This test verifies that all Backplane LEDs either turn ON, blink or no activity is detected..", false},
        {MakeFixed<KpdVerCacheSizeTest>, 74, "KpdVerCacheSizeTest", "Verify cache size",
         "Verifies presence of DIMMs and their respective sizes", false},
        {MakeLED, 24, "KpdFibreLEDTest", "Test Fibre LEDs",
         "This test verifies that all Fibre LEDs either turn ON, blink or no activity is detected..", false},
        {MakeLED, 93, "KpdFrontBezelLEDTest", "Test Front Bezel LEDs",
         "This test verifies that all Front Bezel LEDs either turn ON, blink or no activity is detected..", false},
        {MakeLED, 94, "KpdBackPanelFRULEDTest", "Test Back Panel FRU LEDs",
         "This test verifies that all Back Panel FRU LEDs either turn ON, blink or no activity is detected..", false},
        {MakeFixed<KpdVerBatteryInfoTest>, 21, "KpdBaseTest", "Verify battery charge",
         "Verifies the batteries are installed and they have the specified charge ", false},
        {MakeNonData, 78, "KpdPowerDownTest", "Power down test",
         "This test turn off power supplies and restart the system after 30 seconds", false},
    };
    // Callers get a reference to the one shared table and not a copy. It is const, so a caller who
    // wants a different selection builds a vector of its own and passes it to
    // AddFirmwareCatalogue.
    return entries;
}

// The device and the element are filled side by side, one entry at a time. Call this once for each
// element: a second call replaces the tests in the device by name, but appends their elements
// again, so the element would list them twice. An empty vector changes nothing.
void AddFirmwareCatalogue(SerialDevice& device, XmlObject& element, const std::vector<CatalogueEntry>& entries) {
    // There is no rollback. If the third of five entries throws, the first two stay in both the
    // device and the element, and the last two are not tried.
    for (const CatalogueEntry& entry : entries) {
        // The entry is passed to its own factory, since make is a plain function pointer and has
        // no other way to see the row it belongs to. The unique_ptr holds the new test until the
        // device takes it, so an exception from SetInteractive would not leak it.
        std::unique_ptr<Test> test(entry.make(device, entry));
        // Only true has an effect. False does not clear the setting but leaves whatever the test's
        // class chose for itself, so a false in the table does not prove that a test is not
        // interactive. The rows with ids 57 and 97 are the ones that set it here.
        if (entry.interactive)
            test->SetInteractive(true);
        // The unique_ptr gives up the test before the device receives it, so that the end of the
        // loop body does not delete a test the device still holds. The plain pointer is kept
        // because test is null from this line on.
        Test* added = test.release();
        device.AddTest(added);
        // The element is read through the plain pointer after the test has been handed over, so
        // this relies on AddTest keeping that very object alive. Appending in the same pass as
        // AddTest keeps the element in table order.
        element.AddObject(added->GetXmlElement());
    }
}
