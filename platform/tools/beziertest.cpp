// beziertest: a processor and cache load for the stress component's Bezier
// test. On every online processor a thread draws frames of cubic Bezier
// curves into an off-screen buffer, draws each frame a second time into
// another buffer and compares the two; a difference means the machine did
// not compute the same frame twice. It runs for a bounded time and exits 0,
// or 1 with a message on standard error. No window.
//
//   beziertest [-t seconds]     run time, 1 to 3600 seconds (default 10)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int side = 256;

struct Point {
    double x, y;
};

// A small deterministic generator, one per thread.
struct Lcg {
    std::uint64_t state;
    double Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// Draws `curves` random curves of the frame's seed into the buffer, by de
// Casteljau subdivision at 512 steps each.
void DrawFrame(std::uint64_t seed, std::vector<std::uint8_t>& buffer) {
    std::memset(buffer.data(), 0, buffer.size());
    Lcg random{seed};
    for (int curve = 0; curve < 16; ++curve) {
        Point p[4];
        for (Point& point : p)
            point = {random.Next() * (side - 1), random.Next() * (side - 1)};
        const std::uint8_t shade = static_cast<std::uint8_t>(1 + curve * 15);
        for (int step = 0; step <= 512; ++step) {
            double t = step / 512.0;
            Point a{p[0].x + (p[1].x - p[0].x) * t, p[0].y + (p[1].y - p[0].y) * t};
            Point b{p[1].x + (p[2].x - p[1].x) * t, p[1].y + (p[2].y - p[1].y) * t};
            Point c{p[2].x + (p[3].x - p[2].x) * t, p[2].y + (p[3].y - p[2].y) * t};
            Point d{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            Point e{b.x + (c.x - b.x) * t, b.y + (c.y - b.y) * t};
            Point f{d.x + (e.x - d.x) * t, d.y + (e.y - d.y) * t};
            int x = static_cast<int>(f.x + 0.5), y = static_cast<int>(f.y + 0.5);
            if (x >= 0 && x < side && y >= 0 && y < side)
                buffer[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)] ^= shade;
        }
    }
}

std::atomic<bool> failed{false};

void Worker(unsigned index, std::chrono::steady_clock::time_point end) {
    std::vector<std::uint8_t> first(side * side), second(side * side);
    for (std::uint64_t frame = 0; !failed.load() && std::chrono::steady_clock::now() < end; ++frame) {
        std::uint64_t seed = (static_cast<std::uint64_t>(index) << 40) ^ frame;
        DrawFrame(seed, first);
        DrawFrame(seed, second);
        if (std::memcmp(first.data(), second.data(), first.size()) != 0) {
            if (!failed.exchange(true))
                std::fprintf(stderr, "beziertest: frame %llu on thread %u differed when drawn again\n",
                             static_cast<unsigned long long>(frame), index);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    long seconds = 10;
    int option;
    while ((option = getopt(argc, argv, "t:")) != -1) {
        char* end = nullptr;
        if (option == 't')
            seconds = std::strtol(optarg, &end, 10);
        if (option != 't' || !end || *end || seconds < 1 || seconds > 3600) {
            std::fprintf(stderr, "usage: beziertest [-t seconds]   (1 to 3600, default 10)\n");
            return 1;
        }
    }
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1)
        processors = 1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (long i = 0; i < processors; ++i)
        threads.emplace_back(Worker, static_cast<unsigned>(i), end);
    for (std::thread& thread : threads)
        thread.join();
    if (failed.load())
        return 1;
    return 0;
}
