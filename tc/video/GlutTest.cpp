// The GLUT test window: its thread, event loop, callbacks, prompt box and
// end, and the small drawing helpers of the graphics tests.
#include "tc/video/GlutTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <pthread.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Runs an operator test in a GLUT window on its own thread while the caller waits. GlutStart
// resets the result and starts the thread, OpenWindow creates the window and picks the digit, and
// RunWindow pumps events until the test ends. GLUT's callbacks carry no context, so the static
// functions find the running test through smTestToRun and forward to its virtual methods. Ending
// has two steps: EndTest detaches and hides the window, and RunWindow destroys it once no callback
// is running.
int randomnum = 0;

namespace gluttest {

const char* const splashFormat = "click here and press the %c key";

namespace {

const char* const noDisplayCaption = "Xwindows soft error";
const int cancelPollMs = 100;
const int eventWaitMs = 10;
const int charWidth = 9;
const int charHeight = 15;
const int splashMargin = 16;
const int splashTextRise = 18;

// Set by EndTest and used up by RunWindow; 0 means there is nothing left to destroy.
int windowToDestroy = 0;
// Numbers the windows of the process, so that a late timer can be told from one of the present
// window.
int windowGeneration = 0;

void WarningToDebug(const char* format, va_list args) {
    char text[512];
    // Longer warnings are cut to 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    dbgprintf("GLUT: %s\n", text);
}

// GLUT ends the process when it cannot open the display, so the display is
// opened here first; the connection is held until GLUT has its own (a server
// whose last client leaves resets and refuses connections for a moment).
class DisplayCheck {
public:
    DisplayCheck() : display(XOpenDisplay(nullptr)) {}
    ~DisplayCheck() {
        if (display)
            XCloseDisplay(display);
    }
    // A copy would close the same connection twice.
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
    bool Opened() const { return display != nullptr; }

private:
    Display* display;
};

// The four corners of a rectangle, counter-clockwise from the lower left
// along the left edge, as one primitive.
void RectangleOf(GLenum mode, float x, float y, float w, float h) {
    glBegin(mode);
    glVertex2f(x, y);
    glVertex2f(x, y + h);
    glVertex2f(x + w, y + h);
    glVertex2f(x + w, y);
    glEnd();
}

}  // namespace

// The two ends must differ, as color() divides by their distance.
void fcolorinterp::init(const fcolor& fromColor, const fcolor& toColor, float startAt, float endAt) {
    from = fromColor;
    to = toColor;
    start = startAt;
    end = endAt;
    dr = to.r - from.r;
    dg = to.g - from.g;
    db = to.b - from.b;
    range = end - start;
}

fcolor fcolorinterp::color(float t) const {
    // t is the distance from the start, not an absolute place: 0 gives the first colour and range
    // the second. Values beyond that are not clamped.
    return fcolor(from.r + t * dr / range, from.g + t * dg / range, from.b + t * db / range);
}

void glRect::Draw() const {
    glColor3f(color.r, color.g, color.b);
    RectangleOf(GL_QUADS, x, y, w, h);
    // The outline is white, and white stays the current colour for whatever is drawn next.
    glColor3f(1, 1, 1);
    RectangleOf(GL_LINE_LOOP, x, y, w, h);
}

// Folds 0 to 15 into one digit: 10 becomes 4 and 15 becomes 9. The digits 4 to 9 thus have two
// sources each, and 0 to 3 one.
int DigitFromRaw(int raw) { return raw > 9 ? raw - 6 : raw; }

void InitialWindowPosition(int screenWidth, int screenHeight, int width, int height, int* x, int* y) {
    int cx = screenWidth / 2;
    int cy = screenHeight / 2;
    // A screen size of 0 means GLUT does not know it; the centre of a 640 × 480 screen is used
    // then.
    if (cx == 0)
        cx = 320;
    if (cy == 0)
        cy = 240;
    *x = cx - width / 2;
    *y = cy - height / 2;
}

// The prompt with its digit has 30 characters, so the box is 9 * 30 + 32 = 302 wide and 47 high.
// In a 1920 × 1080 window it starts at (809, 516) and its text at (825, 534).
SplashBox SplashBoxFor(int windowWidth, int windowHeight, int textLength) {
    SplashBox box;
    box.width = charWidth * textLength + 2 * splashMargin;
    box.height = charHeight + 2 * splashMargin;
    box.x0 = (windowWidth - box.width) / 2;
    box.y0 = (windowHeight - box.height) / 2;
    box.textX = box.x0 + splashMargin;
    box.textY = box.y0 + splashTextRise;
    return box;
}

// One unit is one pixel, with the origin at the lower left. The projection matrix stays current
// for the caller.
void PixelProjection(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
}

bool GlutTest::smGlutInitialized = false;
// Set for the life of the window thread. There is one such pointer, so one test window can run at
// a time.
GlutTest* GlutTest::smTestToRun = nullptr;

GlutTest::GlutTest() {
    DisplayCheck check;
    if (!check.Opened())
        throw JvrError(noDisplayCaption, "");
    if (!smGlutInitialized) {
        int argc = 1;
        char name[] = "DefaultParam";
        char* argv[] = {name, nullptr};
        // Installed before glutInit, so that warnings from the initialisation also reach the debug
        // output.
        glutInitWarningFunc(WarningToDebug);
        glutInit(&argc, argv);
        // A window closed from outside must not end the process.
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
        smGlutInitialized = true;
    }
}

GlutTest::~GlutTest() = default;

const char* GlutTest::GetWindowTitle() { return "Glut Window"; }

void GlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 500;
    *height = 500;
}

int GlutTest::GetInitTimeout() { return 0; }

const char* GlutTest::GetInitSplashText() { return "Press 'p' to pass, any other key to fail"; }

void GlutTest::GetInitBackgroundColor(fcolor& color) { color = fcolor(0, 0, 0); }

void GlutTest::DisplayFunc() {
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    RectangleOf(GL_QUADS, 10, 10, 80, 80);
}

void GlutTest::KeyboardFunc(unsigned char key, int, int) {
    // Compares characters: with randomnum 7, the key '7' passes and any other key fails and ends
    // the window.
    passed = key == '0' + randomnum;
    EndTest(passed);
}

void GlutTest::KeyboardUpFunc(unsigned char, int, int) {}
void GlutTest::SpecialFunc(int, int, int) {}
void GlutTest::SpecialUpFunc(int, int, int) {}

void GlutTest::ReshapeFunc(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, projectionWidth, 0, projectionHeight);
    FullScreen();
    glutPostRedisplay();
}

bool GlutTest::TimerFunc() { return false; }
void GlutTest::MouseFunc(int, int, int, int) {}
void GlutTest::MotionFunc(int, int) {}

void GlutTest::GlutStart() {
    passed = false;
    canceled = false;
    // Clears the end of an earlier run; otherwise the event loop would stop before its first
    // event.
    ending.store(false);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, statGlutThreadFunc, this) != 0)
        throw JvrError("Cannot start the test window thread", "");
    // The caller blocks here, so the thread's writes to the result are complete when it goes on.
    pthread_join(thread, nullptr);
}

void GlutTest::EndTest(bool testPassed) {
    passed = testPassed;
    // The first call takes the window down; a later one changes the result and nothing else.
    if (ending.exchange(true))
        return;
    // Destruction is left to RunWindow, because this may be running inside one of the window's own
    // callbacks.
    windowToDestroy = window;
    // GLUT does not accept a null display callback, so an idle one takes its place. These calls
    // act on the current window, which must be the test's.
    glutDisplayFunc(statGlutNULLThreadFunc);
    glutIdleFunc(nullptr);
    glutReshapeFunc(nullptr);
    glutKeyboardFunc(nullptr);
    glutSpecialFunc(nullptr);
    glutSpecialUpFunc(nullptr);
    glutMotionFunc(nullptr);
    glutPassiveMotionFunc(nullptr);
    glutMouseFunc(nullptr);
    glutHideWindow();
}

void GlutTest::TextOut(int x, int y, const char* text) {
    glRasterPos2i(x, y);
    for (const char* c = text; *c; ++c)
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, *c);
}

void GlutTest::SplashText(const char* text) {
    if (!text || !*text)
        return;
    // Saves whichever matrix is current. The drawing code before it leaves the projection current,
    // and that is the one the pixel coordinates need.
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, windowWidth, 0, windowHeight);
    // These three stay off afterwards, so a window that uses them must enable them again in its
    // next redraw.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    SplashBox box = SplashBoxFor(windowWidth, windowHeight, static_cast<int>(std::strlen(text)));
    float x0 = static_cast<float>(box.x0), y0 = static_cast<float>(box.y0);
    float width = static_cast<float>(box.width), height = static_cast<float>(box.height);
    glColor3f(1, 1, 1);
    RectangleOf(GL_QUADS, x0, y0, width, height);
    glColor3f(0, 0, 0);
    glLineWidth(4);
    RectangleOf(GL_LINE_LOOP, x0, y0, width, height);
    glLineWidth(1);
    glRasterPos2i(box.textX, box.textY);
    for (const char* c = text; *c; ++c)
        glutBitmapCharacter(GLUT_BITMAP_9_BY_15, *c);
    glPopMatrix();
}

void GlutTest::DisplaySplash() {
    if (splash[0])
        SplashText(splash);
}

void GlutTest::OpenWindow(bool chooseDigit) {
    // Double buffering means that drawing stays invisible until statDisplayFunc swaps the buffers.
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    GetInitWindowSize(&windowWidth, &windowHeight);
    int x = 0, y = 0;
    InitialWindowPosition(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT), windowWidth, windowHeight, &x, &y);
    glutInitWindowPosition(x, y);
    glutInitWindowSize(windowWidth, windowHeight);
    // Raised before the timer is armed, since the timer carries this number.
    generation = ++windowGeneration;
    window = glutCreateWindow(GetWindowTitle());
    glutDisplayFunc(statDisplayFunc);
    glutReshapeFunc(statReshapeFunc);
    glutKeyboardFunc(statKeyboardFunc);
    glutMouseFunc(statMouseFunc);
    glutMotionFunc(statMotionFunc);
    glutCloseFunc(statGlutNULLThreadFunc);
    timeout = GetInitTimeout();
    if (timeout != 0)
        glutTimerFunc(static_cast<unsigned>(timeout), statTimerFunc, generation);
    if (chooseDigit) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        // The low four bits give 0 to 15, which DigitFromRaw folds into a single digit.
        randomnum = DigitFromRaw(std::rand() & 0xF);
        std::snprintf(splash, sizeof splash, splashFormat, '0' + randomnum);
    }
    fcolor background;
    // The window is current by now, so an override may do GL set-up here. It may even end the
    // test; the event loop is then skipped and the window still destroyed.
    GetInitBackgroundColor(background);
    glClearColor(background.r, background.g, background.b, 0);
    glShadeModel(GL_SMOOTH);
    FullScreen();
}

void GlutTest::FullScreen() { glutFullScreen(); }

void GlutTest::RunWindow() {
    // GLUT's own full-screen switch places a window shifted by its first
    // position when no window manager takes the request; the loop moves it
    // to (0, 0) over the whole screen until it is there.
    Display* display = glXGetCurrentDisplay();
    Window xwindow = static_cast<Window>(glXGetCurrentDrawable());
    // Without an X display or window there is nothing to move, so placing counts as done.
    bool placed = !display || !xwindow;
    auto nextCancelPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(cancelPollMs);
    while (Active()) {
        glutMainLoopEvent();
        // A callback may have ended the test or the window may have been closed, and its X handle
        // must not be used after that.
        if (!Active())
            break;
        if (!placed) {
            Window root = 0, child = 0;
            int x = 0, y = 0;
            unsigned width = 0, height = 0, border = 0, depth = 0;
            XGetGeometry(display, xwindow, &root, &x, &y, &width, &height, &border, &depth);
            // XGetGeometry gives the place relative to the parent, which may be a window manager's
            // frame; this replaces it with the place on the screen.
            XTranslateCoordinates(display, xwindow, root, 0, 0, &x, &y, &child);
            int screen = DefaultScreen(display);
            unsigned screenWidth = static_cast<unsigned>(DisplayWidth(display, screen));
            unsigned screenHeight = static_cast<unsigned>(DisplayHeight(display, screen));
            if (x == 0 && y == 0 && width == screenWidth && height == screenHeight)
                placed = true;
            else {
                XMoveResizeWindow(display, xwindow, 0, 0, screenWidth, screenHeight);
                XFlush(display);
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= nextCancelPoll) {
            nextCancelPoll = now + std::chrono::milliseconds(cancelPollMs);
            if (cancelCheck && cancelCheck()) {
                canceled = true;
                // EndTest's GLUT calls act on the current window, which need not be this one
                // outside a callback.
                glutSetWindow(window);
                EndTest(false);
                break;
            }
        }
        // XPending also sends buffered requests. The wait happens just when no event is queued,
        // and is short enough for timers and the cancel check to keep running: 10 ms, or 1 ms
        // while the window is still being placed.
        if (display && XPending(display) == 0) {
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, placed ? eventWaitMs : 1);
        }
    }
    if (windowToDestroy != 0) {
        glutDestroyWindow(windowToDestroy);
        windowToDestroy = 0;
    }
    glutMainLoopEvent();  // carries out the destruction
    if (display)
        XSync(display, False);  // and hands it to the server
}

void GlutTest::GlutThreadFunc() {
    // Creation and event loop share this thread, because a GL context is current in one thread at
    // a time.
    OpenWindow(true);
    RunWindow();
}

void* GlutTest::statGlutThreadFunc(void* arg) {
    smTestToRun = static_cast<GlutTest*>(arg);
    smTestToRun->GlutThreadFunc();
    // Callbacks that come after this find no test and return.
    smTestToRun = nullptr;
    return nullptr;
}

void GlutTest::statDisplayFunc() {
    GlutTest* test = smTestToRun;
    if (!test || !test->Active())
        return;
    test->DisplayFunc();
    // The prompt is drawn over the test's picture and before the swap, so both appear together.
    test->DisplaySplash();
    glutSwapBuffers();
}

void GlutTest::statKeyboardFunc(unsigned char key, int x, int y) {
    if (smTestToRun && smTestToRun->Active())
        smTestToRun->KeyboardFunc(key, x, y);
}

void GlutTest::statKeyboardUpFunc(unsigned char key, int x, int y) {
    if (smTestToRun && smTestToRun->Active())
        smTestToRun->KeyboardUpFunc(key, x, y);
}

void GlutTest::statSpecialFunc(int key, int x, int y) {
    if (smTestToRun && smTestToRun->Active())
        smTestToRun->SpecialFunc(key, x, y);
}

void GlutTest::statSpecialUpFunc(int key, int x, int y) {
    if (smTestToRun && smTestToRun->Active())
        smTestToRun->SpecialUpFunc(key, x, y);
}

void GlutTest::statReshapeFunc(int width, int height) {
    GlutTest* test = smTestToRun;
    if (!test || !test->Active())
        return;
    // Stored first, because the reshape and display code reads the size back from the test.
    test->SetWindowWidth(width);
    test->SetWindowHeight(height);
    test->ReshapeFunc(width, height);
}

void GlutTest::statTimerFunc(int value) {
    // Timers outlive their window in GLUT: one of an earlier or closed window
    // does nothing.
    GlutTest* test = smTestToRun;
    // If window 3 has closed and window 4 is open, a timer still carrying 3 stops here and is not
    // armed again.
    if (!test || value != test->generation || !test->Active())
        return;
    // A timer belongs to no window, so the test's own is made current before its GL calls.
    glutSetWindow(test->window);
    // GLUT timers fire once, so each tick arms the next. TimerFunc may have ended the test, hence
    // the second look at Active().
    if (test->TimerFunc() && test->GetTimeout() != 0 && test->Active())
        glutTimerFunc(static_cast<unsigned>(test->GetTimeout()), statTimerFunc, value);
}

void GlutTest::statMouseFunc(int button, int state, int x, int y) {
    if (smTestToRun && smTestToRun->Active())
        smTestToRun->MouseFunc(button, state, x, y);
}

void GlutTest::statMotionFunc(int x, int y) {
    if (smTestToRun && smTestToRun->Active())
        smTestToRun->MotionFunc(x, y);
}

// The display callback of a closing window, and the close callback: the
// window takes no more events; the window thread destroys it and ends.
void GlutTest::statGlutNULLThreadFunc() {
    GlutTest* test = smTestToRun;
    // After EndTest the test is no longer active, so redraws of the hidden window and the close
    // call during its destruction change nothing.
    if (test && glutGetWindow() != 0 && test->Active() && glutGetWindow() == test->window) {
        // Closed from outside: GLUT destroys the window itself.
        test->ending.store(true);
        test->passed = false;
        // Keeps RunWindow from destroying the same window a second time.
        windowToDestroy = 0;
    }
}

}  // namespace gluttest

void GlBitmap::Draw(int x, int y) const {
    // A bitmap without pixels draws nothing and leaves the raster position alone.
    if (!pixels)
        return;
    glRasterPos2i(x, y);
    // Under GL's default alignment rows start at multiples of 4 bytes: a width of 5 takes 15 bytes
    // and is read in steps of 16.
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}
