// Changes of a port's modem-control lines (DTR, RTS): one terminal ioctl per
// line, TIOCMBIS to set it and TIOCMBIC to clear it. Tests replace the call
// (a pseudo-terminal refuses these requests) to watch the lines or to drive a
// simulated controller; the result is not checked by the callers.
#pragma once

using ModemLineCall = int (*)(int fd, unsigned long request, int line);

// The ioctl by default; null puts it back.
void SetModemLineCall(ModemLineCall call);
int ChangeModemLine(int fd, unsigned long request, int line);
