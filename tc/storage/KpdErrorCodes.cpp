// The diagnostic firmware's return codes and what each one means, in the
// controller's own English terms. Codes 223 to 233 and 236 repeat the texts of
// the 1 Gbit fibre-channel codes for the 2 Gbit chip.
#include "tc/storage/KpdBaseTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"

#include <string>

namespace {

// Turns a firmware return code into an explanation and raises it as a JvrError.
// ProcessKpdErrorCode asks KpdReturnCodeText for the text, which in turn searches a constant table
// through FindRow. A row either carries its own text or refers to another row, whose text is then
// reused with a suffix. An empty string is the signal for an unknown code between the two
// functions, so no row may resolve to an empty text.
struct ReturnCodeRow {
    // Unique within the table, because the search stops at the first match and a second row with
    // the same code would never be reached. The numbering has gaps, for example 128 to 130, 142
    // and 237, and such codes count as unknown.
    unsigned short code;
    const char* text;  // null: the text of `sameAs` with the 2 Gbit suffix
    // Read only when text is null; rows with their own text hold 0 here. It must name a row that
    // has its own text, since the reference is followed once and not further. The distance between
    // the two codes is not constant: 223 refers to 200, 224 to 203 and 236 to 217. The target
    // therefore has to be written out in each row and cannot be calculated.
    unsigned short sameAs;
};

// The leading space belongs to the suffix, since it is joined directly to the borrowed text, which
// ends in a full stop.
const char* const twoGbitSuffix = " (2 Gbit)";

// clang-format off
const ReturnCodeRow returnCodeRows[] = {
    {101, "This indicates a difference between the actual and expected data. Depending upon the test, the data buffers may be in shared RAM, Traxa SDRAM or both.", 0},
    {102, "Ostrel board, on which the Vyb EMU is located, is missing.", 0},
    {103, "Operation to move data from one location to another (buffers may be in SHRAM or SDRAM) using Traxa DMA engine failed.", 0},
    {104, "Operation to zero out Traxa Memory using Traxa Hardware Accelerator (LFSR) failed.", 0},
    {105, "This error is reported when the user does not press the correct button in three tries allotted.", 0},
    {106, "Redundant Power Supply is present, but is in error condition.", 0},
    {107, "EMU NVRAM on the Backplane (the one that's accessible through EMU only) is not readable.", 0},
    {108, "Not able to write data on EMU NVRAM on the Backplane (the one that's accessible through EMU only).", 0},
    {109, "The chassis serial number that was written on the EMU NVRAM was read back with an error. There is a mismatch betweeen the value programmed and the value read back.", 0},
    {110, "The values of either the chassis serial number or the WWN programmed on the backplane NVRAM was read back with an error. The test id issues determines exactly whether the error was in CSN or in WWN.", 0},
    {111, "There was an error during write, read, comapre on Local NVRAM.", 0},
    {112, "The subtag for chassis serial number was not found in the backplane NVRAM.", 0},
    {113, "The subtag for WWN was not found in the backplane NVRAM.", 0},
    {114, "The NVRAM checksum on the device being test is incorrect.", 0},
    {115, "For Check EMU Status (test id = 44), this error means that the diagnostic firmware is not able to read data from Vyb EMU the I2C bus. For NVRAM tests, this mean the diagnostic firmware is not able to read the NVRAM part.", 0},
    {116, "The NVRAM device under test is not writable.", 0},
    {117, "The NVRAM device under test is programmed with an all zero value.", 0},
    {118, "The NVRAM device under test is programmed with an all 0xFF value.", 0},
    {119, "Operation to verify that contents of Traxa memory are zero using Traxa Hardware Accelerator (LFSR) failed.", 0},
    {120, "The Diagnostic firmware was not able to read the 128 byte NVRAM on the Traxa DIMM.", 0},
    {121, "The number of rows  stored in the DIMM NVRAM is incorrect.", 0},
    {122, "The number of columns stored in the DIMM NVRAM is incorrect.", 0},
    {123, "The information regarding the number of banks stored in the DIMM NVRAM is incorrect.", 0},
    {124, "The information regarding the physical size of banks stored in the DIMM NVRAM is incorrect.", 0},
    {125, "The information about attributes stored in the DIMM NVRAM is incorrect", 0},
    {126, "PIC NVRAM on DIMM 0 is not readable.", 0},
    {127, "PIC NVRAM on DIMM 1 is not readable.", 0},
    {131, "Cannot allocate a buffer of required size in SHRAM due to lack of available memory in SHRAM.", 0},
    {134, "One of the Traxa error bits is set during the Traxa data transfer.", 0},
    {135, "Traxa ECC Error flag is set.", 0},
    {136, "Not able to reset a Seed value using Traxa LFSR Reset.", 0},
    {137, "Failed to write data to Traxa Memory using LFSR opeation (hardware accelerator).", 0},
    {138, "Failed to verify data written in the previous LFSR fill using the Traxa hardware accelerator.", 0},
    {139, "There is no redundant power supply in the chassis.", 0},
    {140, "An unknown PCI device was found during PCI device initialization.", 0},
    {141, "No SCSI chip was found during PCI device discovery.", 0},
    {143, "There is a bus connect error on one of the SCSI buses.", 0},
    {144, "Failed to configure the SCSI channel.", 0},
    {145, "An error was encountered when a HIM_PROBE (CHIM term) was generated to scan the bus to find the different SCSI devices connected.", 0},
    {146, "The SCSI command didn't complete in the time specified for compl.", 0},
    {148, "SCSI Test Unit Ready command failed.", 0},
    {149, "SCSI Start Unit command failed.", 0},
    {150, "SCSI Read Command failed.", 0},
    {151, "SCSI Write Command failed.", 0},
    {152, "There is a mismatch between the data written and the data read back.", 0},
    {153, "No target is present on which the SCSI test is supposed to run.", 0},
    {154, "No drive is connected to external channel A.", 0},
    {155, "No drive is connected to external channel B.", 0},
    {156, "No drive is found on both the external channels.", 0},
    {157, "Diagnostic Firmware response to test Validate Firmware Images when Image A of ROM is corrupt.", 0},
    {158, "Diagnostic Firmware response to test Validate Firmware Images when Image B of ROM is corrupt.", 0},
    {159, "Diagnostic Firmware response to test Validate Firmware Images when both the ROM images are corrupt.", 0},
    {160, "This error is reported when the ICL test is run and only one single controller is present in the chassis.", 0},
    {161, "The two controllers failed to reset the PCI clock after ICL negotiation.", 0},
    {162, "The PCI ICL link which may or may not have been up earlier, is now down.", 0},
    {163, "The serial ICL link which may or may not have been up earlier, is now down.", 0},
    {164, "The data exchanged between the two controllers during the negotiation process indicates that one controller in the chassis is Voskel CL and the other is Voskel EL.", 0},
    {165, "The data exchanged between the two controllers during the negotiation process indicates both the controllers have different versions of main firmware flashed on them.", 0},
    {166, "The controller is not able to read any valid data from its I2O FIFO since.", 0},
    {167, "No DIMM is attached to any of the two slots behind Traxa.", 0},
    {168, "The sizes of the two DIMMs connected behind Traxa are different.", 0},
    {169, "Cache Memory Data Retention verify test failed since the battery on DIMM 0 was switched OFF instead of remaining ON during power cycle.", 0},
    {170, "Cache Memory Data Retention verify test failed  since the battery on DIMM 1 was switched OFF instead of remaining ON during power cycle.", 0},
    {171, "Cache Memory Data Retention verify test failed since the battery on both the DIMMs was switched OFF instead of remaining ON during power cycle.", 0},
    {172, "The battery is expected to be switched off after Cache Data Retention Verify test. But the battery status was found to be ON on DIMM in slot 0.", 0},
    {173, "The battery is expected to be switched off after Cache Data Retention Verify test. But the battery status was found to be ON on DIMM in slot 1.", 0},
    {174, "The battery is expected to be switched off after Cache Data Retention Verify test. But the battery status was found to be ON on DIMMs in both slots.", 0},
    {175, "Unable to determine exact status due to some unknown condition. This error should not occur since the battery may be good or it may be bad. But this is here just in case any spurious value crops up.", 0},
    {176, "The battery in the battery backed cache in both the DIMM slots are missing.", 0},
    {177, "The battery in the battery backed cache in the DIMM in slot 0 is missing.", 0},
    {178, "Secondary battery to the battery backed cache is missing", 0},
    {179, "A correctable ECC error was found in the processor SDRAM during the LPRAM or SHRAM tests (test id 60-65).", 0},
    {180, "Diagnostic Firmware encountered an error during I2C bus initialization.", 0},
    {182, "We expect to find two SCSI chips during PCI device initialization but the diagnostic firmware did not find the expected number of SCSI devices.  This may happen when the diagnostic firmware discovers the SCSI chip before its vendor Id and device Id are initialized.", 0},
    {183, "Prynn initialization Failed during PCI device initialization.", 0},
    {184, "Fiber channel chip initialization Failed during PCI device initialization.", 0},
    {185, "Traxa initialization and/or self test failed during PCI device initialization.", 0},
    {186, "The test id issued by the KPD TM is not the one supported by the diagnostic firmware.", 0},
    {187, "More than the expected number of SCSI chips found on the controller.", 0},
    {189, "This error should never happen since the controller just has to be Voskel EL or Voskel CL. This error code can be removed from the code base.", 0},
    {190, "An embedded switch was found on Voskel CL. The controller does not have the fiber card (containing Kestrix XL2) but it has Fiber bay module present which contains an embedded switch.", 0},
    {191, "There is a card present in the fiber bay module on Voskel CL (it does not contain an embedded switch though).", 0},
    {192, "A card containing fiber chip was found on Voskel CL. Should never happen. This can be removed from the code.", 0},
    {193, "If either of the controller is not able to  access the SCSI bus within two minutes of the time it starts trying to access the SCSI bus, it returns this error.", 0},
    {194, "It's a redundant error code and can be removed from the Code base.", 0},
    {195, "If the two controllers fail to establish ICL , then the SCSI support for dual controllers cannot continue. In this case the active controller continues to execute the SCSI tests and the standby controller returns this error for any SCSI test that is issued to it.", 0},
    {196, "Some of the Traxa LFSR operations and DMA transfer operations are given 30 seconds to complete. The operation was not complete in the designated time.", 0},
    {197, "Used by Laser Turn ON/OFF tests to indicate that the actual laser signal is in opposite to the expected laser signal (i.e. ON when it is supposed to be OFF and OFF when it is supposed to be ON)", 0},
    {198, "Both the fans in the chassis have failed.", 0},
    {199, "One of the fans in the chassis has failed and the controller is operating in degraded mode.", 0},
    {200, "The firmware is not able to allocate memory needed for Fiber Manager initialization.", 0},
    {201, "Fiber Manager initialization failed.", 0},
    {203, "The memoPCI device initialization, is set to zero.", 0},
    {204, "Failed to reset Kestrix XL2 chip.", 0},
    {205, "The Diagnostic firmware is either not able to allocate memory needed for Kestrix queues or it's not able to meet the memory alignment restrictions imposed by the hardware.", 0},
    {206, "Initialization of Frame Manager failed.", 0},
    {207, "The fiber manager is not able to establish a loop between the two ports.", 0},
    {208, "Unable to allocate an IOP for data transfer on fibre.", 0},
    {209, "Failed to start an IOP since there was an error in creating single frame sequence (SFS).", 0},
    {210, "An OCM timeout occurred while waiting to receive the sent pack during the loop back operation.", 0},
    {211, "There is an error in IOP completion.", 0},
    {212, "No data was received in response to NOP sent during the loopback operation.", 0},
    {215, "The sent and the received data during the loop back operation is not the same.", 0},
    {216, "The new WWN sent in by the KPD TM is invalid since the first byte in the sequence is not 0x50 (which is for Tresko's products).", 0},
    {217, "The WWN values read from the protected and the unprotected portions of the backplane NVRAM are different.", 0},
    {218, "There is no DIMM connected to Traxa.", 0},
    {219, "An uncorrectable ECC error is discovered in the Traxa SDRAM. We lock the controller up under similar conditions in the main firmware. In the diagnostic firmware, we don't lock up so that we can report this error to the KPD TM. The controller needs to be power cycled before continuing further if this condition is encountered.", 0},
    {221, "WWN in the back plane NVRAM is found to be programmed with all zeroes.", 0},
    {222, "WWN in the back plane NVRAM is found to be programmed with all 0xFFs.", 0},
    {223, nullptr, 200},
    {224, nullptr, 203},
    {225, nullptr, 204},
    {226, nullptr, 205},
    {227, nullptr, 206},
    {228, nullptr, 207},
    {229, nullptr, 208},
    {230, nullptr, 209},
    {231, nullptr, 210},
    {232, nullptr, 211},
    {233, nullptr, 212},
    {234, "ERR_FC_RESPONSE_TIMEOUT", 0},
    {235, "ERR_FC_DATA_RESPONSE_TIMEOUT", 0},
    {236, nullptr, 217},
    {238, "Failed to fill a static pattern in Traxa Memory using Traxa hardware accelerator.", 0},
    {239, "Failed to verify a previously written static pattern in Traxa Memory using Traxa hardware accelerator.", 0},
};
// clang-format on

const ReturnCodeRow* FindRow(unsigned short code) {
    // A plain scan from the first row, so the result does not depend on the rows being sorted; a
    // new code can be added anywhere. The pointer handed back refers to the constant table itself,
    // stays valid for the whole program and must not be freed.
    for (const ReturnCodeRow& row : returnCodeRows)
        if (row.code == code)
            return &row;
    // Callers have to test for null before using the row. Code 0 ends here too, as do the codes
    // 0xF4 to 0xF6 with which the data-display tests report delivery: they are 244 to 246, and the
    // table stops at 239.
    return nullptr;
}

}  // namespace

// Resolves a code in at most two searches, one for the code itself and one for the row it refers
// to. The result is a separate string, so the caller may change or keep it without affecting the
// table.
std::string KpdReturnCodeText(unsigned short code) {
    const ReturnCodeRow* row = FindRow(code);
    // Not an error at this level: the caller decides what an unknown code means. Code 128, for
    // example, gives an empty string here, and ProcessKpdErrorCode turns that into its general
    // message.
    if (!row)
        return std::string();
    // The common case, which needs no second search. Code 102 returns its sentence about the
    // missing board exactly as it stands in the table, without a suffix.
    if (row->text)
        return row->text;
    // Reached only by the rows with a null text, 223 to 233 and 236. For code 223 this finds row
    // 200, and for 236 row 217. Changing the wording of such a target row therefore changes the
    // message of both codes.
    const ReturnCodeRow* original = FindRow(row->sameAs);
    // Code 223 becomes "The firmware is not able to allocate memory needed for Fiber Manager
    // initialization. (2 Gbit)". If the target row did not exist, the result would be the suffix
    // alone, which is not empty, so the caller would raise it as a known explanation. A row
    // removed from the table must for that reason not be the target of another one.
    return std::string(original ? original->text : "") + twoGbitSuffix;
}

// Both paths end in a throw, which the declaration's noreturn promises and callers rely on by
// placing no return after the call. It has no notion of success: a code that means a good result
// is raised like any other, so callers must first compare the code with the one they expect. The
// data-display test does so before it calls this.
void KpdBaseTest::ProcessKpdErrorCode(unsigned short code) {
    std::string text = KpdReturnCodeText(code);
    // Relies on every row giving a non-empty text; a row added with "" would be reported as
    // unknown although it is in the table.
    if (text.empty()) {
        // The number is written to the debug output because the error raised next does not contain
        // it. For an unlisted code this is the place where its value can still be found.
        dbgprintf("Return code=%d, does not match any of the known cases\n", code);
        throw JvrError("Unknown return code", "");
    }
    // Passes on the table's text as it is, without Translate, so the explanation stays in English
    // while captions and prompts are translated. The numeric code is not part of the message, and
    // unlike the unknown case it is not written to the debug output here; a caller that wants it
    // in the log has to write it before the call, as the data-display run does.
    throw JvrError(text, "");
}
