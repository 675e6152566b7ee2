// The one way the component changes modem-control lines.
#include "tc/storage/ModemLines.h"

#include <sys/ioctl.h>

#include <atomic>

namespace {

// Modem-line changes go through an atomic function pointer, so it can be replaced while other
// threads call it; the ioctl takes the line mask by address.
int IoctlModemLine(int fd, unsigned long request, int line) { return ioctl(fd, request, &line); }

std::atomic<ModemLineCall> modemLineCall{IoctlModemLine};

}  // namespace

void SetModemLineCall(ModemLineCall call) { modemLineCall.store(call ? call : IoctlModemLine); }

int ChangeModemLine(int fd, unsigned long request, int line) { return modemLineCall.load()(fd, request, line); }
