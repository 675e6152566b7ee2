// The polygon and rectangle windows on the test X server: a seeded
// spiral's segments read back from a screenshot (each one's flat quad colour
// and the shaded fan over it, the first still there at the sixth), the five snakes' sizes and the smallest
// snake drawn on top, and each test passed by the digit read from the
// screen and failed by a letter with its caption.
// Every X header before the helpers that undo Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tc/video/tests/WindowRun.h"

#include "tc/video/tests/VideoComponentHost.h"

#include "tc/video/GlutTest.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/video/PolygonTest.h"
#include "tc/video/RandomColor.h"
#include "tc/video/RectangleTest.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/SeededRandom.h"
#include "tc/video/VideoDevice.h"
#include "testsupport/WorkingDirectory.h"
#include "testsupport/XTestKit.h"
#include "testsupport/XvfbDisplay.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace videotest;

namespace {

// The reference glyphs of the ten digits, read once.
const std::vector<std::string>& ShapeGlyphs() {
    static const std::vector<std::string> glyphs = ReferenceGlyphs();
    return glyphs;
}

// The 8-bit channels of 0xRRGGBB, each within `tolerance` of a colour of
// 0 to 1.
bool Near(uint32_t pixel, const gluttest::fcolor& color, int tolerance) {
    int channels[3] = {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
                       static_cast<int>(pixel & 0xFF)};
    float expected[3] = {color.r, color.g, color.b};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(expected[i] * 255 - static_cast<float>(channels[i])) > static_cast<float>(tolerance))
            return false;
    return true;
}

class ShapeWindow : public ::testing::Test {
protected:
    void SetUp() override { XvfbDisplay::Use(); }
};

// The polygon window without its timer.
class StillPolygon : public PolyGlutTest {
public:
    int GetInitTimeout() override { return 0; }
    // The ticks of the spiral without drawing.
    void Advance(int ticks) {
        for (int k = 0; k < ticks; ++k)
            spiral.Step();
    }
    void DisplayFunc() override {
        PolyGlutTest::DisplayFunc();
        drawnWidth.store(GetWindowWidth());
    }
    std::atomic<int> drawnWidth{0};
};

struct Point {
    float x, y;
};

Point Centroid(Point a, Point b, Point c) { return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3}; }

// Screen pixel of a point of the 0..100 drawing square on a 1024 × 768 screen.
void ToScreen(Point p, int& x, int& y) {
    x = static_cast<int>(std::floor(p.x * 10.24f));
    y = static_cast<int>(std::floor(p.y * 7.68f));
}

bool UnderPrompt(int x, int y) {
    gluttest::SplashBox box = gluttest::SplashBoxFor(1024, 768, 30);
    return x >= box.x0 - 12 && x < box.x0 + box.width + 12 && y >= box.y0 - 12 && y < box.y0 + box.height + 12;
}

// The centres of a segment's flat triangle (m, p3, p0) and of its shaded
// triangle (m, p1, p2), on the screen.
struct SegmentSamples {
    int flatX, flatY, shadedX, shadedY;
};

SegmentSamples Samples(const PolygonSpiral& segment) {
    float x[4], y[4];
    segment.Corners(x, y);
    Point p[4] = {{x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}, {x[3], y[3]}};
    Point m{(x[0] + x[1] + x[2] + x[3]) / 4, (y[0] + y[1] + y[2] + y[3]) / 4};
    SegmentSamples samples;
    ToScreen(Centroid(m, p[3], p[0]), samples.flatX, samples.flatY);
    ToScreen(Centroid(m, p[1], p[2]), samples.shadedX, samples.shadedY);
    return samples;
}

bool ClearOfPrompt(const SegmentSamples& s) {
    return !UnderPrompt(s.flatX, s.flatY) && !UnderPrompt(s.shadedX, s.shadedY);
}

TEST_F(ShapeWindow, AFrameShowsEverySegmentSoFarFlatBesideItsShadedFan) {
    const int ticks = 5;
    // A seed whose segments are wide, do not come round to overlap within
    // the ticks, and whose sample points lie clear of the prompt box.
    unsigned seed = 0;
    for (unsigned s = 1; s < 10000 && !seed; ++s) {
        seededrandom::Reseed(s, {&PolygonSpiral::Random, &RandomColor::Random});
        PolygonSpiral spiral;
        spiral.Reset();
        if (spiral.angleStep < PolygonSpiral::setups[5].angleStep ||
            spiral.angleStep > PolygonSpiral::setups[3].angleStep)
            continue;
        PolygonSpiral last = spiral;
        for (int k = 0; k < ticks; ++k)
            last.Step();
        if (ClearOfPrompt(Samples(spiral)) && ClearOfPrompt(Samples(last)))
            seed = s;
    }
    ASSERT_NE(0u, seed);
    seededrandom::Reseed(seed, {&PolygonSpiral::Random, &RandomColor::Random});
    StillPolygon window;
    window.Advance(ticks);
    PolygonSpiral first = window.Spiral().AtSegment(0), last = window.Spiral();
    SegmentSamples at0 = Samples(first), at5 = Samples(last);
    // The quad's own colour in (m, p3, p0); the fan from black at p0 over a
    // third at p1 and two thirds at p2 gives two thirds at the centre of
    // (m, p1, p2), m having the quad's colour.
    auto twoThirds = [](const gluttest::fcolor& c) { return gluttest::fcolor(c.r * 2 / 3, c.g * 2 / 3, c.b * 2 / 3); };
    auto drawn = [&](const Screenshot& s) {
        return Near(s.At(at0.flatX, at0.flatY), first.color, 2) &&
               Near(s.At(at0.shadedX, at0.shadedY), twoThirds(first.color), 4) &&
               Near(s.At(at5.flatX, at5.flatY), last.color, 2) &&
               Near(s.At(at5.shadedX, at5.shadedY), twoThirds(last.color), 4);
    };
    Operator op;
    window.SetCancelCheck(op.CancelCheck());
    Screenshot shot;
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, "Polygon Test", window.drawnWidth);
               shot = ShotWhen(x, drawn);
               x.Key(XK_Escape);
           });
    ASSERT_EQ(1024, shot.width);
    EXPECT_TRUE(drawn(shot)) << std::hex << "first segment " << shot.At(at0.flatX, at0.flatY) << " "
                             << shot.At(at0.shadedX, at0.shadedY) << ", last " << shot.At(at5.flatX, at5.flatY) << " "
                             << shot.At(at5.shadedX, at5.shadedY);
    EXPECT_EQ(0u, shot.At(2, 2));  // nothing drawn in the corner
}

// The rectangle window without its timer, its snakes laid out by the test.
class StillRectangles : public RectGlutTest {
public:
    int GetInitTimeout() override { return 0; }
    void DisplayFunc() override {
        RectGlutTest::DisplayFunc();
        drawnWidth.store(GetWindowWidth());
    }
    // Every snake one square at (20, 20) of its own size in its own colour.
    void Stack(const gluttest::fcolor colors[snakeCount]) {
        for (int i = 0; i < snakeCount; ++i) {
            RectSnake& snake = snakes[i];
            snake.squares.assign(1, gluttest::glRect(20, 20, snake.squareWidth, snake.squareHeight, colors[i]));
        }
    }
    std::atomic<int> drawnWidth{0};
};

TEST_F(ShapeWindow, FiveSnakesOfThreeToNineAndTheSmallestDrawnOnTop) {
    seededrandom::Reseed(11, {&RectSnake::Random});
    StillRectangles window;
    const float sizes[5] = {3.0f, 4.5f, 6.0f, 7.5f, 9.0f};
    for (int i = 0; i < 5; ++i) {
        const RectSnake& snake = window.Snake(i);
        EXPECT_FLOAT_EQ(sizes[i], snake.squareWidth) << i;
        EXPECT_FLOAT_EQ(sizes[i], snake.squareHeight) << i;
        EXPECT_FLOAT_EQ(sizes[i], snake.leftBound) << i;
        EXPECT_FLOAT_EQ(100 - 2 * sizes[i], snake.upperBound) << i;
        EXPECT_EQ(RectSnake::down, snake.direction) << i;
        EXPECT_EQ(100, snake.lengthLimit) << i;
        EXPECT_EQ(1u, snake.squares.size()) << i;
    }
    const gluttest::fcolor colors[5] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}};
    window.Stack(colors);
    Operator op;
    window.SetCancelCheck(op.CancelCheck());
    Screenshot shot;
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, "Rectangle Test", window.drawnWidth);
               shot = ShotWhen(x, [&](const Screenshot& s) { return s.At(220, 165) == 0xFF0000u; });
               x.Key(XK_Escape);
           });
    ASSERT_EQ(1024, shot.width);
    // Inside each square, just beyond the next smaller one: its own colour.
    const uint32_t expected[5] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u, 0xFF00FFu};
    float inner = 0;
    for (int i = 0; i < 5; ++i) {
        float at = 20 + (inner + sizes[i]) / 2;
        int x = 0, y = 0;
        ToScreen({at, at}, x, y);
        EXPECT_EQ(expected[i], shot.At(x, y)) << "snake " << i << " at " << at;
        inner = sizes[i];
    }
    // The white outline of the largest square, the black ground beyond it.
    EXPECT_EQ(0xFFFFFFu, shot.At(static_cast<int>(29 * 10.24f), static_cast<int>(24 * 7.68f)));
    EXPECT_EQ(0u, shot.At(static_cast<int>(31 * 10.24f), static_cast<int>(24 * 7.68f)));
}

// A test of a graphics device of the host, run through its own run, the
// operator reading the digit from the screen and pressing it or `key`.
struct ShapeRun {
    bool passed = false;
    std::string error;
    int digit = -1;
};

template <class T>
ShapeRun RunShapeTest(const char* title, const std::string& key) {
    const std::vector<std::string>& glyphs = ShapeGlyphs();
    ScratchDir dir;
    WorkingDirectory work(dir.path);
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    T test(device);
    XmlObject request;
    request.SetTag("runTest");
    ShapeRun run;
    Operator op;
    op.onAbort = [&test] { test.Cancel(); };  // a failed operator closes the window
    op.Run(
        [&] {
            try {
                run.passed = test.DoRun(request);
            } catch (const JvrError& error) {
                run.error = error.GetCaption();
            }
        },
        [&](XSession& x) {
            Window w = x.WaitFullScreen(title);
            Operator::Require(w != 0, std::string("no full-screen window ") + title);
            x.MoveTo(w, 10, 10);
            Screenshot shot;
            for (int i = 0; i < 200 && run.digit < 0; ++i) {
                shot = x.Shot();
                run.digit = PromptDigit(shot, glyphs);
                if (run.digit < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            Operator::Require(run.digit >= 0, "no digit in the prompt: " + PromptDigitCell(shot));
            x.Key(key == "digit" ? XK_0 + run.digit : XStringToKeysym(key.c_str()));
            Operator::Require(x.WaitGone(title), "the window stayed");
        });
    return run;
}

TEST_F(ShapeWindow, TheDigitReadFromTheScreenPassesALetterFailsWithTheCaption) {
    struct Case {
        const char* test;
        const char* key;
        bool passed;
        const char* error;
    } cases[] = {
        {"PolygonTest", "digit", true, ""},
        {"PolygonTest", "a", false, "Polygon drawing subsystem"},
        {"RectangleTest", "digit", true, ""},
        {"RectangleTest", "b", false, "Rectangle drawing subsystem"},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.test) + " " + c.key;
        ShapeRun run = std::string(c.test) == "PolygonTest" ? RunShapeTest<PolygonTest>("Polygon Test", c.key)
                                                            : RunShapeTest<RectangleTest>("Rectangle Test", c.key);
        EXPECT_EQ(c.passed, run.passed) << what;
        EXPECT_EQ(c.error, run.error) << what;
        EXPECT_EQ(randomnum, run.digit) << what << ": the digit read is the one shown";
    }
}

}  // namespace
