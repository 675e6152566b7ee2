// The 3D test windows and their noise textures, timed.
//   cube3d_timing window rendering|texture|transparent [seconds]
//     Opens the window (on $DISPLAY) and draws it back to back without its
//     timer: one render pass, the prompt box and a buffer swap per frame,
//     as its redraw does; prints the passes per second.
//   cube3d_timing noise [rounds]
//     Builds the two noise levels of every texel (2 × 16,384 five-octave
//     sums of 2-D noise) and as many five-octave sums at the same points of
//     glm::perlin on a 2-D point of doubles (Debian libglm-dev; the
//     stb_perlin functions are 3-D only), and prints the median time of
//     each and their ratio; exits 1 when ours is slower.
#include "bench/cube3d_common.h"

#include "tc/video/NoiseTextures.h"
#include "tc/video/PerlinNoise.h"
#include "tc/video/Render3DTests.h"

#include <GL/freeglut.h>

#include <glm/gtc/noise.hpp>
#include <glm/vec2.hpp>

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

// glm's 2-D Perlin noise summed over the octaves as PerlinNoise2D does.
double GlmOctaves(double x, double y) {
    const double alpha = 2.102, beta = 1.948;
    glm::dvec2 point(x, y);
    double sum = 0, scale = 1;
    for (int i = 0; i < 5; ++i) {
        sum += glm::perlin(point) / scale;
        scale *= alpha;
        point *= beta;
    }
    return sum;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int TimeNoise(int rounds) {
    srandom(1);
    perlin::init();
    std::vector<double> ours, peer;
    volatile double sink = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        noisetexture::Levels levels = noisetexture::ComputeLevels();
        ours.push_back(SecondsSince(start));
        sink = sink + levels.P(5, 5);

        start = Clock::now();
        double sum = 0;
        for (int r = 0; r < noisetexture::size; ++r)
            for (int c = 0; c < noisetexture::size; ++c) {
                double x = r / 32.0, y = c / 32.0;
                sum += GlmOctaves(x, y);
                sum += GlmOctaves(x + 7, y);
            }
        peer.push_back(SecondsSince(start));
        sink = sink + sum;
    }
    double oursMs = Median(ours) * 1000, peerMs = Median(peer) * 1000;
    double ratio = peerMs / oursMs;
    std::printf("noise levels (2 x 16384 five-octave sums, 2-D): %.3f ms\n", oursMs);
    std::printf("glm::perlin 2-D, as many sums at the same points: %.3f ms\n", peerMs);
    std::printf("ratio glm time / ours: %.2f (goal >= 1: as fast or faster)%s\n", ratio,
                ratio < 1 ? "  GOAL NOT MET" : "");
    return ratio < 1 ? 1 : 0;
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
