/*
 * Returns the machine's SMBIOS table as XML text; a failed read is decoded as an empty table.
 */
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/smbios/SmbiosDecoder.h"

std::string qhxGetSmbiosInfo() {
    std::vector<uint8_t> table;
    if (!ReadMachineFile(CurrentMachine(), "smbios.bin", realSmbiosTablePath, table))
        table.clear();
    return DecodeSmbiosTable(table).GetXmlString();
}
