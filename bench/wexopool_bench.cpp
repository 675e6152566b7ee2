// The web server's request pattern on its pooled allocator and on the C
// library's allocator: a request makes many small allocations and then
// ends; the pools clear its whole group at once, the C library frees block
// by block. One and eight threads, each thread a stream of requests.
#include "webserver/core/MemoryPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr size_t requestSizes[] = {24, 48, 100, 260, 32, 512, 80, 1024, 16, 200, 64, 40};
constexpr int allocationsPerRequest = 96;

size_t SizeOf(int i) { return requestSizes[i % (sizeof requestSizes / sizeof requestSizes[0])]; }

// One root shared by every thread, as one server instance shares its root
// among its requests.
int& ServerRoot() {
    static int root = [] {
        int word = 0, group = MemoryGroupNew;
        TzkWexoCallocMemory(&word, &group, 1, 1, "bench", __LINE__);
        return word;
    }();
    return root;
}

void BM_PoolRequest(benchmark::State& state) {
    int& root = ServerRoot();
    for (auto _ : state) {
        int group = MemoryGroupNew;
        for (int i = 0; i < allocationsPerRequest; ++i)
            benchmark::DoNotOptimize(TzkWexoCallocMemory(&root, &group, 1, SizeOf(i), "bench", __LINE__));
        TzkWexoClearPool(root, group, "bench", __LINE__);
    }
    state.SetItemsProcessed(state.iterations() * allocationsPerRequest);
}
BENCHMARK(BM_PoolRequest)->Threads(1)->Threads(8)->UseRealTime();

void BM_MallocRequest(benchmark::State& state) {
    std::vector<void*> blocks(allocationsPerRequest);
    for (auto _ : state) {
        for (int i = 0; i < allocationsPerRequest; ++i) {
            blocks[i] = std::calloc(1, SizeOf(i));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * allocationsPerRequest);
}
BENCHMARK(BM_MallocRequest)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
