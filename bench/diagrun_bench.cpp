// One diagRun of 200 quick tests of the sample component through the
// engine's entry points, as the front end drives it: from the Execute that
// submits the job to the result event of the last test. Besides the time it
// reports the process's CPU time and page faults over that stretch and the
// XML parses and writes made for each test. Those are counted by defining
// the library's exported XmlObject::Parse, GetXmlString and operator<< here
// (this program's definitions come first for every library) and handing each
// call on to the library's own.
//
// The engine, its libraries and the sample component are linked into a
// scratch directory from SENTRID_BENCH_BIN and SENTRID_BENCH_SAMPLE (default:
// this build's bin/ and testlib/), so that another build's libraries can be
// measured by the same program (with LD_LIBRARY_PATH on that build's bin/).
#include "xml/XmlObject.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

const int testCount = 200;

std::atomic<long> documentParses{0};
std::atomic<long> filterParses{0};
std::atomic<long> writes{0};
// Calls made by the bench itself (its status polls) are not counted, nor
// the writes that a counted write makes inside itself.
thread_local bool notCounted = false;
thread_local int writeDepth = 0;

template <class F>
F Next(const char* symbol) {
    void* function = dlsym(RTLD_NEXT, symbol);
    if (!function) {
        std::fprintf(stderr, "diagrun_bench: %s not found\n", symbol);
        std::abort();
    }
    return reinterpret_cast<F>(function);
}

class WriteCount {
public:
    WriteCount() {
        if (writeDepth++ == 0 && !notCounted)
            ++writes;
    }
    WriteCount(const WriteCount&) = delete;
    WriteCount& operator=(const WriteCount&) = delete;
    ~WriteCount() { --writeDepth; }
};

}  // namespace

const char* XmlObject::Parse(const char* text, const XmlObject* parent, bool anyAttributeName, bool headerOnly) {
    using Function = const char* (*)(XmlObject*, const char*, const XmlObject*, bool, bool);
    static const Function library = Next<Function>("_ZN9XmlObject5ParseEPKcPKS_bb");
    if (!notCounted && text && *text)
        ++(anyAttributeName ? filterParses : documentParses);
    return library(this, text, parent, anyAttributeName, headerOnly);
}

std::string XmlObject::GetXmlString() const {
    using Function = std::string (*)(const XmlObject*);
    static const Function library = Next<Function>("_ZNK9XmlObject12GetXmlStringB5cxx11Ev");
    WriteCount count;
    return library(this);
}

std::ostream& operator<<(std::ostream& out, const XmlObject& element) {
    using Function = std::ostream& (*)(std::ostream&, const XmlObject&);
    static const Function library = Next<Function>("_ZlsRSoRK9XmlObject");
    WriteCount count;
    return library(out, element);
}

namespace {

std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The end of the job's tests, seen in the events: each test's result is
// announced as "Test " + its state after its "Test Started".
std::mutex eventLock;
std::condition_variable eventSignal;
int resultEvents = 0;

void OnEvent(const char* text) {
    std::string event = text ? text : "";
    bool result = event.find("caption=\"Test ") != std::string::npos &&
                  event.find("caption=\"Test Started\"") == std::string::npos;
    if (!result)
        return;
    std::lock_guard<std::mutex> hold(eventLock);
    ++resultEvents;
    eventSignal.notify_all();
}

struct Usage {
    double cpuMs;
    long faults;
};

Usage Now() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_minflt + usage.ru_majflt};
}

class Engine {
public:
    Engine() {
        char scratch[] = "/tmp/diagrun_bench_XXXXXX";
        if (!mkdtemp(scratch))
            throw std::runtime_error("no scratch directory");
        dir = scratch;
        std::string bin = Setting("SENTRID_BENCH_BIN", SENTRID_BENCH_BIN);
        std::string sample = Setting("SENTRID_BENCH_SAMPLE", SENTRID_BENCH_SAMPLE);
        for (const char* name : {"libtextxml.so", "libjvrcommon.so", "libjvri.so"})
            std::filesystem::create_symlink(bin + "/" + name, dir + "/" + name);
        for (const char* name : {"libchecksample.so", "checksample.en.xml", "checksample.err.xml"})
            std::filesystem::create_symlink(sample + "/" + name, dir + "/" + name);
        if (chdir(dir.c_str()) != 0)
            throw std::runtime_error("cannot change to " + dir);
        library = dlopen("./libjvri.so", RTLD_NOW);
        if (!library)
            throw std::runtime_error(dlerror());
        auto setCallback = Entry<void (*)(void (*)(const char*))>("SetCallback");
        initialize = Entry<char* (*)(const char*)>("Initialize");
        execute = Entry<char* (*)(const char*)>("Execute");
        setCallback(&OnEvent);
        delete[] initialize("<diagConfig language='en'/>");
        Until("percentComplete=\"100\"", "<diagID/>");
    }

    ~Engine() {
        Entry<void (*)()>("Uninitialize")();
        std::filesystem::remove_all(dir);
    }

    std::string Execute(const std::string& command) {
        char* text = execute(command.c_str());
        std::string reply = text ? text : "";
        delete[] text;
        return reply;
    }

    // Repeats the command, uncounted, until its reply holds the text.
    void Until(const std::string& wanted, const std::string& command) {
        notCounted = true;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (Execute(command).find(wanted) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                throw std::runtime_error("timed out waiting for " + wanted);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        notCounted = false;
    }

private:
    template <class F>
    F Entry(const char* name) {
        F function = reinterpret_cast<F>(dlsym(library, name));
        if (!function)
            throw std::runtime_error(std::string("no entry point ") + name);
        return function;
    }

    std::string dir;
    void* library = nullptr;
    char* (*initialize)(const char*) = nullptr;
    char* (*execute)(const char*) = nullptr;
};

std::string Job() {
    std::string job = "<diagRun Threads='8' caption='bench'>";
    for (int i = 0; i < testCount; ++i)
        job += "<runTest component='libchecksample.so' device='sample" + std::to_string(i % 2) + "' test='pass'/>";
    return job + "</diagRun>";
}

void BM_DiagRun(benchmark::State& state) {
    static Engine engine;
    const std::string job = Job();
    double cpuMs = 0;
    long faults = 0;
    long parses = 0;
    long filters = 0;
    long written = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> hold(eventLock);
            resultEvents = 0;
        }
        documentParses = 0;
        filterParses = 0;
        writes = 0;
        Usage before = Now();
        // The last job releases the job lock a moment after its status shows
        // its end; until then a job is refused, and is submitted again.
        auto start = std::chrono::steady_clock::now();
        std::string reply = engine.Execute(job);
        for (int tries = 0; reply.find("jobStatus") == std::string::npos && tries < 1000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            start = std::chrono::steady_clock::now();
            reply = engine.Execute(job);
        }
        if (reply.find("jobStatus") == std::string::npos) {
            state.SkipWithError("job refused");
            break;
        }
        {
            std::unique_lock<std::mutex> hold(eventLock);
            eventSignal.wait(hold, [] { return resultEvents >= testCount; });
        }
        auto end = std::chrono::steady_clock::now();
        Usage after = Now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        cpuMs += after.cpuMs - before.cpuMs;
        faults += after.faults - before.faults;
        // The job's own last steps (the last reply, the end of the job).
        engine.Until("currentState=\"\"", "<diagJobStatus/>");
        parses += documentParses;
        filters += filterParses;
        written += writes;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpuMs / runs;
    state.counters["faults"] = static_cast<double>(faults) / runs;
    state.counters["parses_per_test"] = static_cast<double>(parses) / runs / testCount;
    state.counters["filter_parses_per_test"] = static_cast<double>(filters) / runs / testCount;
    state.counters["writes_per_test"] = static_cast<double>(written) / runs / testCount;
}
BENCHMARK(BM_DiagRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
