// The polygon test: a spiral of quadrilateral segments grows out from the
// centre of the screen, one segment a tick, each a flat-coloured quad under
// a shaded triangle fan and white outlines, its colour blending from one
// random colour to another; after the last segment the screen is wiped and
// a new random spiral begins. Every frame draws the spiral's segments so far
// on a cleared window: the back buffer of a double-buffered window holds
// nothing certain after a swap or a resize.
#pragma once

#include "tc/video/GlutTest.h"
#include "tc/video/GraphicsTest.h"
#include "platform/jvrcommon/base/JvrRandom.h"

// One spiral: its shape, the place of its current segment and its colours,
// in the 0..100 drawing square.
struct PolygonSpiral {
    struct spiralset {
        int segments;
        float angleStep;  // radians
        spiralset(int count, float step) : segments(count), angleStep(step) {}
    };
    // The segment widths a spiral may take, one of them chosen at random.
    static const spiralset setups[7];
    // The polygon generator: seeded from the clock when the library is
    // loaded; the colours come from RandomColor.
    static cRandomNumber Random;

    float centreX = 50, centreY = 50;
    float innerRadius = 0;
    float outerRadius = 0;
    float maximumRadius = 50;
    float radiusStep = 0;
    float angle = 0;
    float angleStep = 0;
    int stepCount = 0;
    int stepsPerSpiral = 32;
    gluttest::fcolor color;
    gluttest::fcolorinterp colorBlend;
    // Where the spiral's first segment reached and started.
    float startOuterRadius = 0;
    float startAngle = 0;

    // Chooses a new spiral and starts at its first segment.
    void Reset();
    // One tick: the next segment, or after the last one a new spiral (then
    // true: the screen is to be wiped).
    bool Step();
    // The current segment's corners: inner edge at the start angle, inner
    // and outer edge at the end angle, outer edge at the start angle.
    void Corners(float x[4], float y[4]) const;
    // The spiral as it was at an earlier segment.
    PolygonSpiral AtSegment(int segment) const;
};

class PolyGlutTest : public gluttest::GlutTest {
public:
    using spiralset = PolygonSpiral::spiralset;

    PolyGlutTest();
    ~PolyGlutTest() override;

    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;
    int GetInitTimeout() override;
    void DisplayFunc() override;
    bool TimerFunc() override;

    void Reset() { spiral.Reset(); }
    const PolygonSpiral& Spiral() const { return spiral; }

protected:
    // One segment: a flat quad, a shaded fan over three of its four
    // triangles and white outlines.
    static void DrawSegment(const PolygonSpiral& segment);

    PolygonSpiral spiral;
};

class PolygonTest : public ModeWindowTest<PolygonTest, PolyGlutTest> {
public:
    static const char* const failureCaption;

    PolygonTest() = default;
    PolygonTest(const PolygonTest&) = default;
    explicit PolygonTest(Device* device);
    const char* GetRealClassName() const override { return "PolygonTest"; }
};
