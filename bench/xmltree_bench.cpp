// Element-tree costs: building a wide tree child by child, copying it and
// streaming it to a file and back.
#include "Persistent.h"
#include "XmlObject.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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

void BM_AddObject(benchmark::State& state) {
    for (auto _ : state) {
        XmlObject tree = WideTree(static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(tree.GetNumberOfObjects());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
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
