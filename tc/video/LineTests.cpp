// The line windows, the animated segment and their tests.
#include "tc/video/LineTests.h"

#include "xml/PersistentClassRegistry.h"
#include "tc/video/RandomColor.h"
#include "tc/video/videoxml.h"

#include <GL/freeglut.h>

#include <cmath>

// Draws two pictures of lines, each in a GLUT window of its own, and registers the tests that open
// them. The still picture is redrawn whole, in window pixels, at every display call. The moving
// one splits its work: the timer advances a LineFigure and clears the screen when a figure is
// complete, while the display callback only adds the current segment to what is already there.
// Both timers ask for a redraw and return true to keep the ticks coming.
static ClassRegistrar<LineTest> LineTestClassRegistrar;
static ClassRegistrar<AnimLineTest> AnimLineTestClassRegistrar;

cRandomNumber LineFigure::Random(RAND_FR_CLOCK);

namespace {

const char* const lineTitle = "Line Test";

void Line(float x1, float y1, float x2, float y2) {
    glBegin(GL_LINES);
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
    glEnd();
}

// from + (to - from) × n / 100 with a fresh n from 0 to 100.
float Between(float from, float to) {
    // The cast keeps the division in floating point: Between(3, 30) with n = 50 gives 3 + 27 × 50
    // / 100 = 16.5.
    return from + (to - from) * static_cast<float>(LineFigure::Random.GetRandomNumber(100)) / 100.0f;
}

bool Outside(float value) { return value > 100.0f || value < 0.0f; }

}  // namespace

LineGlutTest::LineGlutTest() = default;
LineGlutTest::~LineGlutTest() = default;

const char* LineGlutTest::GetWindowTitle() { return lineTitle; }

void LineGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 640;
    *height = 480;
}

int LineGlutTest::GetInitTimeout() { return 30; }

void LineGlutTest::GetInitBackgroundColor(gluttest::fcolor& color) { color = gluttest::fcolor(1, 1, 1); }

void LineGlutTest::ReshapeFunc(int width, int height) {
    // DisplayFunc passes pixel positions as coordinates, so it depends on this projection of one
    // unit per pixel.
    gluttest::PixelProjection(width, height);
    FullScreen();
    glutPostRedisplay();
}

bool LineGlutTest::TimerFunc() {
    glutPostRedisplay();
    return true;
}

void LineGlutTest::DisplayFunc() {
    const int width = GetWindowWidth(), height = GetWindowHeight();
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float cx = static_cast<float>(width / 2), cy = static_cast<float>(height / 2);
    glClear(GL_COLOR_BUFFER_BIT);
    // Top: black, solid.
    glColor3f(0, 0, 0);
    // A 640 pixel wide window gets 64 lines, from x = 0 to x = 630, all meeting at (320, 240) when
    // it is 480 high.
    for (int x = 0; x < width; x += 10)
        Line(static_cast<float>(x), h, cx, cy);
    // Right: red, dashes.
    glEnable(GL_LINE_STIPPLE);
    // OpenGL reads the pattern from its lowest bit: three pixels on, three off, one on, three off,
    // three on, three off, then again from the start.
    glLineStipple(1, 0x1C47);
    glColor3f(1, 0, 0);
    for (int y = 0; y < height; y += 10)
        Line(w, static_cast<float>(y), cx, cy);
    // Bottom: green, one pixel in eight.
    glLineStipple(1, 0x0101);
    glColor3f(0, 1, 0);
    for (int x = 0; x < width; x += 10)
        Line(static_cast<float>(x), 0, cx, cy);
    // Left: blue, eight on and eight off.
    glLineStipple(1, 0x00FF);
    glColor3f(0, 0, 1);
    for (int y = 0; y < height; y += 10)
        Line(0, static_cast<float>(y), cx, cy);
    // Stippling is OpenGL state that outlasts the call; left on, it would break up the solid black
    // fan of the next redraw.
    glDisable(GL_LINE_STIPPLE);
    glutPopWindow();
}

bool LineFigure::Tick() {
    // With a length of 150, ticks 1 to 150 only move the segment and tick 151 wipes, restarting
    // the count at 0.
    bool wipe = ++tickCount > figureLength;
    if (wipe) {
        tickCount = 0;
        // Comes before Animate so that the first step of the new figure already uses its new
        // length, speed and turn.
        Reset();
    }
    Animate();
    return wipe;
}

void LineFigure::Animate() {
    float nx = centreX + stepX, ny = centreY + stepY;
    float a = angle + angleStep;
    float dx = std::cos(a) * halfLength, dy = std::sin(a) * halfLength;
    // Both ends are tested at the place the old drift would reach. With the new angle at 0,
    // centreX 79, stepX 3 and halfLength 20, one end would be at 102, so stepX becomes -3 and
    // centreX 76.
    if (Outside(nx + dx) || Outside(nx - dx))
        stepX = -stepX;
    if (Outside(ny + dy) || Outside(ny - dy))
        stepY = -stepY;
    centreX += stepX;
    centreY += stepY;
    angle += angleStep;
}

void LineFigure::Reset() {
    halfLength = Between(3, 30);
    // Both steps come out positive, so a new figure heads right and up whichever way the last one
    // drifted, until an edge turns it.
    stepX = Between(1, 2);
    stepY = Between(1, 2);
    RandomColor::Get(colour, 0.3f);
    angleStep = -angleStep;
}

void LineFigure::Ends(float& x1, float& y1, float& x2, float& y2) const {
    // The ends lie opposite each other around the midpoint: the initial values give (70, 50) and
    // (30, 50).
    float dx = std::cos(angle) * halfLength, dy = std::sin(angle) * halfLength;
    x1 = centreX + dx;
    y1 = centreY + dy;
    x2 = centreX - dx;
    y2 = centreY - dy;
}

AnimLineGlutTest::AnimLineGlutTest() = default;
AnimLineGlutTest::~AnimLineGlutTest() = default;

const char* AnimLineGlutTest::GetWindowTitle() { return lineTitle; }

void AnimLineGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 640;
    *height = 480;
}

int AnimLineGlutTest::GetInitTimeout() { return 30; }

bool AnimLineGlutTest::TimerFunc() {
    // The wipe belongs here and not in DisplayFunc, where it would erase the trail at every
    // redraw.
    if (figure.Tick())
        glClear(GL_COLOR_BUFFER_BIT);
    glutPostRedisplay();
    return true;
}

void AnimLineGlutTest::DisplayFunc() {
    // No clear: the figure's earlier segments stay until the wipe.
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    figure.Ends(x1, y1, x2, y2);
    glColor3f(figure.colour.r, figure.colour.g, figure.colour.b);
    Line(x1, y1, x2, y2);
    glutPopWindow();
}

// RunWindowOf raises this when the window closes neither passed nor cancelled, for instance after
// a wrong digit.
const char* const LineTest::failureCaption = "Line drawing subsystem";

LineTest::LineTest(Device* device)
    : ModeWindowTest(videoxml::lineTest, "Line Test/Glut",
                     "This test verifies the functionality of the graphics controller accelerator line subsystem",
                     device) {}

const char* const AnimLineTest::failureCaption = "Line drawing subsystem";

AnimLineTest::AnimLineTest(Device* device)
    : ModeWindowTest(videoxml::animlineTest, "Animated Line Test",
                     "This test verifies the functionality of the graphics controller accelerator line subsystem",
                     device) {}
