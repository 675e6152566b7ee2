// The line tests: four fans of lines from the window edges to the centre,
// three of them stippled (LineTest); and a turning segment that drifts
// across the screen, bouncing off the edges and leaving a trail that is
// wiped after every figure of 150 ticks (AnimLineTest).
#pragma once

#include "tc/video/GlutTest.h"
#include "tc/video/GraphicsTest.h"
#include "platform/jvrcommon/base/JvrRandom.h"

class LineGlutTest : public gluttest::GlutTest {
public:
    LineGlutTest();
    ~LineGlutTest() override;

    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;
    int GetInitTimeout() override;
    void GetInitBackgroundColor(gluttest::fcolor& color) override;
    void DisplayFunc() override;
    void ReshapeFunc(int width, int height) override;
    bool TimerFunc() override;
};

// The animated segment in the 0..100 drawing square: its midpoint, drift,
// length, direction and turn, the ticks of its figure and its colour.
struct LineFigure {
    // The generator of lengths and speeds, seeded from the clock when the
    // library is loaded.
    static cRandomNumber Random;

    float centreX = 50.0f, centreY = 50.0f;
    float stepX = 3.0f, stepY = 2.0f;
    float halfLength = 20.0f;
    float angle = 0.0f;
    float angleStep = 0.08f;
    int tickCount = 0;
    int figureLength = 150;
    gluttest::fcolor colour{1, 0, 0};

    // One timer tick: after a full figure, a new one (Reset) on a wiped
    // screen; then one step. True when this tick wiped the screen.
    bool Tick();
    // One step: a drift that would take either end of the moved and turned
    // segment out of the square turns back at once.
    void Animate();
    // A new random length, speed and colour, and the turn reversed; the
    // place and direction carry on.
    void Reset();
    // The ends of the segment as it is now.
    void Ends(float& x1, float& y1, float& x2, float& y2) const;
};

class AnimLineGlutTest : public gluttest::GlutTest {
public:
    AnimLineGlutTest();
    ~AnimLineGlutTest() override;

    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;
    int GetInitTimeout() override;
    void DisplayFunc() override;
    bool TimerFunc() override;

    void Animate() { figure.Animate(); }
    void Reset() { figure.Reset(); }
    const LineFigure& Figure() const { return figure; }

protected:
    LineFigure figure;
};

class LineTest : public ModeWindowTest<LineTest, LineGlutTest> {
public:
    static const char* const failureCaption;

    LineTest() = default;
    LineTest(const LineTest&) = default;
    explicit LineTest(Device* device);
    const char* GetRealClassName() const override { return "LineTest"; }
};

class AnimLineTest : public ModeWindowTest<AnimLineTest, AnimLineGlutTest> {
public:
    static const char* const failureCaption;

    AnimLineTest() = default;
    AnimLineTest(const AnimLineTest&) = default;
    explicit AnimLineTest(Device* device);
    const char* GetRealClassName() const override { return "AnimLineTest"; }
};
