// The heap's arenas of the program: many threads that allocate at once
// share a few.
#include "ui/vek/private/sentrid/cli/HeapSettings.h"
#include "ui/vek/private/sentrid/cli/ProgramEntry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The heap's arenas, as its own report lists them.
int HeapArenas() {
    char* report = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&report, &size);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    int arenas = 0;
    for (const char* at = report; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++arenas;
    std::free(report);
    return arenas;
}

TEST(HeapArenas, ThreadsAllocatingAtOnceAfterTheProgramStartShareAFew) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator has no arenas";
#endif
    // The program's start, with nothing to do but its usage text.
    std::ostringstream usage;
    std::streambuf* kept = std::cout.rdbuf(usage.rdbuf());
    char name[] = "sentrid", help[] = "-?";
    char* arguments[] = {name, help, nullptr};
    int status = RunProgram(2, arguments);
    std::cout.rdbuf(kept);
    ASSERT_EQ(0, status);

    // Each thread allocates, then waits until all have a block; the blocks
    // are freed after all have ended.
    constexpr int threads = 32;
    std::mutex lock;
    std::condition_variable allocated;
    std::vector<void*> blocks;
    std::vector<std::thread> running;
    for (int n = 0; n < threads; ++n)
        running.emplace_back([&] {
            void* block = std::malloc(64 * 1024);
            std::unique_lock<std::mutex> hold(lock);
            blocks.push_back(block);
            allocated.notify_all();
            allocated.wait(hold, [&] { return blocks.size() == threads; });
        });
    for (std::thread& thread : running)
        thread.join();
    for (void* block : blocks)
        std::free(block);
    int arenas = HeapArenas();
    EXPECT_GE(arenas, 1);
    EXPECT_LE(arenas, HeapArenasMost);
}

}  // namespace
