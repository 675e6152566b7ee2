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
// (type 0x80) with the answer for the test id (DefaultAnswer unless one is
// set). Test 5 stores the serial number of its packet, test 12 the WWN.
//
// In process, setting DTR and then clearing it (through ModemLine, which
// tests install as the component's modem-line call) resets the controller
// into boot mode.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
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
    Bytes expectedImage;                 // boot mode: the image that starts the firmware
    unsigned char startCharacter = 'C';  // 'C', 'G' or NAK (0x15)
    int startIntervalMs = 1000;
    // Boot-mode faults.
    bool noStart = false;      // never asks for the file
    int lateStartMs = -1;      // first start character only after this long
    int nakBlocks = 0;         // NAKs the first k blocks that arrive (good or not)
    int cancelAtBlock = 0;     // sends CAN CAN when block arrival n comes (1 = first)
    int singleCanAtBlock = 0;  // sends one CAN, then the ACK, at block arrival n
    int silenceAtBlock = 0;    // answers nothing from block arrival n on
    int restartAtBlock = 0;    // sends the start character again at block arrival n (no ACK)
    bool nakFirstEot = false;  // NAKs the first EOT
    // Firmware-mode faults.
    bool noAck = false;
    bool garbledAck = false;  // one bit of the ACK flipped
    bool badTestDoneCrc = false;
    bool shortTestDone = false;  // only the first 5 bytes of the test-done packet
    Bytes staleBytes;            // sent once, before anything else, when serving starts
    Bytes trailingBytes;         // sent after every test-done packet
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

// How the firmware acknowledges a do-test packet.
enum class AckKind { Valid, Missing, Garbled };

// The firmware's answer to one test id.
struct Answer {
    unsigned char errorCount = 0;
    unsigned short returnCode = 0;
    Bytes data = Bytes(16, 0);
    AckKind ack = AckKind::Valid;
    // The test-done packet: sent with the ACK (0), after that many of the
    // host's one-second pauses, its polls (in process, counted through
    // HostPause; in the program, milliseconds), or never (-1).
    int testDoneAfter = 0;
};

// The answer the firmware gives a test id unless one is set: the revision
// tests their success code and "0100", the drive map (40) 0xF7 and eight
// zero bytes, the serial number (89) the stored one with 0xF2, the cache
// size (74) 0xFA and two present 128-MB DIMMs, the WWN (8) the stored one
// with 0xF3, the NVRAM tests their code and 256 bytes, test 0 the ACK only,
// the battery (21) error count 1 and return code 0 (charged), every other id
// error count 0 and return code 0 (the LED tests thus report mode 0, solid,
// in their first data byte).
Answer DefaultAnswer(unsigned short testId);
// The serial number and WWN the controller holds from the start.
extern const Bytes initialSerialNumber;
extern const Bytes initialWwn;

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
    // Every packet the firmware took, byte for byte.
    std::vector<Bytes> Packets() const;
    // The stored serial number (12 bytes) and WWN (8 bytes).
    Bytes SerialNumber() const;
    Bytes Wwn() const;

    // One pause of the host (in process, through SleepHook): records it and,
    // for a one-second pause (a poll; the host has read the ACK before it),
    // counts it and sends a test-done packet whose pauses are up. Without
    // pauses counted (the program), a delayed test-done packet waits its
    // milliseconds instead.
    void HostPause(short ms);
    void CountHostPauses(bool on) { countPauses = on; }
    // The pauses the host made, in milliseconds, in order.
    std::vector<short> Pauses() const;
    // The host's sleep hook in process (JvrTime.h): the pause of the
    // simulator installed by Install. Counting starts with Install.
    static void SleepHook(short ms);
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
    // "DTR on", "RTS on", "DTR off", ... for the installed simulator whose
    // terminal the descriptor is (the first installed one for any other
    // descriptor); DTR on then off resets into boot mode. Always succeeds.
    static int ModemLine(int fd, unsigned long request, int line);
    // Adds the simulator to those that ModemLine and SleepHook reach (null:
    // removes them all); SleepHook gives every installed one the pause.
    static void Install(Simulator* simulator);
    static void Uninstall(Simulator* simulator);
    // Whether the simulator sends nothing until it is given more bytes or
    // a host pause: it has nothing unread on its line, handles no packet,
    // is writing none and holds none that waits for its time; in boot mode
    // it no longer asks for the file and holds no block begun.
    bool Quiet() const;
    // Whether every installed simulator is quiet.
    static bool AllQuiet();

private:
    void Serve();
    void HandleBoot(const Bytes& input, size_t& used, bool& progress);
    void HandleFirmware(Bytes& pending);
    void Send(const Bytes& bytes);
    void BootReset();
    bool ImageMatches(const Bytes& image) const;

    void SendDue();

    Options options;
    int master = -1;
    int slave = -1;
    std::string slavePath;
    dev_t slaveDevice = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> bootMode{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> handling{true};       // bytes taken off the line are being answered
    std::atomic<int> writing{0};            // sends under way (a held packet's among them)
    std::atomic<bool> partialBlock{false};  // boot mode: a block's first bytes wait for the rest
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
    // Firmware state.
    std::vector<Bytes> packets;
    Bytes serialNumber;
    Bytes wwn;
    std::vector<short> pauses;
    std::atomic<bool> countPauses{false};
    Bytes delayed;  // a test-done packet waiting
    int pausesLeft = 0;
    std::chrono::steady_clock::time_point delayedDue;
    std::mutex sending;
};

// The ACK the firmware sends for every good do-test packet.
extern const Bytes firmwareAck;
// CRC-16/XMODEM of bytes [from, to).
unsigned short Crc(const Bytes& bytes, size_t from, size_t to);
// The test-done packet for an answer.
Bytes TestDonePacket(const Answer& answer);

}  // namespace kpdsim
