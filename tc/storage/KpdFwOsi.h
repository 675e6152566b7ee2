// The link between a firmware test and the storage controller behind a
// serial port: opens the port, drives reset and diagnostics mode through the
// modem-control lines, moves raw bytes with time-outs and downloads the
// diagnostic firmware over XMODEM. The port outlives the link.
#pragma once

#include <string>

class SerialDevice;

class KpdFwOsi {
public:
    explicit KpdFwOsi(SerialDevice* device) : port(device) {}
    KpdFwOsi(const KpdFwOsi&) = delete;
    KpdFwOsi& operator=(const KpdFwOsi&) = delete;

    void Open();
    void Close();
    void SetBaud(int rate);
    void SetFileName(std::string& name) { fileName = name; }

    // Writes *count bytes once the port is writable (up to 5 s); *count
    // becomes what was written when that differs, and stays as it was when
    // the port never became writable.
    void SendBytes(unsigned char* data, unsigned int* count);
    // Waits up to 1 s for the first byte, then reads on until `size` bytes
    // have come or the line has been silent for about 200 ms, and at the
    // latest until 1 s + size x 170 us + 200 ms after the call; *count is
    // what was read.
    void RecvBytes(unsigned char* buffer, unsigned int* count, unsigned int size);
    // DTR and RTS on, 5 s, DTR off.
    void ResetController();
    // DTR off, RTS on.
    void SetControllerDiagsMode();
    // Sends the firmware file over XMODEM; "Download incomplete" on failure.
    void DownLoadDiagnosticFirmware();

    // The silence after which RecvBytes stops reading. A packet's bytes
    // follow each other within milliseconds; the margin is for a sender
    // that is held up for a while (a loaded machine), whose packet would
    // otherwise be taken apart.
    static const int silenceMs = 200;

    // How RecvBytes waits up to `ms` for a reply's first byte on the
    // descriptor: >0 when one came, 0 when none did. A poll of the
    // descriptor unless set; tests whose controller is simulated in the
    // process set a wait that also ends once the controller can send
    // nothing more (null: the poll again).
    using FirstByteWait = int (*)(int fd, int ms);
    static void SetFirstByteWait(FirstByteWait wait);
    // How RecvBytes waits up to `ms` (at most silenceMs) for more of a
    // reply whose bytes have begun: >0 when more came, 0 when the line
    // fell silent. A poll of the descriptor unless set; tests whose
    // controller is simulated in the process set a wait that also ends
    // once the controller has nothing more to send (null: the poll again).
    using SilenceWait = int (*)(int fd, int ms);
    static void SetSilenceWait(SilenceWait wait);
    // How SendBytes waits up to `ms` for room on the line: >0 when there
    // is, 0 when there was none in that time. A poll of the descriptor
    // unless set (null: the poll again).
    using WritableWait = int (*)(int fd, int ms);
    static void SetWritableWait(WritableWait wait);

private:
    int Descriptor() const;
    int OpenDescriptor() const;

    SerialDevice* port;
    std::string fileName;
};

// The hex dump of the debug output: "%02x " per byte, a line break after
// every 16th byte and at the end.
void DumpBytes(const unsigned char* bytes, unsigned int count);
