// The storage controller on the other side of a pseudo-terminal: its boot
// code, an XMODEM receiver that takes the diagnostic firmware image, and the
// diagnostic firmware, which answers do-test packets with an ACK and a
// test-done packet. The simulator serves the master side on a thread of its
// own; the component opens the slave side as its serial port.
//
// Boot mode: sends the start character every second until a block comes;
// checks each block's number, complement and CRC (or sum); ACKs good and
// repeated blocks, NAKs bad ones, ACKs EOT. An image equal to the expected
// one (fill bytes 0x1A only in the last 128-byte block) switches to firmware
// mode; another stays in boot mode (said on standard error).
//
// Firmware mode: resynchronises on 02 08 F7, takes the length, checks the
// CRC and ignores bad frames; answers a good do-test packet with the ACK
// 02 08 F7 40 00 07 00 64 00 00 01 1A 52 at once, then a test-done packet
// (type 0x80) with the answer set for the test id.
//
// In process, setting DTR and then clearing it (through ModemLine, which
// tests install as the component's modem-line call) resets the controller
// into boot mode.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kpdsim {

using Bytes = std::vector<unsigned char>;

// What the simulated controller does, fault knobs included.
struct Options {
    bool bootMode = false;
    Bytes expectedImage;           // boot mode: the image that starts the firmware
    unsigned char startCharacter = 'C';  // 'C', 'G' or NAK (0x15)
    int startIntervalMs = 1000;
    // Boot-mode faults.
    bool noStart = false;         // never asks for the file
    int lateStartMs = -1;         // first start character only after this long
    int nakBlocks = 0;            // NAKs the first k blocks that arrive (good or not)
    int cancelAtBlock = 0;        // sends CAN CAN when block arrival n comes (1 = first)
    int singleCanAtBlock = 0;     // sends one CAN, then the ACK, at block arrival n
    int silenceAtBlock = 0;       // answers nothing from block arrival n on
    int restartAtBlock = 0;       // sends the start character again at block arrival n (no ACK)
    bool nakFirstEot = false;     // NAKs the first EOT
    // Firmware-mode faults.
    bool noAck = false;
    bool garbledAck = false;      // one bit of the ACK flipped
    bool badTestDoneCrc = false;
    bool shortTestDone = false;   // only the first 5 bytes of the test-done packet
    Bytes staleBytes;             // sent once, before anything else, when serving starts
    Bytes trailingBytes;          // sent after every test-done packet
    // Pacing of the line: microseconds per byte (173.6 at 57600 baud), 0
    // for none. Everything the controller sends goes at that pace, with a
    // pause of gapMs after every gapEvery bytes; the boot code answers a
    // block only after the block's own time on the line.
    double pacingMicros = 0;
    int gapEvery = 0;
    int gapMs = 0;
    // Stops reading the line (so that the port fills up).
    bool paused = false;
};

// The test-done answer for one test id.
struct Answer {
    unsigned char errorCount = 0;
    unsigned short returnCode = 0;
    Bytes data = Bytes(16, 0);
};

// A block the boot code took off the line.
struct Block {
    unsigned char header;  // SOH or STX
    unsigned char number;
    int length;
    bool good;
};

class Simulator {
public:
    explicit Simulator(const Options& options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The slave's path (/dev/pts/N).
    const std::string& SlavePath() const { return slavePath; }

    void SetAnswer(unsigned short testId, const Answer& answer);
    void SetPaused(bool paused);
    bool InBootMode() const { return bootMode.load(); }

    // What happened so far.
    std::vector<Block> Blocks() const;
    Bytes Image() const;
    int EotCount() const;
    std::vector<unsigned short> TestIds() const;
    std::vector<std::string> ModemLineLog() const;
    // Waits until the boot code has finished a transfer (EOT answered) or
    // the time is up; true when it finished.
    bool WaitForTransferEnd(int ms) const;

    // The component's modem-line call in process (ModemLines.h): records
    // "DTR on", "RTS on", "DTR off", ... for the simulator installed by
    // Install; DTR on then off resets into boot mode. Always succeeds.
    static int ModemLine(int fd, unsigned long request, int line);
    // Makes this simulator the one ModemLine reaches (null: none).
    static void Install(Simulator* simulator);

private:
    void Serve();
    void HandleBoot(const Bytes& input, size_t& used, bool& progress);
    void HandleFirmware(Bytes& pending);
    void Send(const Bytes& bytes);
    void BootReset();
    bool ImageMatches(const Bytes& image) const;

    Options options;
    int master = -1;
    int slave = -1;
    std::string slavePath;
    std::atomic<bool> stopping{false};
    std::atomic<bool> bootMode{false};
    std::atomic<bool> paused{false};
    std::thread server;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::map<unsigned short, Answer> answers;
    std::vector<Block> blocks;
    Bytes image;
    int eots = 0;
    bool transferEnded = false;  // an EOT was answered with ACK
    std::vector<unsigned short> testIds;
    std::vector<std::string> modemLog;
    bool dtr = false;
    // Boot state, touched by the serving thread and by resets.
    bool transferStarted = false;
    unsigned char expectedBlock = 1;
    int blockArrivals = 0;
    bool silent = false;
};

// The ACK the firmware sends for every good do-test packet.
extern const Bytes firmwareAck;
// CRC-16/XMODEM of bytes [from, to).
unsigned short Crc(const Bytes& bytes, size_t from, size_t to);
// The test-done packet for an answer.
Bytes TestDonePacket(const Answer& answer);

}  // namespace kpdsim
