// The window of an interactive graphics test: a full-screen GLUT window on a
// thread of its own that draws a subclass's picture with a boxed prompt over
// it ("click here and press the %c key" with a random digit) and ends with
// the operator's key: the shown digit passes, any other character key fails.
// GlutStart blocks the calling test thread until the window is gone. Small
// drawing helpers of the tests live beside it.
//
// Only one window exists at a time (every test that opens one runs
// single-threaded). GLUT is initialised once per process, after the display
// has been found to open, so a missing X server is an error of the test
// ("Xwindows soft error") and never ends the process. The window thread runs
// GLUT's event loop itself, so the loop ends with the window; a cancel
// request of the test closes the window within about 100 ms.
#pragma once

#include <atomic>
#include <functional>

namespace gluttest {

struct fcolor {
    float r = 0, g = 0, b = 0;
    fcolor() = default;
    fcolor(float red, float green, float blue) : r(red), g(green), b(blue) {}
};

// A linear ramp between two colours over [start, end].
struct fcolorinterp {
    fcolor from{0, 0, 0};
    fcolor to{1, 1, 1};
    float start = 0;
    float end = 1;
    float dr = 1, dg = 1, db = 1;
    float range = 1;

    void init(const fcolor& fromColor, const fcolor& toColor, float startAt, float endAt);
    // The colour at t, counted from the start of the range.
    fcolor color(float t) const;
};

struct glRect {
    float x = 0, y = 0, w = 0, h = 0;
    fcolor color;

    glRect() = default;
    glRect(float left, float bottom, float width, float height, const fcolor& fill)
        : x(left), y(bottom), w(width), h(height), color(fill) {}
    // A filled quad in its colour with a white outline.
    void Draw() const;
};

// The digit shown to the operator from a raw value of 0 to 15: 10 to 15
// give 4 to 9.
int DigitFromRaw(int raw);
// Where a window of the size is placed before it goes full screen: centred
// on the screen; a centre coordinate of 0 becomes 320 (x) or 240 (y).
void InitialWindowPosition(int screenWidth, int screenHeight, int width, int height, int* x, int* y);

// Size and place of the prompt box in window pixels (GL coordinates, origin
// at the bottom left): 9 × 15 characters with a margin of 16.
struct SplashBox {
    int x0, y0, width, height, textX, textY;
};
SplashBox SplashBoxFor(int windowWidth, int windowHeight, int textLength);

// The prompt text for a digit.
extern const char* const splashFormat;

// The viewport over the whole window and a projection of one unit per
// pixel with the origin at the lower left.
void PixelProjection(int width, int height);

class GlutTest {
public:
    GlutTest();
    GlutTest(const GlutTest&) = delete;
    GlutTest& operator=(const GlutTest&) = delete;
    virtual ~GlutTest();

    virtual void GlutThreadFunc();
    virtual const char* GetWindowTitle();
    virtual void GetInitWindowSize(int* width, int* height);
    virtual int GetInitTimeout();
    virtual const char* GetInitSplashText();
    virtual void GetInitBackgroundColor(fcolor& color);
    virtual void DisplayFunc();
    virtual void KeyboardFunc(unsigned char key, int x, int y);
    virtual void KeyboardUpFunc(unsigned char key, int x, int y);
    virtual void SpecialFunc(int key, int x, int y);
    virtual void SpecialUpFunc(int key, int x, int y);
    virtual void ReshapeFunc(int width, int height);
    // True re-arms the window's timer.
    virtual bool TimerFunc();
    virtual void MouseFunc(int button, int state, int x, int y);
    virtual void MotionFunc(int x, int y);

    // Opens the window on its own thread and returns when it is closed.
    // Raises JvrError when the thread cannot start.
    void GlutStart();
    bool TestPassed() const { return passed; }
    // True when a cancel request closed the window.
    bool WasCanceled() const { return canceled; }
    // Polled every 100 ms while the window is open; true closes it.
    void SetCancelCheck(std::function<bool()> check) { cancelCheck = std::move(check); }
    // Ends the test from a callback of the window thread.
    void EndTest(bool testPassed);
    void SplashText(const char* text);
    void DisplaySplash();
    void TextOut(int x, int y, const char* text);
    int GetTimeout() const { return timeout; }
    void SetWindowWidth(int width) { windowWidth = width; }
    void SetWindowHeight(int height) { windowHeight = height; }
    int GetWindowWidth() const { return windowWidth; }
    int GetWindowHeight() const { return windowHeight; }
    const char* GetSplashText() const { return splash; }

    static void* statGlutThreadFunc(void* arg);
    static void statDisplayFunc();
    static void statKeyboardFunc(unsigned char key, int x, int y);
    static void statKeyboardUpFunc(unsigned char key, int x, int y);
    static void statSpecialFunc(int key, int x, int y);
    static void statSpecialUpFunc(int key, int x, int y);
    static void statReshapeFunc(int width, int height);
    static void statTimerFunc(int value);
    static void statMouseFunc(int button, int state, int x, int y);
    static void statMotionFunc(int x, int y);
    static void statGlutNULLThreadFunc();

    static bool smGlutInitialized;
    static GlutTest* smTestToRun;

protected:
    // The steps of the window thread: create the full-screen window with the
    // callbacks and the timer (choosing the digit and the prompt when
    // `chooseDigit` is set), then run its events until the test ends.
    void OpenWindow(bool chooseDigit);
    void RunWindow();
    // Covers the whole screen from (0, 0).
    void FullScreen();

    int window = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    float projectionWidth = 100.0f;
    float projectionHeight = 100.0f;
    bool passed = false;
    int timeout = 0;
    char splash[128] = {};

private:
    // True while callbacks may act on the window.
    bool Active() const { return !ending.load(); }

    std::atomic<bool> ending{false};
    bool canceled = false;
    int generation = 0;  // tells this window's timers from those of earlier windows
    std::function<bool()> cancelCheck;
};

}  // namespace gluttest

// The digit the operator must press (0 to 9).
extern int randomnum;

// An RGB picture (3 bytes per pixel, rows from the bottom up) that it does
// not own.
class GlBitmap {
public:
    GlBitmap() = default;
    GlBitmap(int w, int h, const unsigned char* data) { Init(w, h, data); }
    void Init(int w, int h, const unsigned char* data) {
        width = w;
        height = h;
        pixels = data;
    }
    // Draws it with its lower left corner at (x, y); nothing without pixels.
    void Draw(int x, int y) const;

    int width = 0;
    int height = 0;
    const unsigned char* pixels = nullptr;
};
