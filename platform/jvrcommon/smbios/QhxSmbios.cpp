#include "qhx.h"

#include "MachineProfile.h"
#include "SmbiosDecoder.h"

std::string qhxGetSmbiosInfo() {
    std::vector<uint8_t> table;
    if (!ReadMachineFile(CurrentMachine(), "smbios.bin", realSmbiosTablePath, table))
        table.clear();
    return DecodeSmbiosTable(table).GetXmlString();
}
