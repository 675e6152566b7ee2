// The vendors' chip tables and the identification probes.
#include "tc/parallel/SuperIoTables.h"

#include "tc/parallel/ControllerPlaceholders.h"
#include "tc/parallel/VendorControllers.h"
#include "platform/jvrcommon/qhx.h"

// clang-format off
const NationalIOEntry NationalIOArray[13] = {
    {0x02, 0x2E,  0x20, 0xC0, true, 2, "National Semiconductor  PC87307VUL"},
    {0x0B, 0x2E,  0x20, 0xE0, true, 2, "National Semiconductor  PC87351"},
    {0x02, 0x15C, 0x20, 0xC0, true, 2, "National Semiconductor  PC87307VUL"},
    {0x03, 0x15C, 0x20, 0xA0, true, 2, "National Semiconductor  PC87308VUL"},
    {0x04, 0x15C, 0x20, 0xE0, true, 2, "National Semiconductor  PC87309VLJ"},
    {0x05, 0x398, 0x08, 0x70, true, 2, "National Semiconductor  PC87332V"},
    {0x08, 0x15C, 0x20, 0xD0, true, 2, "National Semiconductor  PC87317VUL"},
    {0x08, 0x2E,  0x20, 0xD0, true, 2, "National Semiconductor  PC87317VUL"},
    {0x01, 0x398, 0x08, 0x70, true, 2, "National Semiconductor  PC87306"},
    {0x07, 0x398, 0x08, 0xB0, true, 2, "National Semiconductor  PC97338"},
    {0x06, 0x2E,  0x08, 0x50, true, 2, "National Semiconductor  PC87334V"},
    {0x09, 0x2E,  0x08, 0xB0, true, 2, "National Semiconductor  PC97338"},
    {0x0A, 0x15C, 0x08, 0xB0, true, 2, "National Semiconductor  PC97338"},
};

// Row order matters, because the first row whose id matches decides the type. A new row that
// shares its ports, id register and id with an earlier one would never be reached. Several chips
// appear twice, once for each address they can sit at, such as 0x2E and 0x4E.
const KeyedIOEntry SMCIOArray[36] = {
    {0x30, 0xEA,  0xFB,  0xF9,  0x20, 0x02, false, 2, "SMC  FDC37C93x"},
    {0x32, 0x370, 0x370, 0x370, 0x20, 0x02, false, 2, "SMC  FDC37C93x"},
    {0x3D, 0x370, 0x370, 0x370, 0x0D, 0x28, false, 2, "SMC  FDC37N769"},
    {0x3E, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x28, false, 2, "SMC  FDC37N769"},
    {0x3F, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x03, false, 2, "SMC  FDC37C669"},
    {0x40, 0x370, 0x370, 0x370, 0x0D, 0x03, false, 2, "SMC  FDC37C669"},
    {0x34, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x03, false, 2, "SMC  FDC37C932FR"},
    {0x38, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x02, false, 2, "SMC  FDC37C932QS"},
    {0x31, 0xE2,  0xFB,  0xF9,  0x20, 0x06, false, 2, "SMC  FDC37C951"},
    {0x43, 0xE2,  0xFB,  0xF9,  0x20, 0x08, false, 2, "SMC  FDC37C951FR"},
    {0x35, 0x370, 0x370, 0x370, 0x20, 0x07, false, 2, "SMC  FDC37C951FR"},
    {0x42, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x07, false, 2, "SMC  FDC37C951FR"},
    {0x39, 0xE0,  0xE0,  0xE0,  0x20, 0x0A, true,  2, "SMC  FDC37N97x"},
    {0x37, 0xEA,  0xFB,  0xF9,  0x0D, 0x40, false, 2, "SMC  FDC37C682"},
    {0x33, 0xEA,  0xEA,  0xEA,  0x20, 0x48, false, 2, "SMC  FDC37C68x"},
    {0x36, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x03, true,  2, "SMC  FDC37C669"},
    {0x3A, 0x2E,  0x2E,  0x2E,  0x20, 0x56, false, 2, "SMC  LPC47B34x"},
    {0x44, 0x2E,  0x2E,  0x2E,  0x20, 0x5D, false, 2, "SMC  LPC47U35x"},
    {0x3C, 0x2E,  0x2E,  0x2E,  0x20, 0x58, false, 2, "SMC  LPC47U32x"},
    {0x3B, 0x4E,  0x4E,  0x4E,  0x20, 0x54, false, 2, "SMC  LPC47U33x"},
    {0x45, 0x2E,  0x2E,  0x2E,  0x20, 0x51, false, 2, "SMC  LPC47B27x"},
    {0x46, 0x2E,  0x2E,  0x2E,  0x20, 0x59, false, 2, "SMC  LPC47M10x"},
    {0x46, 0x4E,  0x4E,  0x4E,  0x20, 0x59, false, 2, "SMC  LPC47M10x"},
    {0x41, 0x370, 0x370, 0x370, 0x20, 0x42, false, 2, "SMC  FDC37B807"},
    {0x48, 0x2E,  0x2E,  0x2E,  0x20, 0x6D, false, 2, "SMC  LPC47B36x"},
    {0x48, 0x4E,  0x4E,  0x4E,  0x20, 0x6D, false, 2, "SMC  LPC47B36x"},
    {0x49, 0x2E,  0x2E,  0x2E,  0x20, 0x52, false, 2, "SMC  LPC47B37x"},
    {0x49, 0x4E,  0x4E,  0x4E,  0x20, 0x52, false, 2, "SMC  LPC47B37x"},
    {0x47, 0x2E,  0x2E,  0x2E,  0x20, 0x0E, false, 2, "SMC  LPC47N252"},
    {0x47, 0x4E,  0x4E,  0x4E,  0x20, 0x0E, false, 2, "SMC  LPC47N252"},
    {0x4A, 0x2E,  0x2E,  0x2E,  0x20, 0x60, false, 2, "SMC  LPC47M192"},
    {0x4A, 0x4E,  0x4E,  0x4E,  0x20, 0x60, false, 2, "SMC  LPC47M192"},
    {0x4B, 0x2E,  0x2E,  0x2E,  0x20, 0x6E, false, 2, "SMC  LPC47B38x"},
    {0x4B, 0x4E,  0x4E,  0x4E,  0x20, 0x6E, false, 2, "SMC  LPC47B38x"},
    {0x4C, 0x2E,  0x2E,  0x2E,  0x20, 0x6F, false, 2, "SMC  LPC47B397"},
    {0x4C, 0x4E,  0x4E,  0x4E,  0x20, 0x6F, false, 2, "SMC  LPC47B397"},
};

// The 83627HF rows expect the same id 0x52, in the same register and at the same ports, as the SMC
// LPC47B37x rows. Only the enter key, 0x87 instead of 0x55, tells the two probes apart, so the key
// must match the table being searched.
const KeyedIOEntry WINBONDIOArray[4] = {
    {0x70, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x52, false, 2, "WINBOND  83977EF"},
    {0x70, 0x370, 0x370, 0x370, 0x20, 0x52, false, 2, "WINBOND  83977EF"},
    {0x71, 0x2E,  0x2E,  0x2E,  0x20, 0x52, false, 2, "WINBOND  83627HF"},
    {0x71, 0x4E,  0x4E,  0x4E,  0x20, 0x52, false, 2, "WINBOND  83627HF"},
};

// The three rows differ only in type and index port. The expected id spans two registers: 0x86
// from register 0x20 and 0x61 from register 0x21.
const KeyPortIOEntry SISIOArray[3] = {
    {0x50, 0x3F0, 0x279, 0x0202, 0x20, 0x8661, false, 2, "SIS  680x"},
    {0x51, 0x3BD, 0x279, 0x0202, 0x20, 0x8661, false, 2, "SIS  680x"},
    {0x52, 0x370, 0x279, 0x0202, 0x20, 0x8661, false, 2, "SIS  680x"},
};

// Identification compares only the high nibble of this row's id register, so a read of 0x3C
// matches 0x30. The key port and exit register columns are not used for VIA.
const KeyPortIOEntry VIAIOArray[1] = {
    {0x60, 0x3F0, 0x3F0, 0x3F0, 0xE0, 0x30, false, 2, "VIA  82C686A"},
};

// The chip matches these bytes one after another, so they must be sent complete and in this order
// to open the configuration state.
const unsigned char plugAndPlayKey[32] = {
    0x6A, 0xB5, 0xDA, 0xED, 0xF6, 0xFB, 0x7D, 0xBE, 0xDF, 0x6F, 0x37, 0x1B, 0x0D, 0x86, 0xC3, 0x61,
    0xB0, 0x58, 0x2C, 0x16, 0x8B, 0x45, 0xA2, 0xD1, 0xE8, 0x74, 0x3A, 0x9D, 0xCE, 0xE7, 0x73, 0x39,
};
// clang-format on

namespace {

const unsigned char keyPortBytes[] = {0x00, 0x00, 0x86, 0x61, 0x55, 0x55};
const unsigned char waitForKey = 0x02;  // exit register bit 1
const unsigned char smcEnter = 0x55;
const unsigned char winbondEnter = 0x87;
const unsigned char leaveKey = 0xAA;
const unsigned short viaVendor = 0x1106;
const unsigned short viaDevice = 0x0686;
const unsigned char viaEnableRegister = 0x85;

// The data port sits one above the index port, for example 0x2F for index 0x2E. The register stays
// selected afterwards, which LeaveSisConfiguration relies on for its write.
unsigned char ReadRegister(unsigned short indexPort, unsigned char number) {
    qhxIoportoutb(indexPort, number);
    return qhxIoportinb(static_cast<unsigned short>(indexPort + 1));
}

// The id register of a keyed row, between two enter writes and one leave.
unsigned char ReadKeyedId(const KeyedIOEntry& row, unsigned char enterKey) {
    qhxIoportoutb(row.enterPort, enterKey);
    qhxIoportoutb(row.enterPort, enterKey);
    unsigned char id = ReadRegister(row.indexPort, row.idRegister);
    // The leave key is sent whatever the id was, so a chip that was opened but did not match is
    // closed before the next row is tried.
    qhxIoportoutb(row.exitPort, leaveKey);
    return id;
}

// The row's name, infrared support and port on a new controller.
template <class Row>
IOController* Named(IOController* controller, const Row& row) {
    // The row types are unrelated structs, so this is a template that needs only the members name,
    // irSupport and irPort. The same pointer is returned, and ownership passes on with it.
    controller->SetIdString(row.name);
    controller->SetIRSupport(row.irSupport);
    controller->SetIRPort(row.irPort);
    return controller;
}

}  // namespace

void EnterSisConfiguration(unsigned short keyPort, unsigned short indexPort) {
    // The key port bytes go out before the initiation key, and to a different port; the key itself
    // is written to the index port the chip is to be reached at.
    for (unsigned char value : keyPortBytes)
        qhxIoportoutb(keyPort, value);
    for (unsigned char value : plugAndPlayKey)
        qhxIoportoutb(indexPort, value);
}

// The exit register's bit 1 goes to the data port with the register
// selected; on the index port it would only select a register and leave
// the chip in its configuration state.
void LeaveSisConfiguration(unsigned short indexPort, unsigned short exitRegister) {
    // The old value is read first so that only bit 1 changes: 0x00 becomes 0x02 and 0x10 becomes
    // 0x12. The read also leaves the exit register selected for the write that follows.
    unsigned char value = ReadRegister(indexPort, static_cast<unsigned char>(exitRegister & 0xFF));
    qhxIoportoutb(static_cast<unsigned short>(indexPort + 1), static_cast<unsigned char>(value | waitForKey));
}

// The row is not checked against the table, so it must be 0 to 2. The configuration state is left
// before the id is put together, whether or not the chip is the expected one.
unsigned short GetSISControllerId(int row) {
    const KeyPortIOEntry& entry = SISIOArray[row];
    EnterSisConfiguration(entry.keyPort, entry.indexPort);
    unsigned char high = ReadRegister(entry.indexPort, entry.idRegister);
    unsigned char low = ReadRegister(entry.indexPort, static_cast<unsigned char>(entry.idRegister + 1));
    LeaveSisConfiguration(entry.indexPort, entry.exitRegister);
    // With 0x86 and 0x61 read, 0x86 * 256 + 0x61 gives 0x8661.
    return static_cast<unsigned short>(high * 256 + low);
}

// Each probe writes to I/O ports, so a call touches the hardware even when nothing is found. A
// controller is created only after its row has matched, so failed probes allocate nothing.
IOController* IdentifyIOController() {
    // National chips are read without a key. The low nibble is masked off, so ids 0xC0 to 0xCF all
    // match an expected 0xC0.
    for (const NationalIOEntry& row : NationalIOArray)
        if ((ReadRegister(row.indexPort, row.idRegister) & 0xF0) == row.expectedId)
            return Named(new NationalIOController(row.type, row.indexPort), row);
    for (const KeyedIOEntry& row : SMCIOArray)
        if (ReadKeyedId(row, smcEnter) == row.expectedId)
            return Named(new SMCIOController(row.type, row.indexPort, row.enterPort, row.exitPort), row);
    for (const KeyedIOEntry& row : WINBONDIOArray)
        if (ReadKeyedId(row, winbondEnter) == row.expectedId)
            return Named(new WINBONDIOController(row.type, row.indexPort, row.enterPort, row.exitPort), row);
    // This loop counts instead of walking the rows, because GetSISControllerId takes a row number;
    // the sizeof quotient keeps the limit in step with the table.
    for (int index = 0; index < static_cast<int>(sizeof SISIOArray / sizeof SISIOArray[0]); ++index) {
        const KeyPortIOEntry& row = SISIOArray[index];
        if (GetSISControllerId(index) == row.expectedId)
            return Named(new SISIOController(row.type, row.indexPort, row.keyPort, row.exitRegister), row);
    }
    for (const KeyPortIOEntry& row : VIAIOArray) {
        unsigned short southBridge = 0;
        PCIUnitSearch(viaVendor, viaDevice, 0, &southBridge);
        // The enable comes before the id read, because the VIA registers are reached only in the
        // configuration state it opens.
        PCIWriteByte(southBridge, viaEnableRegister, 3);
        if ((ReadRegister(row.indexPort, row.idRegister) & 0xF0) == row.expectedId)
            return Named(new VIAIOController(row.type, row.indexPort), row);
    }
    // No row answered, but callers still get a usable pointer. Type 0x33 has no second chip and
    // keeps its mode in register 0xF0, so its mode calls follow the plain SMC path.
    IOController* fallback = new SMCIOController(0x33, 0xEA, 0xFB, 0xF9);
    fallback->SetIdString("");
    fallback->SetIRSupport(false);
    fallback->SetIRPort(2);
    return fallback;
}
