// The event log under load: 8 threads writing events through EventLogFile
// with its size limit (so the log is cut and backed up as it fills), next
// to 8 threads writing the same lines with a plain open, append, close
// loop on a file of their own. Compare the items_per_second of the two.
#include "ui/vek/EventLogFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string Directory() {
    static std::string directory = [] {
        char pattern[] = "/tmp/eventlog-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return directory;
}

const std::string description = "Sample Device tested with pattern 0x55AA on every bank";

void BM_EventLogFile(benchmark::State& state) {
    static std::unique_ptr<EventLogFile> log;
    if (state.thread_index() == 0)
        log = std::make_unique<EventLogFile>(Directory() + "/eventlog.js", 131072);
    for (auto _ : state)
        log->Write("checksample", "Device Discovered", description);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventLogFile)->Threads(8)->UseRealTime();

// The same without cuts: the append alone.
void BM_EventLogFileWithoutCuts(benchmark::State& state) {
    static std::unique_ptr<EventLogFile> log;
    if (state.thread_index() == 0)
        log = std::make_unique<EventLogFile>(Directory() + "/uncut.js", 1 << 30);
    for (auto _ : state)
        log->Write("checksample", "Device Discovered", description);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventLogFileWithoutCuts)->Threads(8)->UseRealTime();

// The same line format, written with open, append and close per event.
void BM_PlainAppend(benchmark::State& state) {
    std::string path = Directory() + "/plain.js";
    for (auto _ : state) {
        std::time_t now = std::time(nullptr);
        std::tm local = {};
        localtime_r(&now, &local);
        char line[512];
        int n = std::snprintf(line, sizeof line,
                              "WriteEventLog('%04d-%02d-%02d %02d:%02d:%02d','%ld','%s','%s','%s');\n",
                              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec, static_cast<long>(gettid()), "checksample", "Device Discovered",
                              description.c_str());
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            benchmark::DoNotOptimize(write(fd, line, static_cast<size_t>(n)));
            close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainAppend)->Threads(8)->UseRealTime();

}  // namespace
