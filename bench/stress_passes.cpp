// The stress component's passes on their own, for stress_passes.sh: W worker
// processes each repeat one kind of pass for the given seconds and report
// what they moved; the totals per worker go to standard output as
//   <kind> workers=<W> bytes_per_second_per_worker=<n>
// memory <size>: bytes written and checked by the fill-and-compare pass
// (twelve patterns over the buffer); mesi: bytes filled plus checked by the
// cache pass (two 4 KiB buffers); database <size>: bytes written plus read
// by the database pass in the current directory ("constant" in place of the
// size's draws: records of a constant byte instead of one rand() per byte).
//
//   stress_passes memory <bytes> <workers> <seconds>
//   stress_passes mesi <workers> <seconds>
//   stress_passes database <bytes> <workers> <seconds> [constant]
#include "tc/stress/StressComponent.h"
#include "tc/stress/StressSeams.h"
#include "tc/stress/StressTests.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

unsigned long long databaseBytes = 0;

ssize_t CountingRead(int fd, void* buffer, std::size_t length, off_t offset) {
    ssize_t got = ::pread(fd, buffer, length, offset);
    if (got > 0)
        databaseBytes += 2 * static_cast<unsigned long long>(got);  // written, then read back
    return got;
}

unsigned char Constant() { return 0x5A; }

// One worker: passes until the time is up; the bytes it moved.
unsigned long long Work(const std::string& kind, unsigned long size, double seconds) {
    StressDevice device("Stress");
    MemoryTest memory(&device);
    MesiTest mesi(&device);
    DatabaseTest database(&device);
    StressSeams::read = CountingRead;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long long bytes = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (kind == "memory") {
            memory.DoRunOnePass(size);
            bytes += 12ull * size;
        } else if (kind == "mesi") {
            mesi.DoRunOnePass();
            bytes += 18ull * 4096;  // 7 fills and 11 checks of a 4 KiB buffer
        } else {
            database.DoRunOnePass(size);
            bytes += size;  // the first write of the whole file
        }
    }
    return bytes + databaseBytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return 2;
    const std::string kind = args[0];
    const bool sized = kind == "memory" || kind == "database";
    if (args.size() < (sized ? 4u : 3u)) {
        std::fprintf(stderr,
                     "usage: stress_passes memory|database <bytes> <workers> <seconds> | mesi <workers> <seconds>\n");
        return 2;
    }
    unsigned long size = sized ? std::strtoul(args[1].c_str(), nullptr, 10) : 0;
    int workers = std::atoi(args[sized ? 2 : 1].c_str());
    double seconds = std::atof(args[sized ? 3 : 2].c_str());
    if (kind == "database" && args.size() > 4 && args[4] == "constant")
        StressSeams::recordBytes = Constant;
    std::vector<int> pipes;
    for (int w = 0; w < workers; ++w) {
        int fds[2];
        if (pipe(fds) != 0)
            return 1;
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            if (kind == "database") {
                std::string directory = "worker" + std::to_string(w);
                mkdir(directory.c_str(), 0700);
                if (chdir(directory.c_str()) != 0)
                    _exit(1);
            }
            unsigned long long bytes = Work(kind, size, seconds);
            if (write(fds[1], &bytes, sizeof bytes) != sizeof bytes)
                _exit(1);
            _exit(0);
        }
        close(fds[1]);
        pipes.push_back(fds[0]);
    }
    unsigned long long total = 0;
    for (int fd : pipes) {
        unsigned long long bytes = 0;
        if (read(fd, &bytes, sizeof bytes) == sizeof bytes)
            total += bytes;
        close(fd);
    }
    while (wait(nullptr) > 0) {
    }
    std::printf("%s workers=%d bytes_per_second_per_worker=%.0f\n", kind.c_str(), workers, total / seconds / workers);
    return 0;
}
