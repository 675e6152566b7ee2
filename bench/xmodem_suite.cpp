// XMODEM-1K sending into the simulated controller's boot code: at the pace
// of a 57600-baud line (throughput against the line's 5,760 bytes a second,
// wire bytes per payload byte, turnaround per block), then unpaced beside
// `sx -k` (Debian lrzsz) sending the same image to the same receiver.
//
//   xmodem_suite [bytes]        (1 MB by default)
//
// The component's files are its own; the receiver is platform/kpdsim.
#include "platform/kpdsim/KpdSimulator.h"
#include "tc/storage/LinuxSerialDevice.h"
#include "tc/storage/XmodemInterface.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const double lineBytesPerSecond = 5760.0;
const double microsPerByte = 173.6;

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    int status = -1;
    size_t blocks = 0;
    size_t wireBytes = 0;
    bool intact = false;
};

kpdsim::Options Receiver(const kpdsim::Bytes& image, bool paced) {
    kpdsim::Options options;
    options.bootMode = true;
    options.expectedImage = image;
    options.startIntervalMs = 20;
    options.pacingMicros = paced ? microsPerByte : 0;
    return options;
}

// Each block costs three header bytes and a two-byte CRC besides its data, and each EOT one byte.
// A 1 MB image sent as 1024 blocks of 1024 bytes with one EOT makes 1024 * 1029 + 1 = 1,053,697
// wire bytes, or 1.0049 per payload byte. Leaving boot mode is what counts as the image having
// been taken.
void Account(const kpdsim::Simulator& simulator, Run& run) {
    for (const kpdsim::Block& block : simulator.Blocks()) {
        ++run.blocks;
        run.wireBytes += 3 + static_cast<size_t>(block.length) + 2;
    }
    run.wireBytes += static_cast<size_t>(simulator.EotCount());
    run.intact = !simulator.InBootMode();
}

Run SendOurs(const kpdsim::Bytes& image, const std::string& file, bool paced) {
    kpdsim::Simulator simulator(Receiver(image, paced));
    LinuxSerialDevice port{std::string("bench0")};
    port.SetDevName(simulator.SlavePath());
    port.Open();
    XmodemInterface transfer;
    transfer.SetVerbosity(0);
    Run run;
    Clock::time_point start = Clock::now();
    run.status = transfer.DownloadDiag(port.GetDeviceFileDescriptor(), file.c_str());
    // The sender can return before the receiver has finished, so the wait comes before both the
    // clock is read and the blocks are counted.
    simulator.WaitForTransferEnd(5000);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Account(simulator, run);
    return run;
}

Run SendWithSx(const kpdsim::Bytes& image, const std::string& file) {
    kpdsim::Simulator simulator(Receiver(image, false));
    Run run;
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    // The child leaves through _exit, so it neither flushes the parent's buffered output a second
    // time nor runs the simulator's destructor. sx speaks the protocol on standard input and
    // output, hence the two dup2 calls on the port.
    if (child == 0) {
        int fd = open(simulator.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        execlp("sx", "sx", "-k", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    waitpid(child, &raw, 0);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    simulator.WaitForTransferEnd(5000);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Account(simulator, run);
    return run;
}

void Report(const char* what, const Run& run, size_t size) {
    std::printf("%-22s status %d  %s  %.3f s  %.0f bytes/s  %zu blocks  %.4f wire bytes per payload byte\n", what,
                run.status, run.intact ? "image intact" : "image NOT taken", run.seconds,
                static_cast<double>(size) / run.seconds, run.blocks,
                static_cast<double>(run.wireBytes) / static_cast<double>(size));
}

}  // namespace

int main(int argc, char** argv) {
    size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024 * 1024;
    kpdsim::Bytes image(size);
    // Since 1024 * 131 is a multiple of 256, the first term alone would make all 1024-byte blocks
    // identical. i / 977 shifts the pattern: byte 0 is 0 and byte 1024 is 1.
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<unsigned char>((i * 131 + i / 977) & 0xFF);
    char directory[] = "/tmp/xmodem-suite-XXXXXX";
    if (!mkdtemp(directory))
        return 1;
    std::string file = std::string(directory) + "/DIAG.BIN";
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before it is sent.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    Run paced = SendOurs(image, file, true);
    Report("paced at 57600", paced, size);
    double rate = static_cast<double>(size) / paced.seconds;
    // The time the line itself needs; what remains of the run, divided by the blocks, is the
    // turnaround. For 1,053,697 wire bytes it is 182.92 s, so a run of 183.95 s over 1024 blocks
    // gives about 1 ms each.
    double wireSeconds = static_cast<double>(paced.wireBytes) * microsPerByte / 1e6;
    std::printf("  %.3fx the line's %.0f bytes/s; turnaround %.3f ms per block\n", rate / lineBytesPerSecond,
                lineBytesPerSecond,
                paced.blocks ? (paced.seconds - wireSeconds) * 1000.0 / static_cast<double>(paced.blocks) : 0.0);

    Run ours = SendOurs(image, file, false);
    Report("unpaced, ours", ours, size);
    Run sx = SendWithSx(image, file);
    // 127 is the child's exit status when execlp could not start sx.
    if (sx.status == 127) {
        std::printf("sx not found (apt-get install lrzsz): no comparison\n");
    } else {
        Report("unpaced, sx -k", sx, size);
        std::printf("  ours / sx -k time: %.3f\n", ours.seconds / sx.seconds);
    }
    unlink(file.c_str());
    rmdir(directory);
    return paced.status == 0 && ours.status == 0 ? 0 : 1;
}
