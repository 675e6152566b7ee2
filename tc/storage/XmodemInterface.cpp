// The XMODEM-1K sender over a non-blocking serial descriptor.
#include "tc/storage/XmodemInterface.h"

#include "tc/storage/KpdBaseTest.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// SOH opens a 128-byte block and STX a 1024-byte one; EOT ends the file. The receiver answers with
// ACK or NAK, and two CANs in a row abandon the transfer.
const unsigned char SOH = 0x01;
const unsigned char STX = 0x02;
const unsigned char EOT = 0x04;
const unsigned char ACK = 0x06;
const unsigned char NAK = 0x15;
const unsigned char CAN = 0x18;
const unsigned char CRC_START = 'C';
const unsigned char STREAM_START = 'G';
const unsigned char FILL = 0x1A;
const int shortBlock = 128;
const int readChunk = 1024;

// Compare these as whole values, not as bit masks: DataErrors (7) contains the bits of the other
// three.
enum StatusType { Sent = 1, ReceiverTimeout = 2, Cancelled = 4, DataErrors = 7 };

// These bytes start a transfer in YTStart and ask for the current block again in YTData.
bool IsStart(unsigned char byte) { return byte == NAK || byte == CRC_START || byte == STREAM_START; }

// Shared by all senders in the process. doIO loads it afresh before each wait, so a change takes
// effect from the next wait on.
std::atomic<XmodemInterface::ReceiverWait> receiverWait{nullptr};

}  // namespace

void XmodemInterface::SetReceiverWait(ReceiverWait wait) { receiverWait = wait; }

unsigned short XmodemCrc(const unsigned char* data, int length) {
    int crc = 0;
    for (int i = 0; i < length; ++i)
        crc = addcrc(data[i], crc);
    return static_cast<unsigned short>(crc);
}

XmodemInterface::XmodemInterface() = default;

XmodemInterface::~XmodemInterface() { CloseFile(); }

// Clearing the pointer makes a second call harmless: YSendData closes the file at its end, and
// DownloadDiag calls this again on the way out.
void XmodemInterface::CloseFile() {
    if (file)
        std::fclose(file);
    file = nullptr;
}

// Clearing `connected` makes each download negotiate its own start and save the terminal settings
// afresh. The descriptor stays open and remains the caller's.
int XmodemInterface::DownloadDiag(int descriptor, const char* path) {
    bytesSent = 0;
    connected = 0;
    fd = descriptor;
    status = 0;
    SendFile(path);
    CloseFile();
    return status;
}

// Two phases: InitXmit waits for the start character (status 1 on failure), then XmitFile sends
// the blocks (status 2). Only failures restore the saved settings; after a success the port keeps
// flow control off.
void XmodemInterface::SendFile(const char* path) {
    if (!connected) {
        openCom();
        if (!InitXmit()) {
            std::fprintf(stderr, "connect failed\n");
            resetCom();
            status = 1;
            return;
        }
        connected = 1;
    }
    if (!XmitFile(path)) {
        std::fprintf(stderr, "connect failed\n");
        resetCom();
        status = 2;
    }
}

void XmodemInterface::openCom() {
    tcgetattr(fd, &savedSettings);
    workingSettings = savedSettings;
}

// TCSADRAIN lets output already queued leave under the working settings before the old ones
// return.
void XmodemInterface::resetCom() { tcsetattr(fd, TCSADRAIN, &savedSettings); }

void XmodemInterface::ZFlowControl(bool on) {
    if (on) {
        workingSettings.c_iflag |= IXON | IXANY | IXOFF;
    } else {
        // With software flow control on, the terminal driver would act on XON and XOFF bytes
        // itself and could insert its own into the binary blocks.
        workingSettings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXANY | IXOFF);
        workingSettings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    }
    tcsetattr(fd, TCSADRAIN, &workingSettings);
}

// Resets the whole transfer state, then runs doIO until SenderByte sees a start character.
// blockNumber starts at 0 because YSendData increments it before sending, which makes the first
// block number 1.
bool XmodemInterface::InitXmit() {
    if (!xmodemFlag)
        return false;  // no other protocol is offered
    state = YTStart;
    errorCount = 0;
    blockErrors = 0;
    timeoutCount = 0;
    canCount = 0;
    offset = 0;
    bufferCount = 0;
    bufferPosition = 0;
    blockNumber = 0;
    endOfFile = false;
    // Drops input that arrived earlier, so that a stale byte is not taken for the receiver's start
    // character.
    if (tcflush(fd, TCIFLUSH) != 0)
        std::perror("TCIFLUSH");
    ZFlowControl(false);
    return doIO() == stepDone;
}

bool XmodemInterface::XmitFile(const char* path) {
    file = path && *path ? std::fopen(path, "r") : nullptr;
    if (!file) {
        std::fprintf(stderr, "cannot open file \"%s\": %s\n", path ? path : "", std::strerror(errno));
        return false;
    }
    // The first block goes out before the wait loop, since the start character has already been
    // consumed; from then on each ACK triggers the next one. An empty file sends EOT straight
    // away.
    if (YSendData() != 0)
        return false;
    if (verbosity > 0)
        std::fprintf(stderr, "Sending: \"%s\"\n", path);
    return doIO() == stepDone;
}

// Waits, reads and feeds the bytes to the state machine until a step returns nonzero. stepDone is
// the only success; a single time-out ends the loop, without a resend.
int XmodemInterface::doIO() {
    for (;;) {
        ReceiverWait seam = receiverWait.load();
        pollfd wait{fd, POLLIN, 0};
        int ready = seam ? seam(fd, timeoutSeconds * 1000) : poll(&wait, 1, timeoutSeconds * 1000);
        if (ready < 0) {
            if (errno != EINTR)
                std::perror("select");
            continue;
        }
        int result;
        if (ready > 0) {
            unsigned char bytes[readChunk];
            ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return writeFailed;  // the line is gone
            result = ZmodemRcv(bytes, static_cast<int>(n));
        } else {
            ++timeoutCount;
            ZStatus(ReceiverTimeout, 0, nullptr);
            result = timedOut;
        }
        if (result != 0)
            return result;
    }
}

// canCount survives between reads, so two CANs split across reads still cancel. A nonzero result
// drops the rest of the chunk: if "CCC" arrives at once, the first starts the transfer and the
// others do not count as resend requests.
int XmodemInterface::ZmodemRcv(const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] == CAN)
            ++canCount;
        else
            canCount = 0;
        int result = SenderByte(bytes[i]);
        if (result != 0)
            return result;
    }
    return 0;
}

int XmodemInterface::SenderByte(unsigned char byte) {
    // Checked before the state, so the receiver can cancel at any point. A lone CAN matches
    // nothing below and is ignored.
    if (canCount >= 2) {
        ZStatus(Cancelled, 0, nullptr);
        return cancelledByRemote;
    }
    switch (state) {
    case YTStart:
        if (IsStart(byte)) {
            startCharacter = byte;
            return stepDone;
        }
        return 0;
    case YTData:
        if (byte == ACK) {
            // Advances by the size sent, padding included: a 1324-byte file goes as one 1024-byte
            // and three 128-byte blocks, and bytesSent ends at 1408.
            offset += blockLength;
            bufferPosition += blockLength;
            bufferCount -= blockLength;
            blockErrors = 0;
            bytesSent = offset;
            ZStatus(Sent, offset, nullptr);
            return YSendData();
        }
        if (IsStart(byte)) {
            ++errorCount;
            ZStatus(DataErrors, errorCount, nullptr);
            // Counts refusals of this block only, as an ACK clears it, while errorCount runs on
            // for the transfer. With a limit of 10 the block goes out ten times, and the tenth
            // refusal cancels.
            if (++blockErrors >= maxBlockErrors) {
                const unsigned char cancel[] = {CAN, CAN};
                ZXmitStr(cancel, sizeof cancel);
                return tooManyErrors;
            }
            // The block is still in the buffer, which is refilled only after everything in it is
            // acknowledged, and it keeps its block number.
            return YXmitData(buffer + bufferPosition, blockLength);
        }
        return 0;
    case YTEOF:
        if (byte == ACK) {
            state = Done;
            return stepDone;
        }
        if (byte == NAK) {
            const unsigned char eot = EOT;
            return ZXmitStr(&eot, 1);
        }
        return 0;
    default: return 0;
    }
}

int XmodemInterface::YSendData() {
    // Refills only when the chunk is used up. A chunk of 300 bytes goes as 128, 128 and 44 bytes,
    // the last padded to 128.
    if (bufferCount <= 0) {
        bufferPosition = 0;
        size_t n = std::fread(buffer, 1, packetSize, file);
        bufferCount = static_cast<int>(n);
        endOfFile = n < static_cast<size_t>(packetSize);
    }
    if (bufferCount <= 0) {
        CloseFile();
        state = YTEOF;
        const unsigned char eot = EOT;
        return ZXmitStr(&eot, 1);
    }
    if (bufferCount < shortBlock) {
        // The padding stays inside the buffer: short blocks start at multiples of 128, so the last
        // possible one starts at 896 and ends at 1024.
        std::memset(buffer + bufferPosition + bufferCount, FILL, static_cast<size_t>(shortBlock - bufferCount));
        bufferCount = shortBlock;
    }
    blockLength = bufferCount >= packetSize ? packetSize : shortBlock;
    ++blockNumber;
    state = YTData;
    return YXmitData(buffer + bufferPosition, blockLength);
}

int XmodemInterface::YXmitData(const unsigned char* data, int length) {
    // The number is sent as its low byte and that byte's complement, so block 256 goes as 0x00
    // 0xFF.
    unsigned char header[3] = {static_cast<unsigned char>(length == packetSize ? STX : SOH),
                               static_cast<unsigned char>(blockNumber & 0xFF),
                               static_cast<unsigned char>(~blockNumber & 0xFF)};
    unsigned char check[2];
    int checkLength;
    if (startCharacter == NAK) {
        unsigned sum = 0;
        for (int i = 0; i < length; ++i)
            sum += data[i];
        check[0] = static_cast<unsigned char>(sum & 0xFF);
        checkLength = 1;
    } else {
        unsigned short crc = XmodemCrc(data, length);
        check[0] = static_cast<unsigned char>(crc >> 8);
        check[1] = static_cast<unsigned char>(crc & 0xFF);
        checkLength = 2;
    }
    if (ZXmitStr(header, sizeof header) != 0 || ZXmitStr(data, length) != 0 || ZXmitStr(check, checkLength) != 0)
        return writeFailed;
    return 0;
}

// Writes all the bytes; a write that takes part of them goes on once the port
// is writable again, within the time-out.
int XmodemInterface::ZXmitStr(const unsigned char* data, int length) {
    int written = 0;
    while (written < length) {
        ssize_t n = ::write(fd, data + written, static_cast<size_t>(length - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return writeFailed;
        // Each wait gets the full time-out anew. It polls directly, so the hook set by
        // SetReceiverWait does not affect sending.
        pollfd wait{fd, POLLOUT, 0};
        if (poll(&wait, 1, timeoutSeconds * 1000) <= 0)
            return writeFailed;
    }
    return 0;
}

void XmodemInterface::ZStatus(int type, int value, const char* text) {
    (void)text;
    switch (type) {
    case Sent:
        // Stored at every verbosity, because GetBytesSent reports it.
        bytesSent = value;
        if (verbosity >= 2)
            std::fprintf(stderr, "sent: %6d bytes\n", value);
        break;
    case ReceiverTimeout:
        if (verbosity >= 1)
            std::fprintf(stderr, "receiver timeouts: %2d\n", value);
        break;
    case Cancelled: std::fprintf(stderr, "transfer cancelled by remote\n"); break;
    case DataErrors:
        if (verbosity >= 3)
            std::fprintf(stderr, "data errors: %2d\n", value);
        break;
    default: break;
    }
}
