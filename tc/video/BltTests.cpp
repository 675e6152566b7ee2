// The blit windows and their tests.
#include "tc/video/BltTests.h"

#include "tc/video/BlitTestImage.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/video/videoxml.h"

#include <GL/freeglut.h>

#include <cmath>

// Shows the shared test picture in two full-screen windows, one as a grid of logic-operation cells
// and one as a bouncing copy. GlutTest's callbacks drive both: a reshape sets a projection of one
// unit per pixel, the timer asks for a redraw, and the display step draws from the window size or
// the bounce position. Both constructors swap red and blue in the one shared image, so its channel
// order depends on how many windows have been made before.
static ClassRegistrar<BltTest> BltTestClassRegistrar;
static ClassRegistrar<AnimBltTest> AnimBltTestClassRegistrar;

namespace {

const char* const blitterTitle = "Graphics Blitter Test";

void DrawPicture(int x, int y) {
    glRasterPos2i(x, y);
    // A row is 128 * 3 = 384 bytes, a multiple of 4, so GL's default row alignment adds no
    // padding. If the raster position falls outside the view, GL draws nothing.
    glDrawPixels(BlitTestImage::GetWidth(), BlitTestImage::GetHeight(), GL_RGB, GL_UNSIGNED_BYTE,
                 BlitTestImage::GetPixels());
}

// Halves go up, also below zero: 2.5 gives 3 and -0.5 gives 0, where a plain cast would cut
// towards zero.
int Rounded(float value) { return static_cast<int>(std::floor(value + 0.5f)); }

}  // namespace

// The ground is white, all bits 1, so GL_CLEAR, GL_NOR, GL_INVERT and GL_AND_REVERSE give black
// cells, and GL_OR, GL_SET, GL_NOOP and GL_OR_INVERTED white ones. The other eight show the
// picture or its negative.
const unsigned BltGlutTest::logicOps[16] = {GL_CLEAR,       GL_AND,          GL_COPY,       GL_OR,
                                            GL_NAND,        GL_SET,          GL_NOR,        GL_COPY_INVERTED,
                                            GL_XOR,         GL_INVERT,       GL_NOOP,       GL_EQUIV,
                                            GL_AND_REVERSE, GL_AND_INVERTED, GL_OR_REVERSE, GL_OR_INVERTED};

BltGlutTest::BltGlutTest() : cellWidth(BlitTestImage::GetWidth()), cellHeight(BlitTestImage::GetHeight()) {
    BlitTestImage::SwapColorGuns(0, 2);
}

BltGlutTest::~BltGlutTest() = default;

const char* BltGlutTest::GetWindowTitle() { return blitterTitle; }

void BltGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 2 * border + 7 * cellWidth;
    *height = 4 * cellHeight + 2 * border;
}

int BltGlutTest::GetInitTimeout() { return 30; }

void BltGlutTest::GetInitBackgroundColor(gluttest::fcolor& color) { color = gluttest::fcolor(1, 1, 1); }

void BltGlutTest::ReshapeFunc(int width, int height) {
    gluttest::PixelProjection(width, height);
    FullScreen();
    glutPostRedisplay();
}

bool BltGlutTest::TimerFunc() {
    glutPostRedisplay();
    return true;
}

void BltGlutTest::DisplayFunc() {
    glClear(GL_COLOR_BUFFER_BIT);
    int lastColumn = GetWindowWidth() - border - cellWidth;
    int y = GetWindowHeight() - border - cellHeight;
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_COPY);
    glPixelZoom(1, 1);
    for (int x = border; x <= lastColumn; x += cellWidth)
        DrawPicture(x, y);
    // Cells are numbered row by row and wrap after 16: with 7 columns and 3 rows, the last five
    // cells repeat the first five operations.
    int k = 0;
    for (y -= cellHeight; y >= border; y -= cellHeight)
        for (int x = border; x <= lastColumn; x += cellWidth) {
            glLogicOp(logicOps[k]);
            k = (k + 1) % 16;
            DrawPicture(x, y);
        }
    glFlush();
    // Logic operations stay enabled, so GL_COPY must be back before the prompt box is drawn over
    // the grid.
    glLogicOp(GL_COPY);
    glutPopWindow();
}

void Bounce::Animate(int width, int height) {
    int nx = static_cast<int>(std::floor(x + stepX + 0.5f));
    int ny = static_cast<int>(std::floor(y + stepY + 0.5f));
    // In a window 400 wide, x = 272 still fits; the next place 273 would end at 401, so the step
    // turns and x becomes 271.
    if (nx + BlitTestImage::width > width || nx < 0)
        stepX = -stepX;
    if (ny + BlitTestImage::height > height || ny < 0)
        stepY = -stepY;
    x += stepX;
    y += stepY;
}

AnimBltGlutTest::AnimBltGlutTest() { BlitTestImage::SwapColorGuns(0, 2); }

AnimBltGlutTest::~AnimBltGlutTest() = default;

const char* AnimBltGlutTest::GetWindowTitle() { return blitterTitle; }

void AnimBltGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 400;
    *height = 400;
}

int AnimBltGlutTest::GetInitTimeout() { return 20; }

void AnimBltGlutTest::GetInitBackgroundColor(gluttest::fcolor& color) { color = gluttest::fcolor(1, 1, 1); }

void AnimBltGlutTest::ReshapeFunc(int width, int height) {
    gluttest::PixelProjection(width, height);
    // A position kept from a larger window could lie beyond the new edge, where the step would
    // flip on each tick.
    bounce.Reset();
    FullScreen();
    glutPostRedisplay();
}

bool AnimBltGlutTest::TimerFunc() {
    Animate();
    glutPostRedisplay();
    return true;
}

void AnimBltGlutTest::DisplayFunc() {
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelZoom(1, 1);
    DrawPicture(Rounded(bounce.x), Rounded(bounce.y));
    glFlush();
    glutPopWindow();
}

const char* const BltTest::failureCaption = "Blitter video hardware";

BltTest::BltTest(Device* device)
    : ModeWindowTest(videoxml::bltTest, "Blt Test/Glut",
                     "This test verifies the Blitter (memory to memory copy) operation", device) {}

const char* const AnimBltTest::failureCaption = "Blitter video hardware";

AnimBltTest::AnimBltTest(Device* device)
    : ModeWindowTest(videoxml::animbltTest, "Animated Blt Test", "This test verifies the Blt operation for animation",
                     device) {}
