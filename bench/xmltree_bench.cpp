// Element-tree costs: building a wide tree child by child, copying it and
// streaming it to a file and back.
#include "xml/Persistent.h"
#include "xml/XmlObject.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <string>

namespace {

XmlObject WideTree(int children) {
    XmlObject root;
    root.SetTag("root");
    XmlObject child;
    child.SetTag("device");
    child.SetAttribute("name", "disk");
    child.AddProperty("speed", "Speed", 100, xafLogical);
    for (int i = 0; i < children; ++i)
        root.AddObject(child);
    return root;
}

long MinorFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Also counts the page faults of each round (building the tree and
// dropping it again): memory that the heap gives back to the system and
// takes again shows here.
void BM_AddObject(benchmark::State& state) {
    long faults = 0;
    for (auto _ : state) {
        long before = MinorFaults();
        {
            XmlObject tree = WideTree(static_cast<int>(state.range(0)));
            benchmark::DoNotOptimize(tree.GetNumberOfObjects());
        }
        faults += MinorFaults() - before;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["faults_per_round"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AddObject)->Arg(10000);

void BM_CopyTree(benchmark::State& state) {
    XmlObject tree = WideTree(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        XmlObject copy(tree);
        benchmark::DoNotOptimize(copy.GetNumberOfObjects());
    }
}
BENCHMARK(BM_CopyTree)->Arg(10000);

void BM_StreamTree(benchmark::State& state) {
    XmlObject tree = WideTree(static_cast<int>(state.range(0)));
    std::string file = "/tmp/xmltree_bench_" + std::to_string(::getpid()) + ".bin";
    for (auto _ : state) {
        {
            optstream out(file.c_str());
            out << static_cast<const Persistent&>(tree);
        }
        XmlObject back;
        iptstream in(file.c_str());
        in >> static_cast<Persistent&>(back);
        benchmark::DoNotOptimize(back.GetNumberOfObjects());
    }
    std::remove(file.c_str());
}
BENCHMARK(BM_StreamTree)->Arg(10000);

}  // namespace
