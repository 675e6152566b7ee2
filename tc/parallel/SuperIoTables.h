// The Super-I/O chips the component knows, one table per vendor, and the
// identification that probes them in the order National, SMC, Winbond, SIS,
// VIA and builds the controller of the first row that answers.
#pragma once

#include "tc/parallel/IOController.h"

// A National row: the high nibble of the id register is compared.
struct NationalIOEntry {
    unsigned char type;
    unsigned short indexPort;
    unsigned char idRegister;
    unsigned char expectedId;
    bool irSupport;
    int irPort;
    const char* name;
};

// An SMC or Winbond row: the whole id register is compared.
struct KeyedIOEntry {
    unsigned char type;
    unsigned short indexPort;
    unsigned short enterPort;
    unsigned short exitPort;
    unsigned char idRegister;
    unsigned char expectedId;
    bool irSupport;
    int irPort;
    const char* name;
};

// A SIS row (and the VIA row, laid out alike): a 16-bit id; the low byte of
// the exit register is the register number.
struct KeyPortIOEntry {
    unsigned char type;
    unsigned short indexPort;
    unsigned short keyPort;
    unsigned short exitRegister;
    unsigned char idRegister;
    unsigned short expectedId;
    bool irSupport;
    int irPort;
    const char* name;
};

extern const NationalIOEntry NationalIOArray[13];
extern const KeyedIOEntry SMCIOArray[36];
extern const KeyedIOEntry WINBONDIOArray[4];
extern const KeyPortIOEntry SISIOArray[3];
extern const KeyPortIOEntry VIAIOArray[1];
// The Plug and Play initiation key.
extern const unsigned char plugAndPlayKey[32];

// The controller of the first row that answers; when none does, an
// SMCIOController of type 0x33 (index 0xEA, enter 0xFB, exit 0xF9) with an
// empty name. Never null; the caller owns it.
IOController* IdentifyIOController();
// The chip id read with the ports of SISIOArray[row] (high byte from the id
// register, low byte from the next).
unsigned short GetSISControllerId(int row);

// The SIS configuration state: entered by the key-port bytes and the
// initiation key at the index port; left by setting bit 1 of the exit
// register through the data port.
void EnterSisConfiguration(unsigned short keyPort, unsigned short indexPort);
void LeaveSisConfiguration(unsigned short indexPort, unsigned short exitRegister);
