// Sends one file over an open serial port with XMODEM-1K: 1024-byte blocks
// while whole kilobytes remain in the chunk read from the file, 128-byte
// blocks (the last padded with 0x1A) for its tail, each waiting for the
// receiver's ACK. The receiver's start character picks the check: NAK a
// one-byte sum, "C" or "G" a CRC-16 (high byte first). This is the only
// protocol the component sends with.
//
// Status of a download: 0 success; 1 the receiver never asked for the file
// (or no protocol is selected); 2 the transfer failed, the image was missing,
// the receiver cancelled, or one block failed `maxBlockErrors` times (the
// sender then cancels with CAN CAN). A failure puts the port's saved
// terminal settings back; the file is closed on every way out.
#pragma once

#include <termios.h>

#include <cstdio>
#include <string>

class XmodemInterface {
public:
    // The protocol states the sender passes through.
    enum zmstate { Done = 20, YTStart = 21, YTData = 24, YTEOF = 25 };

    static const int packetSize = 1024;
    // A receiver that refuses every copy of a block (a garbling line, boot
    // code that rejects the image) would otherwise hold the test thread
    // for ever; ten tries is the usual XMODEM sender's bound.
    static const int maxBlockErrors = 10;

    XmodemInterface();
    XmodemInterface(const XmodemInterface&) = delete;
    XmodemInterface& operator=(const XmodemInterface&) = delete;
    ~XmodemInterface();

    // Sends the file `path` over the descriptor; returns the status.
    int DownloadDiag(int fd, const char* path);

    // Seconds to wait for the start and for each answer (60 by default).
    void SetTimeout(int seconds) { timeoutSeconds = seconds; }
    // How a transfer waits up to `ms` for the receiver's next bytes: >0
    // when they came, 0 when none did. A poll of the descriptor unless set;
    // tests whose receiver is simulated in the process set a wait that also
    // ends once it can send nothing more (null: the poll again).
    using ReceiverWait = int (*)(int fd, int ms);
    static void SetReceiverWait(ReceiverWait wait);
    int GetTimeout() const { return timeoutSeconds; }
    // Selects the protocol (XMODEM on by default; with it off nothing starts).
    void SetXmodem(bool on) { xmodemFlag = on ? 1 : 0; }
    // 0 quiet, 1 time-outs, 2 progress, 3 every line (the default).
    void SetVerbosity(int level) { verbosity = level; }

    int GetStatus() const { return status; }
    int GetBytesSent() const { return bytesSent; }
    zmstate GetState() const { return state; }
    // Retransmissions of the transfer (NAK or a repeated start character).
    int GetErrorCount() const { return errorCount; }

private:
    // Results of the steps: 0 go on, -1 the wait loop is done, others fail.
    static const int stepDone = -1;
    static const int writeFailed = -3;
    static const int cannotOpen = -5;
    static const int cancelledByRemote = -12;
    static const int timedOut = -13;
    static const int tooManyErrors = -14;

    void SendFile(const char* path);
    void openCom();
    void resetCom();
    bool InitXmit();
    bool XmitFile(const char* path);
    int doIO();
    int ZmodemRcv(const unsigned char* bytes, int count);
    int SenderByte(unsigned char byte);
    int YSendData();
    int YXmitData(const unsigned char* data, int length);
    int ZXmitStr(const unsigned char* data, int length);
    void ZFlowControl(bool on);
    void ZStatus(int type, int value, const char* text);
    void CloseFile();

    int status = 0;
    int verbosity = 3;
    int xmodemFlag = 1;
    int bytesSent = 0;
    int timeoutSeconds = 60;
    int connected = 0;
    int fd = -1;
    struct termios savedSettings {};
    struct termios workingSettings {};

    std::FILE* file = nullptr;
    zmstate state = YTStart;
    unsigned char startCharacter = 0;
    unsigned char buffer[packetSize] = {};
    int bufferCount = 0;     // bytes of the chunk not yet acknowledged
    int bufferPosition = 0;  // where the block being sent starts
    int blockLength = 0;
    int blockNumber = 0;
    int offset = 0;
    int canCount = 0;
    int errorCount = 0;
    int blockErrors = 0;
    int timeoutCount = 0;
    bool endOfFile = false;
};

// CRC-16/XMODEM (polynomial 0x1021, initial 0) of the bytes.
unsigned short XmodemCrc(const unsigned char* data, int length);
