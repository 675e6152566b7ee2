// XMODEM-1K sending to the simulated controller's boot code: block layout,
// check values, numbering, the receiver's repeats and cancels, the failures
// and their statuses, and the terminal settings afterwards.
#include "tc/storage/tests/SimulatedPort.h"

#include "tc/storage/XmodemInterface.h"
#include "testsupport/Eventually.h"
#include "testsupport/ThreadState.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using storagetest::SimulatedPort;

namespace {

const int shortTimeout = 2;  // seconds; the component's 60 would only slow the failures down

kpdsim::Bytes Image(size_t size) {
    kpdsim::Bytes image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<unsigned char>((i * 31 + i / 251) & 0xFF);
    return image;
}

kpdsim::Options Boot(const kpdsim::Bytes& image, unsigned char start = 'C') {
    kpdsim::Options options;
    options.bootMode = true;
    options.expectedImage = image;
    options.startCharacter = start;
    // The sender may take a start and be held up before its first block goes
    // out; a start repeated meanwhile makes it send block 1 again, as the
    // protocol wants. A quarter second between starts makes such a delay
    // unlikely even on a loaded machine, and costs each transfer little.
    options.startIntervalMs = 250;
    return options;
}

struct Transfer {
    int status;
    std::vector<kpdsim::Block> blocks;
    kpdsim::Bytes image;
    bool firmwareRunning;
    int eots;
    struct termios after;
};

Transfer Send(const kpdsim::Options& options, const kpdsim::Bytes& file, bool withFile = true,
              struct termios* before = nullptr) {
    SimulatedPort port(options);
    std::string path = port.scratch.Write("DIAG.BIN", std::string(file.begin(), file.end()));
    if (!withFile)
        path = port.scratch.File("missing/DIAG.BIN");
    port.device.Open();
    int fd = port.device.GetDeviceFileDescriptor();
    if (before) {
        struct termios marked {};
        tcgetattr(fd, &marked);
        marked.c_iflag |= IXANY;
        tcsetattr(fd, TCSANOW, &marked);
        tcgetattr(fd, before);
    }
    XmodemInterface transfer;
    transfer.SetTimeout(shortTimeout);
    transfer.SetVerbosity(1);
    Transfer result;
    result.status = transfer.DownloadDiag(fd, path.c_str());
    if (result.status == 0)
        port.simulator.WaitForTransferEnd(2000);
    result.blocks = port.simulator.Blocks();
    result.image = port.simulator.Image();
    result.firmwareRunning = !port.simulator.InBootMode();
    result.eots = port.simulator.EotCount();
    tcgetattr(fd, &result.after);
    return result;
}

std::string Layout(const std::vector<kpdsim::Block>& blocks) {
    std::string text;
    for (const kpdsim::Block& block : blocks)
        text += (block.header == 0x02 ? "STX" : "SOH") + std::to_string(block.number) + (block.good ? "" : "!") + " ";
    return text;
}

kpdsim::Bytes Padded(const kpdsim::Bytes& image) {
    kpdsim::Bytes padded = image;
    size_t tail = image.size() % 1024;
    if (tail != 0 && tail % 128 != 0)
        padded.resize(image.size() + 128 - tail % 128, 0x1A);
    return padded;
}

TEST(Xmodem, FilesArriveIntactInTheirBlocks) {
    struct Case {
        size_t size;
        const char* layout;
    } cases[] = {
        {0, ""},
        {1000, "SOH1 SOH2 SOH3 SOH4 SOH5 SOH6 SOH7 SOH8 "},
        {1100, "STX1 SOH2 "},
        {2048, "STX1 STX2 "},
    };
    for (unsigned char start : {'C', 'G', '\x15'})
        for (const Case& c : cases) {
            SCOPED_TRACE("start " + std::to_string(start) + ", " + std::to_string(c.size) + " bytes");
            kpdsim::Bytes image = Image(c.size);
            Transfer t = Send(Boot(image, start), image);
            EXPECT_EQ(t.status, 0);
            EXPECT_EQ(Layout(t.blocks), c.layout);
            EXPECT_EQ(t.image, Padded(image));
            EXPECT_TRUE(t.firmwareRunning);
            EXPECT_EQ(t.eots, 1);
        }
}

TEST(Xmodem, LargeImageNumbersItsBlocksModulo256) {
    kpdsim::Bytes image = Image(300 * 1024);
    Transfer t = Send(Boot(image), image);
    EXPECT_EQ(t.status, 0);
    // Block 1 sent again for a start repeated while it was on its way is a
    // repeat the protocol allows, not a numbering fault.
    std::vector<kpdsim::Block> blocks = t.blocks;
    while (blocks.size() > 1 && blocks[1].number == 1)
        blocks.erase(blocks.begin() + 1);
    ASSERT_EQ(blocks.size(), 300u);
    EXPECT_EQ(blocks[255].number, 0);
    EXPECT_EQ(blocks[256].number, 1) << "block 257";
    EXPECT_EQ(t.image, image);
    EXPECT_TRUE(t.firmwareRunning);
}

TEST(Xmodem, ReceiverRepeatsAndCancels) {
    kpdsim::Bytes image = Image(1100);
    struct Case {
        const char* what;
        void (*set)(kpdsim::Options&);
        int status;
        const char* layout;
        int eots;
    } cases[] = {
        {"late C repeats block 1", [](kpdsim::Options& o) { o.restartAtBlock = 1; }, 0, "STX1 STX1 SOH2 ", 1},
        {"NAK after EOT resends it", [](kpdsim::Options& o) { o.nakFirstEot = true; }, 0, "STX1 SOH2 ", 2},
        {"one CAN then ACK goes on", [](kpdsim::Options& o) { o.singleCanAtBlock = 1; }, 0, "STX1 SOH2 ", 1},
        {"NAK twice", [](kpdsim::Options& o) { o.nakBlocks = 2; }, 0, "STX1 STX1 STX1 SOH2 ", 1},
        {"CAN CAN", [](kpdsim::Options& o) { o.cancelAtBlock = 2; }, 2, "STX1 SOH2 ", 0},
        {"CAN CAN before the start", [](kpdsim::Options& o) { o.startCharacter = 0x18; }, 1, "", 0},
        {"no start", [](kpdsim::Options& o) { o.noStart = true; }, 1, "", 0},
        {"silence mid-way", [](kpdsim::Options& o) { o.silenceAtBlock = 2; }, 2, "STX1 SOH2 ", 0},
        {"every block refused", [](kpdsim::Options& o) { o.nakBlocks = 1000; }, 2,
         "STX1 STX1 STX1 STX1 STX1 STX1 STX1 STX1 STX1 STX1 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kpdsim::Options options = Boot(image);
        c.set(options);
        Transfer t = Send(options, image);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(Layout(t.blocks), c.layout);
        EXPECT_EQ(t.eots, c.eots);
        EXPECT_EQ(t.firmwareRunning, c.status == 0);
    }
}

TEST(Xmodem, LateFirstStartIsStillTaken) {
    kpdsim::Bytes image = Image(128);
    kpdsim::Options options = Boot(image);
    options.lateStartMs = 1000;
    EXPECT_EQ(Send(options, image).status, 0);
}

TEST(Xmodem, MissingImageFails) {
    kpdsim::Bytes image = Image(128);
    Transfer t = Send(Boot(image), image, false);
    EXPECT_EQ(t.status, 2);
    EXPECT_TRUE(t.blocks.empty());
}

TEST(Xmodem, SettingsComeBackAfterFailureOnly) {
    kpdsim::Bytes image = Image(128);
    struct termios before {};
    kpdsim::Options silent = Boot(image);
    silent.silenceAtBlock = 1;
    Transfer failed = Send(silent, image, true, &before);
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.after.c_iflag, before.c_iflag);
    EXPECT_TRUE(failed.after.c_iflag & IXANY);

    Transfer passed = Send(Boot(image), image, true, &before);
    EXPECT_EQ(passed.status, 0);
    EXPECT_FALSE(passed.after.c_iflag & (IXON | IXANY | IXOFF));
}

// The sender's waits for the receiver: whether one is under way, and how
// many ended with bytes to read.
std::atomic<bool> waitingForReceiver{false};
std::atomic<int> receiverAnswers{0};
int CountedReceiverWait(int fd, int ms) {
    waitingForReceiver = true;
    pollfd wait{fd, POLLIN, 0};
    int ready = poll(&wait, 1, ms);
    if (ready > 0)
        ++receiverAnswers;
    waitingForReceiver = false;
    return ready;
}

TEST(Xmodem, BlockWrittenInPartsWhenThePortFillsUp) {
    kpdsim::Bytes image = Image(4096);
    kpdsim::Options options = Boot(image);
    // The controller reads nothing from its start, and the line fills with
    // bytes it ignores before the sender begins: its blocks meet a full
    // port.
    options.paused = true;
    SimulatedPort port(options);
    port.device.Open();
    int fd = port.device.GetDeviceFileDescriptor();
    unsigned char zeros[256] = {};
    while (write(fd, zeros, sizeof zeros) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN) << "the line did not fill";
    receiverAnswers = 0;
    XmodemInterface::SetReceiverWait(CountedReceiverWait);
    // The first block waits on the full port until the test has seen it
    // wait: a loaded machine makes that later.
    const int heldTimeout = 30;
    XmodemInterface transfer;
    transfer.SetTimeout(heldTimeout);
    transfer.SetVerbosity(0);
    std::string path = port.scratch.Write("DIAG.BIN", std::string(image.begin(), image.end()));
    std::atomic<pid_t> sender{0};
    int status = -1;
    std::thread thread([&] {
        sender = CurrentThreadId();
        status = transfer.DownloadDiag(fd, path.c_str());
    });
    // The sender has taken the start and sleeps, not waiting for the
    // receiver: inside a block's write, on the full port (the line may take
    // a few blocks more as the pseudo-terminal moves what it holds on).
    // Only then does the controller read again.
    bool heldUp =
        Eventually([&] { return receiverAnswers > 0 && !waitingForReceiver && sender != 0 && ThreadAsleep(sender); },
                   std::chrono::seconds(heldTimeout) / 2);
    EXPECT_TRUE(heldUp) << "no block waited on the full port";
    port.simulator.SetPaused(false);
    thread.join();
    XmodemInterface::SetReceiverWait(nullptr);
    EXPECT_EQ(status, 0);
    port.simulator.WaitForTransferEnd(2000);
    EXPECT_EQ(port.simulator.Image(), image);
}

TEST(Xmodem, NoProtocolSelectedDoesNotStart) {
    SimulatedPort port(Boot(Image(128)));
    port.device.Open();
    XmodemInterface transfer;
    transfer.SetXmodem(false);
    EXPECT_EQ(transfer.DownloadDiag(port.device.GetDeviceFileDescriptor(), "DIAG.BIN"), 1);
}

}  // namespace
