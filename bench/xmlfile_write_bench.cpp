// The XML library's whole-file writers against the ways they wrote before:
// ReplaceWholeFile (an unnamed temporary, linked under a hidden name and
// renamed over the file) beside a named temporary renamed over it, and
// WriteUnderFreeName (an unnamed temporary linked to the free name) beside
// an empty claim of the name, then a replacement of it. Each write syncs:
// compare the items_per_second of each pair, on the disk the results go to
// (the directory in XMLFILE_BENCH_DIR, else one under /tmp).
#include "xml/FileLock.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Directory() {
    static std::string directory = [] {
        const char* given = std::getenv("XMLFILE_BENCH_DIR");
        std::string pattern = std::string(given && *given ? given : "/tmp") + "/xmlfile-bench-XXXXXX";
        const char* made = mkdtemp(&pattern[0]);
        return std::string(made ? made : "/tmp");
    }();
    return directory;
}

const std::string text = "<diagOutput type='compareResult'>" + std::string(4096, 'x') + "</diagOutput>\n";

// The replacement as it was: a named temporary beside the file.
bool EarlierReplace(const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

void BM_ReplaceWholeFile(benchmark::State& state) {
    std::string path = Directory() + "/replaced.xml";
    for (auto _ : state)
        if (!ReplaceWholeFile(path, text))
            state.SkipWithError("not written");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplaceWholeFile)->UseRealTime();

void BM_EarlierReplace(benchmark::State& state) {
    std::string path = Directory() + "/replaced-earlier.xml";
    for (auto _ : state)
        if (!EarlierReplace(path))
            state.SkipWithError("not written");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EarlierReplace)->UseRealTime();

// Each write takes a free name; the name is given back outside the timing.
void BM_WriteUnderFreeName(benchmark::State& state) {
    std::string path = Directory() + "/free.xml";
    for (auto _ : state) {
        if (WriteUnderFreeName([&path](int) { return path; }, 1, text).empty())
            state.SkipWithError("not written");
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteUnderFreeName)->UseRealTime();

void BM_EarlierClaimThenReplace(benchmark::State& state) {
    std::string path = Directory() + "/claimed.xml";
    for (auto _ : state) {
        int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (claim < 0 || ::close(claim) != 0 || !EarlierReplace(path))
            state.SkipWithError("not written");
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EarlierClaimThenReplace)->UseRealTime();

}  // namespace
