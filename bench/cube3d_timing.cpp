// The 3D test windows and their noise textures, timed.
//   cube3d_timing window rendering|texture|transparent [seconds]
//     Opens the window (on $DISPLAY) and draws it back to back without its
//     timer: one render pass, the prompt box and a buffer swap per frame,
//     as its redraw does; prints the passes per second.
//   cube3d_timing noise [rounds]
//     Builds the two noise levels of every texel (2 × 16,384 five-octave
//     sums) and as many five-octave sums of stb_perlin_fbm_noise3 at z = 0
//     (Debian libstb-dev), and prints the median time of each.
#include "cube3d_common.h"

#include "NoiseTextures.h"
#include "PerlinNoise.h"
#include "Render3DTests.h"

#include <GL/freeglut.h>

#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using cube3dbench::Clock;
using cube3dbench::SecondsSince;

// The window drawn back to back for the given time, then closed.
template <class Window>
class BackToBack : public Window {
public:
    explicit BackToBack(double forSeconds) : seconds(forSeconds) {}
    int GetInitTimeout() override { return 0; }
    void GlutThreadFunc() override {
        this->OpenWindow(true);
        cube3dbench::Settle();
        auto start = Clock::now();
        while (SecondsSince(start) < seconds) {
            Frame();
            ++passes;
        }
        glFinish();
        elapsed = SecondsSince(start);
        width = this->GetWindowWidth();
        height = this->GetWindowHeight();
        this->EndTest(true);
        this->RunWindow();
    }
    void Frame() {
        this->DisplayFunc();
        this->DisplaySplash();
        glutSwapBuffers();
        glutMainLoopEvent();
    }

    double seconds;
    long passes = 0;
    double elapsed = 0;
    int width = 0, height = 0;
};

template <class Window>
int TimeWindow(const char* name, double seconds) {
    BackToBack<Window> window(seconds);
    window.GlutStart();
    std::printf("%-12s %dx%d passes %ld in %.2f s: %.1f passes/s\n", name, window.width, window.height, window.passes,
                window.elapsed, window.passes / window.elapsed);
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int TimeNoise(int rounds) {
    srandom(1);
    perlin::init();
    std::vector<double> ours, stb;
    volatile double sink = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        noisetexture::Levels levels = noisetexture::ComputeLevels();
        ours.push_back(SecondsSince(start));
        sink = sink + levels.P(5, 5);

        start = Clock::now();
        float sum = 0;
        for (int r = 0; r < noisetexture::size; ++r)
            for (int c = 0; c < noisetexture::size; ++c) {
                float x = r / 32.0f, y = c / 32.0f;
                sum += stb_perlin_fbm_noise3(x, y, 0, 1.948f, 1 / 2.102f, 5);
                sum += stb_perlin_fbm_noise3(x + 7, y, 0, 1.948f, 1 / 2.102f, 5);
            }
        stb.push_back(SecondsSince(start));
        sink = sink + sum;
    }
    double oursMs = Median(ours) * 1000, stbMs = Median(stb) * 1000;
    std::printf("noise levels (2 x 16384 five-octave sums): %.3f ms\n", oursMs);
    std::printf("stb_perlin_fbm_noise3, as many at z = 0:   %.3f ms\n", stbMs);
    std::printf("ratio (stb time / ours, >= 1 is as fast or faster): %.2f\n", stbMs / oursMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "noise")
        return TimeNoise(argc > 2 ? std::atoi(argv[2]) : 21);
    if (mode == "window" && argc > 2) {
        double seconds = argc > 3 ? std::atof(argv[3]) : 5;
        std::string which = argv[2];
        if (which == "rendering")
            return TimeWindow<Rendering3DGlutTest>("rendering", seconds);
        if (which == "texture")
            return TimeWindow<Texture3DGlutTest>("texture", seconds);
        if (which == "transparent")
            return TimeWindow<Transparent3DGlutTest>("transparent", seconds);
    }
    std::fprintf(stderr, "usage: %s window rendering|texture|transparent [seconds] | noise [rounds]\n", argv[0]);
    return 2;
}
