// The polygon window's spiral, its drawing and its test.
#include "tc/video/PolygonTest.h"

#include "xml/PersistentClassRegistry.h"
#include "tc/video/RandomColor.h"
#include "tc/video/videoxml.h"

#include <GL/freeglut.h>

#include <cmath>

// Animates a spiral by keeping only its current segment and its starting values, and rebuilding
// the earlier segments whenever a frame is drawn. A timer tick advances the spiral through Step()
// and posts a redisplay; DisplayFunc() then asks AtSegment() for each segment up to the current
// one and hands it to DrawSegment(), which takes the geometry from Corners(). Reset() must have
// run before the first tick or frame, since it sets the radii, the angle step and the colour blend
// that the others read.
static ClassRegistrar<PolygonTest> PolygonTestClassRegistrar;

namespace {
const double pi = 3.141592653589793;
}

// In each row the count times the step is one full turn, from 4 × π/2 to 32 × π/16.
const PolygonSpiral::spiralset PolygonSpiral::setups[7] = {
    {4, static_cast<float>(pi / 2)},   {6, static_cast<float>(pi / 3)},  {8, static_cast<float>(pi / 4)},
    {12, static_cast<float>(pi / 6)},  {16, static_cast<float>(pi / 8)}, {24, static_cast<float>(pi / 12)},
    {32, static_cast<float>(pi / 16)},
};

cRandomNumber PolygonSpiral::Random(RAND_FR_CLOCK);

void PolygonSpiral::Reset() {
    centreX = 50;
    centreY = 50;
    maximumRadius = 50;
    innerRadius = static_cast<float>(Random.GetRandomNumber(12)) + 2;
    outerRadius = static_cast<float>(Random.GetRandomNumber(15)) + 20;
    // The draw includes its upper limit, so 0 to 6 covers the seven rows of setups; a change in
    // the table's length must be matched here.
    unsigned row = Random.GetRandomNumber(6);
    stepsPerSpiral = 32;
    angleStep = setups[row].angleStep;
    // Spreads the remaining distance over the steps so that the last segment reaches
    // maximumRadius: from 20 the step is 30 / 32 = 0.9375. Both radii must be set before this
    // line.
    radiusStep = (maximumRadius - outerRadius) / static_cast<float>(stepsPerSpiral);
    angle = static_cast<float>(Random.GetRandomNumber(180) * pi / 180);
    startOuterRadius = outerRadius;
    startAngle = angle;
    stepCount = 0;
    gluttest::fcolor first, second;
    RandomColor::Get(first, 0.25f);
    RandomColor::Get(second, 0.25f);
    colorBlend.init(first, second, 0.0f, static_cast<float>(stepsPerSpiral));
    color = colorBlend.color(0);
}

bool PolygonSpiral::Step() {
    ++stepCount;
    // Counts 0 to 32 are all shown, so a spiral has 33 segments and the 33rd tick starts a new
    // one.
    if (stepCount > stepsPerSpiral) {
        stepCount = 0;
        Reset();
        return true;
    }
    outerRadius += radiusStep;
    angle += angleStep;
    color = colorBlend.color(static_cast<float>(stepCount));
    return false;
}

void PolygonSpiral::Corners(float x[4], float y[4]) const {
    const float radius[4] = {innerRadius, innerRadius, outerRadius, outerRadius};
    // The corners run round the outline, so the quad and the line loop do not cross themselves.
    // With centre 50, 50, radii 10 and 20, angle 0 and step π/2 they are (60, 50), (50, 60), (50,
    // 70) and (70, 50).
    const float at[4] = {angle, angle + angleStep, angle + angleStep, angle};
    for (int i = 0; i < 4; ++i) {
        x[i] = centreX + radius[i] * std::cos(at[i]);
        y[i] = centreY + radius[i] * std::sin(at[i]);
    }
}

PolygonSpiral PolygonSpiral::AtSegment(int segment) const {
    if (segment == stepCount)
        return *this;
    PolygonSpiral earlier = *this;
    float k = static_cast<float>(segment);
    earlier.stepCount = segment;
    // Worked out from the start values, not back from the current ones: start 20 and step 0.9375
    // put segment 16 at radius 35.
    earlier.outerRadius = startOuterRadius + k * radiusStep;
    earlier.angle = startAngle + k * angleStep;
    earlier.color = colorBlend.color(k);
    return earlier;
}

PolyGlutTest::PolyGlutTest() { Reset(); }

PolyGlutTest::~PolyGlutTest() = default;

const char* PolyGlutTest::GetWindowTitle() { return "Polygon Test"; }

void PolyGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 480;
    *height = 480;
}

int PolyGlutTest::GetInitTimeout() { return 200; }

bool PolyGlutTest::TimerFunc() {
    if (spiral.Step())
        glClear(GL_COLOR_BUFFER_BIT);
    glutPostRedisplay();
    return true;
}

void PolyGlutTest::DisplayFunc() {
    glClear(GL_COLOR_BUFFER_BIT);
    // The fan in DrawSegment() has a different colour at each corner and needs smooth shading to
    // blend them.
    glShadeModel(GL_SMOOTH);
    for (int k = 0; k <= spiral.stepCount; ++k)
        DrawSegment(spiral.AtSegment(k));
    glFinish();
    glutPopWindow();
}

void PolyGlutTest::DrawSegment(const PolygonSpiral& segment) {
    float x[4], y[4];
    segment.Corners(x, y);
    const gluttest::fcolor& color = segment.color;
    glColor3f(color.r, color.g, color.b);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i)
        glVertex2f(x[i], y[i]);
    glEnd();

    float mx = (x[0] + x[1] + x[2] + x[3]) / 4, my = (y[0] + y[1] + y[2] + y[3]) / 4;
    // From black at the first corner to the segment's colour at the last.
    gluttest::fcolorinterp shade;
    shade.init(gluttest::fcolor(0, 0, 0), color, 0.0f, 3.0f);
    glBegin(GL_TRIANGLE_FAN);
    // The centre vertex sends no colour of its own and so takes the segment's colour, still
    // current from the quad.
    glVertex2f(mx, my);
    // The first corner is not repeated at the end, so the triangle between the last and first
    // corners is left out and the flat quad shows there.
    for (int i = 0; i < 4; ++i) {
        gluttest::fcolor c = shade.color(static_cast<float>(i));
        glColor3f(c.r, c.g, c.b);
        glVertex2f(x[i], y[i]);
    }
    glEnd();

    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    for (int i = 0; i < 4; ++i) {
        glVertex2f(mx, my);
        glVertex2f(x[i], y[i]);
    }
    glEnd();
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 4; ++i)
        glVertex2f(x[i], y[i]);
    glEnd();
}

const char* const PolygonTest::failureCaption = "Polygon drawing subsystem";

PolygonTest::PolygonTest(Device* device)
    : ModeWindowTest(videoxml::polygonTest, "Polygon Test",
                     "This test verifies the functionality of the graphics controller accelerator polygon subsystem",
                     device) {}
