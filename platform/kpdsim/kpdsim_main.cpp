// kpdsim: the simulated storage controller as a program, for demos and for
// tests that run the component in another process.
//
//   kpdsim --link PATH [--boot] [--image FILE] [--controller FILE]
//
// Links PATH to the pseudo-terminal's slave (an existing PATH is refused),
// prints the slave's path as its first line once serving, and on SIGTERM or
// SIGINT removes the link and ends. --boot starts in boot mode, waiting for
// the firmware image FILE over XMODEM. --controller FILE sets the firmware's
// answers and faults by test id (the format is in controller.example).
//
// The modem-control lines that a program sets on the slave are read from the
// terminal's file of modem lines (ModemLineFile.h, written by the preloaded
// libkpdlines_preload.so) every 20 ms: DTR raised and dropped resets the
// controller into its boot code, as on a serial line.
#include "platform/kpdsim/ControllerFile.h"
#include "platform/kpdsim/KpdSimulator.h"
#include "platform/kpdsim/ModemLineFile.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: kpdsim --link PATH [--boot] [--image FILE] [--controller FILE]\n");
    return 2;
}

// Hands each line that changed in the terminal's file to the simulator.
class ModemLineWatch {
public:
    explicit ModemLineWatch(const std::string& slavePath) : file(kpdsim::ModemLineFileOfSlave(slavePath)) {
        if (!file.empty())
            unlink(file.c_str());  // the lines of an earlier terminal of that number
    }
    void Check() {
        if (file.empty())
            return;
        int now = kpdsim::ReadModemLines(file);
        for (int line : {TIOCM_DTR, TIOCM_RTS})
            if ((now ^ lines) & line)
                kpdsim::Simulator::ModemLine(-1, (now & line) ? TIOCMBIS : TIOCMBIC, line);
        lines = now;
    }
    ~ModemLineWatch() {
        if (!file.empty())
            unlink(file.c_str());
    }

private:
    std::string file;
    int lines = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string link;
    std::string imageFile;
    std::string controllerFile;
    kpdsim::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else if (argument == "--image" && i + 1 < argc) {
            imageFile = argv[++i];
        } else if (argument == "--controller" && i + 1 < argc) {
            controllerFile = argv[++i];
        } else if (argument == "--boot") {
            options.bootMode = true;
        } else {
            return Usage();
        }
    }
    if (link.empty())
        return Usage();
    if (!imageFile.empty()) {
        std::ifstream in(imageFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kpdsim: cannot read %s\n", imageFile.c_str());
            return 1;
        }
        options.expectedImage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::map<unsigned short, kpdsim::Answer> answers;
    if (!controllerFile.empty()) {
        std::ifstream in(controllerFile);
        if (!in) {
            std::fprintf(stderr, "kpdsim: cannot read %s\n", controllerFile.c_str());
            return 1;
        }
        try {
            answers = kpdsim::ReadControllerFile(in);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kpdsim: %s: %s\n", controllerFile.c_str(), error.what());
            return 1;
        }
    }

    // The signals are taken by sigwait; every thread made after this
    // inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        kpdsim::Simulator simulator(options);
        for (const auto& answer : answers)
            simulator.SetAnswer(answer.first, answer.second);
        if (symlink(simulator.SlavePath().c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "kpdsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
            return 1;
        }
        // The one simulator of the process takes the lines; its delayed
        // test-done packets keep waiting their milliseconds.
        kpdsim::Simulator::Install(&simulator);
        simulator.CountHostPauses(false);
        ModemLineWatch lines(simulator.SlavePath());
        std::printf("%s\n", simulator.SlavePath().c_str());
        std::fflush(stdout);
        const timespec poll{0, 20 * 1000 * 1000};
        while (sigtimedwait(&stopSignals, nullptr, &poll) < 0)
            lines.Check();
        kpdsim::Simulator::Uninstall(&simulator);
        unlink(link.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kpdsim: %s\n", error.what());
        return 1;
    }
    return 0;
}
