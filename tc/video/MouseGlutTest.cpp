// The pointer test's window: its targets, drawing and mouse handling.
#include "tc/video/MouseGlutTest.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

namespace {
// Draws two click targets and follows each through armed and done until both are done. The mouse
// handlers change the flags and the pointer position and ask for a redraw; DisplayFunc picks the
// pictures from that state. Mouse positions count y from the top, drawing positions from the
// bottom.
const unsigned char escapeKey = 27;
}

MouseGlutTest::~MouseGlutTest() = default;

void MouseGlutTest::GlutThreadFunc() {
    OpenWindow(false);
    RunWindow();
}

const char* MouseGlutTest::GetWindowTitle() { return "Mouse Pointer Test"; }

void MouseGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 384;
    *height = 270;
}

const char* MouseGlutTest::GetInitSplashText() { return ""; }

void MouseGlutTest::GetInitBackgroundColor(gluttest::fcolor& color) { color = gluttest::fcolor(1, 1, 1); }

bool MouseGlutTest::IsInLeftBitmap(int x, int y) const {
    return x > 0 && x <= pictureWidth - 1 && y > 0 && y <= pictureHeight - 1;
}

bool MouseGlutTest::IsInRightBitmap(int x, int y) const {
    int w = windowWidth, h = windowHeight;
    // In a 1024 × 768 window this accepts x from 933 to 1023 and y from 684 to 767.
    return x > w - pictureWidth && x < w && y > h - pictureHeight && y < h;
}

void MouseGlutTest::DisplayFunc() {
    int w = windowWidth, h = windowHeight;
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 0, 0);
    if (!leftDone) {
        TextOut(3, h - 100, "Click Left Button Here");
        // The pressed picture needs the pointer still on the target, so dragging off shows the
        // button up again although the target stays armed.
        bool pressed = leftArmed && IsInLeftBitmap(pointerX, pointerY);
        (pressed ? bmLeftDown : bmUp).Draw(0, h - pictureHeight);
    }
    if (!rightDone) {
        glColor3f(0, 0, 0);
        TextOut(w - 122, 100, "Click Right Button Here");
        bool pressed = rightArmed && IsInRightBitmap(pointerX, pointerY);
        (pressed ? bmRightDown : bmUp).Draw(w - pictureWidth, 0);
    }
}

void MouseGlutTest::KeyboardFunc(unsigned char key, int, int) {
    if (key == escapeKey)
        EndTest(false);
}

void MouseGlutTest::ReshapeFunc(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit per pixel with the origin at the bottom left, which is why DisplayFunc puts the top
    // picture at h - pictureHeight and the bottom one at 0.
    gluOrtho2D(0, width, 0, height);
}

void MouseGlutTest::MouseFunc(int button, int state, int x, int y) {
    // While one target is armed, events of the other button change no flag, so the two clicks
    // cannot overlap.
    if (leftArmed) {
        if (button == leftButton && state == buttonUp) {
            // Disarmed wherever the release falls; off the picture, the target stays undone and
            // can be tried again.
            leftArmed = false;
            if (IsInLeftBitmap(x, y))
                leftDone = true;
        }
    } else if (rightArmed) {
        if (button == rightButton && state == buttonUp) {
            rightArmed = false;
            if (IsInRightBitmap(x, y))
                rightDone = true;
        }
    } else if (button == leftButton && IsInLeftBitmap(x, y) && !leftDone) {
        leftArmed = true;
        pointerX = x;
        pointerY = y;
    } else if (button == rightButton && IsInRightBitmap(x, y) && !rightDone) {
        rightArmed = true;
        pointerX = x;
        pointerY = y;
    }
    glutPostRedisplay();
    // The targets may be done in either order, and a done one cannot be armed again.
    if (leftDone && rightDone)
        EndTest(true);
}

void MouseGlutTest::MotionFunc(int x, int y) {
    pointerX = x;
    pointerY = y;
    glutPostRedisplay();
}
