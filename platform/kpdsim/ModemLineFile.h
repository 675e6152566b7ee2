// The modem-control lines of a pseudo-terminal, which the kernel does not
// keep: the preloaded libkpdlines_preload.so writes the lines that a program
// sets on the slave (/dev/pts/N) to the file "modem-lines/N" of the state
// directory (SENTRID_STATE_DIR, else ./machine-state), and the kpdsim
// program behind that terminal reads them there (DTR raised and dropped
// resets its controller). The file holds the TIOCM_* bits as a decimal
// number; a missing or unreadable file reads as no line set.
#pragma once

#include <string>

namespace kpdsim {

// The file of the terminal whose slave is the character device `device`
// (a st_rdev); empty when the device is no pseudo-terminal slave.
std::string ModemLineFileOfDevice(unsigned long device);
// The file of the slave at `slavePath` ("/dev/pts/N"); empty for another path.
std::string ModemLineFileOfSlave(const std::string& slavePath);

int ReadModemLines(const std::string& file);
// Replaces the file whole (written beside it, then renamed); false when it
// could not be written.
bool WriteModemLines(const std::string& file, int lines);

}  // namespace kpdsim
