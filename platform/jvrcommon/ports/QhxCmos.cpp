// CMOS memory of the simulated machine: 256 bytes by flat index (byte i of
// the image at index i).
//
// The bytes read, in this order: the machine's written copy "cmos.bin" in
// the state directory (MachineState.h), once anything was written; the
// profile's "cmos.bin"; on the real machine, or without the file, every byte
// reads 0xFF; a file there that cannot be read (too many open files, an I/O
// error) raises JvrError with its cause, never reads as bytes of 0xFF. A
// short image reads 0xFF past its end. A write changes the copy
// (made from the image as it reads when there is none yet), replaced whole
// under a lock that also holds between processes, so a restarted program and
// other processes see it. An index above 255 is refused with JvrError; it
// never wraps. The real machine's CMOS is never touched.
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineState.h"

#include <mutex>
#include <string>

namespace {

const char* const cmosFile = "cmos.bin";
const char* const cmosLockFile = "cmos.lock";
const size_t cmosSize = 256;
const unsigned char unsetByte = 0xFF;

std::mutex cmosMutex;

void CheckIndex(unsigned short index) {
    if (index >= cmosSize)
        throw JvrError("CMOS index out of range", strprintf("CMOS has %zu bytes; index %u", cmosSize, index));
}

// The image as it reads now, always 256 bytes.
std::string ReadImage() {
    std::string image;
    if (!ReadMachineStateFile(cmosFile, image) && !ReadProfileText(cmosFile, image))
        image.clear();
    image.resize(cmosSize, static_cast<char>(unsetByte));
    return image;
}

}  // namespace

unsigned char qhxReadFlatCMOSByte(unsigned short index) {
    CheckIndex(index);
    std::lock_guard<std::mutex> hold(cmosMutex);
    return static_cast<unsigned char>(ReadImage()[index]);
}

void qhxWriteFlatCMOSByte(unsigned short index, unsigned char value) {
    CheckIndex(index);
    std::lock_guard<std::mutex> hold(cmosMutex);
    MachineStateLock lock(cmosLockFile);
    std::string image = ReadImage();
    image[index] = static_cast<char>(value);
    if (!WriteMachineStateFile(cmosFile, image))
        throw JvrError("CMOS write failed",
                       "The machine state directory " + MachineStateDirectory() + " cannot be written");
}
