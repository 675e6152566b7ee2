// The simulated storage controller: the pseudo-terminal, the serving thread,
// the boot code's XMODEM receiver and the diagnostic firmware's packets.
#include "platform/kpdsim/KpdSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <algorithm>
#include <stdexcept>

namespace kpdsim {

namespace {

// The XMODEM control bytes. SOH opens a block of 128 data bytes and STX one of 1024; FILL pads the
// last block.
const unsigned char SOH = 0x01;
const unsigned char STX = 0x02;
const unsigned char EOT = 0x04;
const unsigned char ACK = 0x06;
const unsigned char NAK = 0x15;
const unsigned char CAN = 0x18;
const unsigned char FILL = 0x1A;
// How long a block begun may stay incomplete before it is dropped and refused with a NAK.
const int incompleteBlockMs = 1000;
// The longest single wait for the line, and so how soon the loops look at the stopping flag again.
const int pollMs = 10;
// The bytes of a firmware frame before the part its length field counts. A frame is this header,
// the counted bytes and a two-byte CRC.
const size_t headerSize = 11;

// Guards the list below. Where both are needed it is taken before a simulator's own lock; taking
// them the other way round could deadlock.
std::mutex installedLock;
// The pointers are not owned; a simulator takes itself off the list in its destructor.
std::vector<Simulator*> installed;

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Counts a write under way while it lives: the simulator is not quiet
// until its bytes are all on the line.
class WriteUnderway {
public:
    explicit WriteUnderway(std::atomic<int>& count) : count_(count) { ++count_; }
    ~WriteUnderway() { --count_; }
    // A copy would lower the count once more than it was raised.
    WriteUnderway(const WriteUnderway&) = delete;
    WriteUnderway& operator=(const WriteUnderway&) = delete;

private:
    std::atomic<int>& count_;
};

}  // namespace

const Bytes initialSerialNumber = {'S', 'N', '1', '2', '3', '4', '5', '6', '7', '8', 0, 0};
const Bytes initialWwn = {0x50, 0x01, 0x43, 0x80, 0x12, 0x34, 0x56, 0x78};

namespace {

struct DefaultRow {
    unsigned short testId;
    unsigned short returnCode;
    enum { Zeros, Revision, DriveMap, CacheSize, Nvram } data;
};
// clang-format off
const DefaultRow defaultRows[] = {
    {2, 0xF0, DefaultRow::Revision},   {7, 0xF1, DefaultRow::Revision},   {45, 0xFC, DefaultRow::Revision},
    {77, 0xFC, DefaultRow::Revision},  {79, 0xFC, DefaultRow::Revision},  {80, 0xFC, DefaultRow::Revision},
    {98, 0xFC, DefaultRow::Revision},  {99, 0xFC, DefaultRow::Revision},  {100, 0xFC, DefaultRow::Revision},
    {101, 0xFC, DefaultRow::Revision}, {102, 0xFC, DefaultRow::Revision}, {103, 0xFC, DefaultRow::Revision},
    {104, 0xFC, DefaultRow::Revision}, {105, 0xFC, DefaultRow::Revision}, {40, 0xF7, DefaultRow::DriveMap},
    {74, 0xFA, DefaultRow::CacheSize}, {13, 0xF4, DefaultRow::Nvram},     {32, 0xF4, DefaultRow::Nvram},
    {34, 0xF4, DefaultRow::Nvram},     {36, 0xF4, DefaultRow::Nvram},     {38, 0xF4, DefaultRow::Nvram},
    {46, 0xF4, DefaultRow::Nvram},     {81, 0xF4, DefaultRow::Nvram},     {83, 0xF4, DefaultRow::Nvram},
    {85, 0xF4, DefaultRow::Nvram},     {87, 0xF4, DefaultRow::Nvram},     {90, 0xF4, DefaultRow::Nvram},
    {71, 0xF5, DefaultRow::Nvram},     {68, 0xF6, DefaultRow::Nvram},
};
// clang-format on
const unsigned short answerOnlyId = 0;
// The battery test reads a charge from a nonzero error count.
const unsigned short batteryId = 21;
// These four ids are tied together by state: what the write tests store is what the read tests
// answer with later.
const unsigned short writeSerialId = 5;
const unsigned short readSerialId = 89;
const unsigned short writeWwnId = 12;
const unsigned short readWwnId = 8;
// The 11-byte header is followed by six counted bytes, the last two of which are the test id at 15
// and 16, so the test's own data starts here.
const size_t packetDataAt = 17;

// Fills up with zeros to exactly the given size; a longer input would be cut.
Bytes Padded(const Bytes& bytes, size_t size) {
    Bytes padded(bytes);
    padded.resize(size, 0);
    return padded;
}

}  // namespace

// Works out the answer for an id when none was set. An id outside the table keeps the initial
// values of Answer, apart from the two ids handled first. Id 40, for example, gets return code
// 0xF7 and eight zero bytes.
Answer DefaultAnswer(unsigned short testId) {
    Answer answer;
    if (testId == answerOnlyId)
        answer.testDoneAfter = -1;
    if (testId == batteryId)
        answer.errorCount = 1;
    for (const DefaultRow& row : defaultRows) {
        if (row.testId != testId)
            continue;
        answer.returnCode = row.returnCode;
        switch (row.data) {
        case DefaultRow::Revision: answer.data = Padded(Bytes{'0', '1', '0', '0'}, 16); break;
        case DefaultRow::DriveMap: answer.data = Bytes(8, 0); break;
        case DefaultRow::CacheSize: answer.data = Bytes{1, 0, 0, 0, 0, 0, 0, 0x80, 1, 0, 0, 0, 0, 0, 0, 0x80}; break;
        case DefaultRow::Nvram:
            answer.data.resize(256);
            // Each byte holds its own index, 0 to 255, so a shifted or lost byte shows up in what
            // the host reads.
            for (size_t i = 0; i < answer.data.size(); ++i)
                answer.data[i] = static_cast<unsigned char>(i);
            break;
        case DefaultRow::Zeros: break;
        }
    }
    return answer;
}

// A complete frame with a length field of zero: the 11-byte header and the two closing bytes.
const Bytes firmwareAck = {0x02, 0x08, 0xF7, 0x40, 0x00, 0x07, 0x00, 0x64, 0x00, 0x00, 0x01, 0x1A, 0x52};

// The CRC-16 of XMODEM: polynomial 0x1021, starting from 0, highest bit first, over the bytes from
// `from` up to but not including `to`. The single byte 0x01 gives 0x1021.
unsigned short Crc(const Bytes& bytes, size_t from, size_t to) {
    unsigned crc = 0;
    for (size_t i = from; i < to; ++i) {
        crc ^= static_cast<unsigned>(bytes[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        // The shifts push bits above the sixteenth. They do not disturb the test of bit 15, but
        // have to go before the next byte.
        crc &= 0xFFFF;
    }
    return static_cast<unsigned short>(crc);
}

Bytes TestDonePacket(const Answer& answer) {
    // The length counts the last five bytes of the head as well as the data. With 16 data bytes it
    // is 21, and the whole packet is 11 + 21 + 2 = 34 bytes.
    size_t length = answer.data.size() + 5;
    const unsigned char head[] = {0x02,
                                  0x08,
                                  0xF7,
                                  0x40,
                                  0x00,
                                  0x07,
                                  0x00,
                                  0x80,
                                  static_cast<unsigned char>(length & 0xFF),
                                  static_cast<unsigned char>(length >> 8),
                                  0x01,
                                  0x01,
                                  0x00,
                                  answer.errorCount,
                                  static_cast<unsigned char>(answer.returnCode & 0xFF),
                                  static_cast<unsigned char>(answer.returnCode >> 8)};
    Bytes packet(sizeof head + answer.data.size() + 2);
    std::copy(std::begin(head), std::end(head), packet.begin());
    std::copy(answer.data.begin(), answer.data.end(), packet.begin() + static_cast<long>(sizeof head));
    // The CRC leaves out the first byte and its own two places, and is stored low byte first,
    // unlike the CRC of an XMODEM block.
    unsigned short crc = Crc(packet, 1, packet.size() - 2);
    packet[packet.size() - 2] = static_cast<unsigned char>(crc & 0xFF);
    packet[packet.size() - 1] = static_cast<unsigned char>(crc >> 8);
    return packet;
}

// Opens both ends of the terminal, sets the starting state and launches the serving thread. Raises
// std::runtime_error when the terminal cannot be set up.
Simulator::Simulator(const Options& chosen) : options(chosen) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after the master has been granted and unlocked.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    slavePath = name;
    // The slave stays open, so that the master never reads end of file
    // while the component has the port closed; it is raw from the start.
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's slave");
    // The device number identifies the terminal whichever descriptor is used, which lets ModemLine
    // match a port the host opened itself.
    struct stat terminal {};
    if (fstat(slave, &terminal) == 0)
        slaveDevice = terminal.st_rdev;
    struct termios raw {};
    tcgetattr(slave, &raw);
    // Without raw mode the terminal would echo input and treat some byte values as control
    // characters, which would spoil binary packets.
    cfmakeraw(&raw);
    cfsetispeed(&raw, B57600);
    cfsetospeed(&raw, B57600);
    tcsetattr(slave, TCSANOW, &raw);
    // A full terminal must not block the writer, or Send could not notice that the simulator is
    // stopping.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    bootMode = options.bootMode;
    paused = options.paused;
    serialNumber = initialSerialNumber;
    wwn = initialWwn;
    // Started last, because Serve uses the descriptors and the state set above from its first
    // step.
    server = std::thread([this] { Serve(); });
}

Simulator::~Simulator() {
    {
        // Leaving the list comes first: SleepHook and ModemLine hold this lock while they use a
        // simulator, so once it is released here neither can reach this one.
        std::lock_guard<std::mutex> guard(installedLock);
        installed.erase(std::remove(installed.begin(), installed.end(), this), installed.end());
    }
    stopping = true;
    // The thread has to be over before the descriptors it polls and writes are closed.
    if (server.joinable())
        server.join();
    if (slave >= 0)
        close(slave);
    if (master >= 0)
        close(master);
}

// Adds a simulator once, however often it is called; null empties the list. An installed simulator
// is also told to count the host's pauses, which then decide when a held packet goes out.
void Simulator::Install(Simulator* simulator) {
    std::lock_guard<std::mutex> guard(installedLock);
    if (!simulator) {
        installed.clear();
        return;
    }
    if (std::find(installed.begin(), installed.end(), simulator) == installed.end())
        installed.push_back(simulator);
    simulator->CountHostPauses(true);
}

void Simulator::Uninstall(Simulator* simulator) {
    std::lock_guard<std::mutex> guard(installedLock);
    installed.erase(std::remove(installed.begin(), installed.end(), simulator), installed.end());
}

// Passes one pause of the host to all installed simulators. The list stays locked throughout, so
// none of them can be destroyed while it is still sending.
void Simulator::SleepHook(short ms) {
    std::lock_guard<std::mutex> guard(installedLock);
    for (Simulator* simulator : installed)
        simulator->HostPause(ms);
}

// Records the pause and, if it was the last one a held packet waited for, sends that packet on the
// calling thread.
void Simulator::HostPause(short ms) {
    // Only the polls count: the pause right after a send may come before
    // the packet has crossed the pseudo-terminal.
    const short hostPollMs = 1000;
    std::optional<WriteUnderway> underway;
    Bytes due;
    {
        std::lock_guard<std::mutex> guard(lock);
        pauses.push_back(ms);
        // The countdown is the last condition, so it moves only for a counted poll with a packet
        // held. With an answer set to 3, the third poll brings it to 0 and releases the packet.
        if (ms == hostPollMs && countPauses && !delayed.empty() && --pausesLeft <= 0) {
            // The write is counted before the packet leaves `delayed`, both under the lock;
            // otherwise Quiet could find neither a held packet nor a write.
            underway.emplace(writing);
            due.swap(delayed);
        }
    }
    // Sent after the lock is released, since writing can take long and the serving thread and the
    // readers of the state need the lock.
    if (!due.empty())
        Send(due);
}

bool Simulator::Quiet() const {
    // In the order the simulator goes through them, so that no answer
    // falls between two looks: what the host wrote is unread (a poll, not
    // a count of the bytes read in: it also takes in what is still on its
    // way across the pseudo-terminal), or taken off the line and being
    // answered (marked before the read), or held for its time, or taken
    // out to be written (counted under the lock that holds it) until it is
    // all on the line.
    pollfd wait{master, POLLIN, 0};
    // Anything but "nothing to read" counts as not quiet, a failed poll included.
    if (poll(&wait, 1, 0) != 0)
        return false;
    if (handling || paused)
        return false;
    // The boot loader asks for the file until a transfer starts, and
    // answers a block begun once it is whole or late.
    if (bootMode && partialBlock)
        return false;
    {
        std::lock_guard<std::mutex> guard(lock);
        // A packet held for its time will go out by itself, so it counts as activity. One held for
        // the host's pauses moves only when the host does, and leaves the simulator quiet.
        if (!countPauses && !delayed.empty())
            return false;
        if (bootMode && !transferStarted && !options.noStart)
            return false;
    }
    return writing == 0;
}

// True when every installed simulator is quiet, and so also when none is installed.
bool Simulator::AllQuiet() {
    std::lock_guard<std::mutex> guard(installedLock);
    for (const Simulator* simulator : installed)
        if (!simulator->Quiet())
            return false;
    return true;
}

// Sends a held packet once its time has come. It does nothing while the host's pauses are counted,
// as HostPause releases the packet then.
void Simulator::SendDue() {
    // A held packet taken out is being written from then on.
    std::optional<WriteUnderway> underway;
    Bytes due;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (countPauses || delayed.empty() || Clock::now() < delayedDue)
            return;
        underway.emplace(writing);
        due.swap(delayed);
    }
    Send(due);
}

// Like the other readers of the state, this returns a copy made under the lock, so the caller can
// look at it while the serving thread goes on.
std::vector<Bytes> Simulator::Packets() const {
    std::lock_guard<std::mutex> guard(lock);
    return packets;
}

Bytes Simulator::SerialNumber() const {
    std::lock_guard<std::mutex> guard(lock);
    return serialNumber;
}

Bytes Simulator::Wwn() const {
    std::lock_guard<std::mutex> guard(lock);
    return wwn;
}

std::vector<short> Simulator::Pauses() const {
    std::lock_guard<std::mutex> guard(lock);
    return pauses;
}

// Takes the place of the host's modem line request. TIOCMBIS switches the line on and any other
// request switches it off. The result is 0 even with no simulator installed.
int Simulator::ModemLine(int fd, unsigned long request, int line) {
    std::lock_guard<std::mutex> guard(installedLock);
    if (installed.empty())
        return 0;
    // The simulator whose terminal the descriptor is; the first installed
    // one for a descriptor of none of them.
    Simulator* chosen = installed.front();
    struct stat port {};
    if (fd >= 0 && fstat(fd, &port) == 0)
        for (Simulator* simulator : installed)
            if (S_ISCHR(port.st_mode) && port.st_rdev == simulator->slaveDevice)
                chosen = simulator;
    Simulator& sim = *chosen;
    bool on = request == TIOCMBIS;
    std::string name = line == TIOCM_DTR ? "DTR" : line == TIOCM_RTS ? "RTS" : "line " + std::to_string(line);
    bool reset = false;
    {
        std::lock_guard<std::mutex> state(sim.lock);
        sim.modemLog.push_back(name + (on ? " on" : " off"));
        if (line == TIOCM_DTR) {
            // Only the change of DTR from on to off resets the controller; switching it off again
            // while it is off does nothing.
            reset = sim.dtr && !on;
            sim.dtr = on;
        }
    }
    // BootReset takes the same lock, which is not recursive, so it has to wait until the block
    // above has released it.
    if (reset)
        sim.BootReset();
    return 0;
}

// Back to the boot code waiting for block 1. Arrivals count from zero again, so the faults set for
// a certain block can strike in the next transfer too. Stored serial number, WWN, set answers and
// the logs of packets and test ids stay.
void Simulator::BootReset() {
    std::lock_guard<std::mutex> guard(lock);
    bootMode = true;
    transferStarted = false;
    expectedBlock = 1;
    blockArrivals = 0;
    silent = false;
    image.clear();
    blocks.clear();
    eots = 0;
    transferEnded = false;
}

// An answer set here wins over the default one, and also over the stored serial number and WWN for
// the ids that read them.
void Simulator::SetAnswer(unsigned short testId, const Answer& answer) {
    std::lock_guard<std::mutex> guard(lock);
    answers[testId] = answer;
}

// While paused, Serve leaves the host's bytes unread in the terminal; a held packet whose time
// comes is still sent.
void Simulator::SetPaused(bool on) { paused = on; }

std::vector<Block> Simulator::Blocks() const {
    std::lock_guard<std::mutex> guard(lock);
    return blocks;
}

Bytes Simulator::Image() const {
    std::lock_guard<std::mutex> guard(lock);
    return image;
}

int Simulator::EotCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return eots;
}

std::vector<unsigned short> Simulator::TestIds() const {
    std::lock_guard<std::mutex> guard(lock);
    return testIds;
}

std::vector<std::string> Simulator::ModemLineLog() const {
    std::lock_guard<std::mutex> guard(lock);
    return modemLog;
}

bool Simulator::WaitForTransferEnd(int ms) const {
    std::unique_lock<std::mutex> guard(lock);
    // The condition is checked again at each wake-up, because firmware packets notify the same
    // variable. It gives true at once for a transfer already over and false when the time runs
    // out.
    return changed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return transferEnded; });
}

// Writes all the bytes, in as many pieces as needed, until done, stopped or failed.
void Simulator::Send(const Bytes& bytes) {
    WriteUnderway underway(writing);
    // Both the serving thread and the host's thread, through HostPause, can send; one at a time
    // keeps the bytes of a packet together.
    std::lock_guard<std::mutex> one(sending);
    size_t at = 0;
    while (at < bytes.size() && !stopping) {
        // With pacing, each byte is written alone and followed by its time on the wire.
        size_t chunk = options.pacingMicros > 0 ? 1 : bytes.size() - at;
        ssize_t n = write(master, bytes.data() + at, chunk);
        if (n > 0) {
            at += static_cast<size_t>(n);
            if (options.pacingMicros > 0)
                std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(options.pacingMicros));
            // The gap depends on where a write ended. With pacing and a gap every 4 bytes, ten
            // bytes pause after the 4th and the 8th; no gap follows the final byte.
            if (options.gapEvery > 0 && at % static_cast<size_t>(options.gapEvery) == 0 && at < bytes.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(options.gapMs));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        // The terminal is full or the call was interrupted. The wait is short so that the loop
        // soon checks the stopping flag again.
        pollfd wait{master, POLLOUT, 0};
        poll(&wait, 1, pollMs);
    }
}

// True when the received bytes are the expected image followed by nothing but FILL, fewer than 128
// of them. An image of 300 bytes arrives as three 128-byte blocks, 384 bytes with 84 of padding.
bool Simulator::ImageMatches(const Bytes& received) const {
    const Bytes& expected = options.expectedImage;
    if (received.size() < expected.size() || received.size() - expected.size() >= 128)
        return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (received[i] != expected[i])
            return false;
    for (size_t i = expected.size(); i < received.size(); ++i)
        if (received[i] != FILL)
            return false;
    return true;
}

// Takes one whole unit (a block, EOT or a stray byte) from the front of the
// input when it is there; `used` says how many bytes it took.
void Simulator::HandleBoot(const Bytes& input, size_t& used, bool& progress) {
    // Leaving with `progress` false tells Serve that more bytes are needed; nothing may be taken
    // from the input then.
    used = 0;
    progress = false;
    if (input.empty())
        return;
    unsigned char first = input[0];
    Bytes reply;
    if (first == EOT) {
        used = 1;
        progress = true;
        bool nak;
        bool matches;
        {
            std::lock_guard<std::mutex> guard(lock);
            // A receiver gone silent takes the EOT off the line but neither counts nor answers it.
            if (silent)
                return;
            // With this option the first EOT is refused, so the sender has to repeat it before the
            // transfer can end.
            nak = options.nakFirstEot && eots == 0;
            ++eots;
            matches = !nak && ImageMatches(image);
        }
        // The mode changes before the answer goes, so that whoever sees the
        // answer sees the firmware running.
        if (matches)
            bootMode = false;
        else if (!nak)
            std::fprintf(stderr, "kpdsim: the image received is not the expected one; staying in boot mode\n");
        // A wrong image is acknowledged as well; it shows only in the controller staying in boot
        // mode.
        Send(Bytes{static_cast<unsigned char>(nak ? NAK : ACK)});
        if (!nak) {
            std::lock_guard<std::mutex> guard(lock);
            // Set after the answer is written, so whoever waits for the end of the transfer finds
            // the answer already sent.
            transferEnded = true;
        }
        changed.notify_all();
        return;
    }
    if (first != SOH && first != STX) {
        used = 1;  // noise, a CAN of the sender, ...
        progress = true;
        return;
    }
    int length = first == STX ? 1024 : 128;
    // The character the receiver asks with settles the check: NAK means a one-byte sum, anything
    // else a two-byte CRC. A 128-byte block is then 3 + 128 + 1 = 132 or 133 bytes long.
    size_t checkLength = options.startCharacter == NAK ? 1 : 2;
    size_t whole = 3 + static_cast<size_t>(length) + checkLength;
    if (input.size() < whole)
        return;
    used = whole;
    progress = true;
    if (options.pacingMicros > 0)  // the block's time on the wire before the answer can go
        std::this_thread::sleep_for(
            std::chrono::duration<double, std::micro>(options.pacingMicros * static_cast<double>(whole)));
    unsigned char number = input[1];
    // The block number is followed by its complement, so the two add up to 0xFF, as 0x01 and 0xFE
    // do.
    bool good = static_cast<unsigned char>(input[1] + input[2]) == 0xFF;
    if (checkLength == 1) {
        unsigned sum = 0;
        for (int i = 0; i < length; ++i)
            sum += input[3 + static_cast<size_t>(i)];
        good = good && (sum & 0xFF) == input[3 + static_cast<size_t>(length)];
    } else {
        unsigned short crc = Crc(input, 3, 3 + static_cast<size_t>(length));
        // XMODEM sends the CRC high byte first.
        good = good && crc == ((input[3 + static_cast<size_t>(length)] << 8) | input[4 + static_cast<size_t>(length)]);
    }
    int arrival;
    {
        std::lock_guard<std::mutex> guard(lock);
        transferStarted = true;
        // Counts every whole block, repeated and damaged ones included. The options that name a
        // block mean this arrival count, not the number inside the block.
        arrival = ++blockArrivals;
        blocks.push_back(Block{first, number, length, good});
        // Silence lasts from this arrival on, for later blocks and EOTs too, until a boot reset
        // ends it.
        if (options.silenceAtBlock > 0 && arrival >= options.silenceAtBlock)
            silent = true;
        if (silent)
            return;
    }
    // The block is logged but not added to the image, since this returns before it is stored.
    if (options.cancelAtBlock == arrival) {
        Send(Bytes{CAN, CAN});
        return;
    }
    if (options.restartAtBlock == arrival) {
        Send(Bytes{options.startCharacter});
        return;
    }
    // The first `nakBlocks` arrivals are refused even when they are good, and a damaged block
    // always is.
    if (arrival <= options.nakBlocks || !good) {
        Send(Bytes{NAK});
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // Only the block expected next extends the image. The one before it is a repeat, sent when
        // the sender missed the answer: it is acknowledged without being stored twice. Any other
        // number gets a NAK.
        if (number == expectedBlock) {
            image.insert(image.end(), input.begin() + 3, input.begin() + 3 + length);
            ++expectedBlock;
        } else if (number != static_cast<unsigned char>(expectedBlock - 1)) {
            reply = Bytes{NAK};
        }
    }
    // The block has been accepted by now; the lone CAN before its ACK tests whether the sender
    // wrongly takes one CAN as a cancel.
    if (reply.empty() && options.singleCanAtBlock == arrival)
        reply = Bytes{CAN, ACK};
    Send(reply.empty() ? Bytes{ACK} : reply);
}

// Takes every whole frame out of `pending` and answers it. An incomplete frame stays there for the
// next read, and bytes before a frame start are dropped.
void Simulator::HandleFirmware(Bytes& pending) {
    for (;;) {
        size_t start = 0;
        // Looks for the three bytes that open a frame; the bound keeps all three comparisons
        // inside the buffer.
        while (start + 3 <= pending.size() &&
               !(pending[start] == 0x02 && pending[start + 1] == 0x08 && pending[start + 2] == 0xF7))
            ++start;
        if (start + 3 > pending.size()) {
            // Keep a possible beginning of a frame.
            size_t keep = std::min<size_t>(pending.size(), 2);
            pending.erase(pending.begin(), pending.end() - static_cast<long>(keep));
            return;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(start));
        if (pending.size() < headerSize)
            return;
        // The length is low byte first. A length of 6 makes a frame of 11 + 6 + 2 = 19 bytes.
        size_t length = pending[8] | (pending[9] << 8);
        size_t whole = headerSize + length + 2;
        if (pending.size() < whole)
            return;
        unsigned short crc = Crc(pending, 1, whole - 2);
        // A length of at least 6 guarantees that the test id at 15 and 16 lies within the counted
        // bytes and is not read from the CRC.
        bool good = crc == (pending[whole - 2] | (pending[whole - 1] << 8)) && pending[7] == 0x70 && length >= 6;
        if (!good) {
            // Only one byte goes, because a real frame may begin inside what looked like this one.
            pending.erase(pending.begin());  // resynchronise after this start
            continue;
        }
        unsigned short testId = static_cast<unsigned short>(pending[15] | (pending[16] << 8));
        Bytes packet(pending.begin(), pending.begin() + static_cast<long>(whole));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(whole));
        Answer answer;
        {
            std::lock_guard<std::mutex> guard(lock);
            testIds.push_back(testId);
            packets.push_back(packet);
            // 17 + 12 + 2 = 31 bytes are needed for a whole serial number before the CRC; a
            // shorter packet leaves the stored one alone.
            if (testId == writeSerialId && packet.size() >= packetDataAt + 12 + 2)
                serialNumber.assign(packet.begin() + packetDataAt, packet.begin() + packetDataAt + 12);
            if (testId == writeWwnId && packet.size() >= packetDataAt + 8 + 2)
                wwn.assign(packet.begin() + packetDataAt, packet.begin() + packetDataAt + 8);
            // The answer is chosen after the writes above and under the same lock, so it reflects
            // the numbers as they now stand.
            auto found = answers.find(testId);
            if (found != answers.end()) {
                answer = found->second;
            } else {
                answer = DefaultAnswer(testId);
                if (testId == readSerialId) {
                    answer.returnCode = 0xF2;
                    answer.data = Padded(serialNumber, 16);
                } else if (testId == readWwnId) {
                    answer.returnCode = 0xF3;
                    answer.data = Padded(wwn, 16);
                }
            }
        }
        changed.notify_all();
        // Without an acknowledgement no result follows either; the next frame is looked at.
        if (options.noAck || answer.ack == AckKind::Missing)
            continue;
        Bytes ack = firmwareAck;
        // One flipped bit in the header, with the closing bytes left as they were.
        if (options.garbledAck || answer.ack == AckKind::Garbled)
            ack[5] ^= 0x01;
        Send(ack);
        if (answer.testDoneAfter < 0)
            continue;
        Bytes done = TestDonePacket(answer);
        if (options.badTestDoneCrc)
            done.back() ^= 0xFF;
        // Cut to less than a header, so that the host waits for a length that never comes.
        // Trailing bytes are added after the cut and are therefore sent whole.
        if (options.shortTestDone)
            done.resize(5);
        done.insert(done.end(), options.trailingBytes.begin(), options.trailingBytes.end());
        if (answer.testDoneAfter > 0) {
            std::lock_guard<std::mutex> guard(lock);
            delayed = done;
            // The one number serves as a count of polls and, below, as milliseconds. Which of them
            // applies is settled later, by whether the host's pauses are being counted.
            pausesLeft = answer.testDoneAfter;
            delayedDue = Clock::now() + std::chrono::milliseconds(answer.testDoneAfter);
            continue;
        }
        Send(done);
    }
}

// The serving thread: each round asks for the file if it is time, sends what is due, then reads
// and answers what the host wrote. Everything read but not yet used stays in `pending` between
// rounds.
void Simulator::Serve() {
    Send(options.staleBytes);
    Bytes pending;
    Clock::time_point started = Clock::now();
    Clock::time_point lastStart;
    bool startSent = false;
    Clock::time_point partialSince = Clock::now();
    while (!stopping) {
        // What the last bytes asked for has been sent; a block begun waits
        // for the rest (or for its time, then a NAK).
        partialBlock = bootMode && !pending.empty();
        // Cleared only here, after the answers are sent and `partialBlock` is up to date, so that
        // Quiet sees no gap between the two.
        handling = false;
        bool asking;
        {
            std::lock_guard<std::mutex> guard(lock);
            asking = bootMode && !transferStarted && !options.noStart;
        }
        // A receiver that has the first bytes of a block stops asking.
        if (!pending.empty())
            asking = false;
        // A negative `lateStartMs` means no delay; otherwise it runs from the start of this
        // thread. The first request goes out at once and repeats come at the set interval.
        if (asking && (options.lateStartMs < 0 || MillisecondsSince(started) >= options.lateStartMs) &&
            (!startSent || MillisecondsSince(lastStart) >= options.startIntervalMs)) {
            Send(Bytes{options.startCharacter});
            lastStart = Clock::now();
            startSent = true;
        }
        // Forgetting the last request makes the next boot reset ask immediately instead of waiting
        // out the interval.
        if (!asking)
            startSent = false;
        SendDue();
        pollfd wait{master, POLLIN, 0};
        // While paused the poll is skipped, and the sleep below stands in for its wait so that the
        // loop does not spin.
        if (paused || poll(&wait, 1, pollMs) <= 0) {
            if (paused)
                std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
            // The NAK makes the sender repeat the block from its start, which is why the part
            // already received must be dropped.
            if (bootMode && !pending.empty() && MillisecondsSince(partialSince) > incompleteBlockMs) {
                pending.clear();  // a block that never completed
                Send(Bytes{NAK});
            }
            continue;
        }
        // Set before the read: once the bytes are off the line, this flag is all that tells Quiet
        // they are not answered yet.
        handling = true;
        unsigned char bytes[4096];
        ssize_t n = read(master, bytes, sizeof bytes);
        if (n <= 0)
            continue;
        // The time of a partial block runs from its first bytes; later pieces do not extend it.
        if (pending.empty())
            partialSince = Clock::now();
        pending.insert(pending.end(), bytes, bytes + n);
        if (bootMode) {
            // One read can bring several units, so they are handled until one is incomplete or the
            // image has been accepted.
            for (;;) {
                size_t used = 0;
                bool progress = false;
                HandleBoot(pending, used, progress);
                if (!progress)
                    break;
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
                partialSince = Clock::now();
                // The bytes after an accepted image belong to the firmware, not to the boot code.
                if (!bootMode)
                    break;
            }
        }
        // Tested anew rather than as an else, so that bytes left over when the boot code hands
        // over are handled in the same round.
        if (!bootMode)
            HandleFirmware(pending);
    }
}

}  // namespace kpdsim
