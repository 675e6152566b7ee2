// The fields, stream record and register access shared by every vendor's
// Super-I/O controller.
#include "tc/parallel/IOController.h"

#include "framework/StreamTable.h"
#include "platform/jvrcommon/qhx.h"

#include <cstring>

// Holds a controller's identity, moves it to and from a stream, and reaches the chip's registers
// through a pair of ports. The data port is the one after the index port, so index 0x2E gives data
// 0x2F. A register access takes two steps: SelectRegister first, then ReadData or WriteData, which
// act on whichever register was selected last.
IOController::IOController(unsigned char type, unsigned short indexPort)
    : controllerType(type),
      indexRegisterAddress(indexPort),
      dataRegisterAddress(static_cast<unsigned short>(indexPort + 1)) {}

void IOController::SetIdString(const char* name) {
    std::memset(idString, 0, sizeof idString);
    // The field is already zeroed, so even a name cut at 79 characters stays terminated; a null
    // name leaves it empty.
    if (name)
        std::strncpy(idString, name, sizeof idString - 1);
}

void IOController::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    // Read into copies first, so that a refused record leaves nothing
    // half-read in this object.
    unsigned char type = controllerType;
    unsigned short index = indexRegisterAddress, data = dataRegisterAddress, com = comBaseAddress;
    bool ir = irSupport;
    int port = irPort;
    char name[idStringSize];
    std::memcpy(name, idString, sizeof name);
    // The order of these calls is the record's layout in both directions, so changing it makes
    // existing records unreadable.
    StreamField(stream, dir, type);
    StreamField(stream, dir, index);
    StreamField(stream, dir, data);
    StreamField(stream, dir, com);
    StreamField(stream, dir, ir);
    StreamField(stream, dir, port);
    StreamTable(stream, dir, name, "the controller's id string");
    if (dir == dirRead) {
        controllerType = type;
        indexRegisterAddress = index;
        dataRegisterAddress = data;
        comBaseAddress = com;
        irSupport = ir;
        irPort = port;
        name[idStringSize - 1] = '\0';  // 79 characters at most, as SetIdString keeps
        std::memcpy(idString, name, sizeof idString);
    }
}

void IOController::SelectRegister(unsigned char number) const { qhxIoportoutb(indexRegisterAddress, number); }

unsigned char IOController::ReadData() const { return qhxIoportinb(dataRegisterAddress); }

void IOController::WriteData(unsigned char value) const { qhxIoportoutb(dataRegisterAddress, value); }
