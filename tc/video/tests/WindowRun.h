// A test window run on the test X server with an operator beside it: the
// test thread blocks in the window (GlutStart, or a test's run) while the
// operator, on a thread of its own with its own X connection, finds the
// window and acts on it. When the operator fails (no window came, an
// assertion failed) it raises the abort flag, which the window polls as its
// cancel request, so a failed test never leaves a window waiting. The
// operator reads the digit to press from the window's prompt box against
// reference glyphs drawn by GLUT itself.
#pragma once

#include "tc/video/GlutTest.h"
#include "testsupport/XTestKit.h"

#include <GL/freeglut.h>
#include <X11/keysym.h>
#include <GL/glu.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace videotest {

// Digits drawn with GLUT's 9 × 15 font: the reference glyphs.
const int glyphWidth = 9;
const int glyphBelow = 4;  // rows below the baseline a glyph cell takes
const int glyphHeight = 16;

class Operator {
public:
    // Runs `act` on the operator thread while `block` runs here; true when
    // the operator finished without raising the abort flag. A block still
    // running a minute after the operator finished is aborted too: the
    // window never saw what the operator did, and the test fails instead
    // of waiting for ever.
    bool Run(const std::function<void()>& block, const std::function<void(XSession&)>& act) {
        abort.store(false);
        blockDone.store(false);
        std::thread side([&] {
            try {
                XSession session;
                act(session);
            } catch (const std::exception& error) {
                Abort(error.what());
                return;
            }
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!blockDone.load() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!blockDone.load())
                Abort("the run did not end after the operator finished");
        });
        block();
        blockDone.store(true);
        side.join();
        if (!failure.empty())
            ADD_FAILURE() << "operator: " << failure;
        return failure.empty();
    }
    // The cancel request the window polls.
    std::function<bool()> CancelCheck() {
        return [this] { return abort.load(); };
    }
    // Fails the operator (and so closes the window) unless `condition`.
    static void Require(bool condition, const std::string& what) {
        if (!condition)
            throw std::runtime_error(what);
    }

    // Also called when the operator aborts, for runs whose window polls a
    // cancel request of its own (a test's run).
    std::function<void()> onAbort;
    std::atomic<bool> abort{false};
    std::string failure;

private:
    void Abort(const std::string& what) {
        failure = what;
        abort.store(true);
        if (onAbort)
            onAbort();
    }
    std::atomic<bool> blockDone{false};
};

// The cell of a glyph whose baseline starts at (x, y): black pixels as a
// bit string, row by row.
inline std::string GlyphCell(const Screenshot& shot, int x, int y) {
    std::string cell;
    for (int row = y - glyphBelow; row < y - glyphBelow + glyphHeight; ++row)
        for (int column = x; column < x + glyphWidth; ++column)
            cell += shot.At(column, row) == 0 ? '1' : '0';
    return cell;
}

// Waits for the full-screen window of this title and its first full-screen
// frame (`drawnWidth`, set by the window's display), then puts the pointer
// in it: focus follows the pointer.
inline Window ShownFullScreen(XSession& x, const std::string& title, const std::atomic<int>& drawnWidth) {
    Window window = x.WaitFullScreen(title);
    Operator::Require(window != 0, "no full-screen window \"" + title + "\"");
    for (int i = 0; i < 1500 && drawnWidth.load() != x.ScreenWidth(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Operator::Require(drawnWidth.load() == x.ScreenWidth(), "no full-screen frame");
    x.MoveTo(window, 10, 10);
    return window;
}

// A screenshot once `ready` holds for it (at most ten seconds; the last
// one taken otherwise).
inline Screenshot ShotWhen(XSession& session, const std::function<bool(const Screenshot&)>& ready) {
    Screenshot shot;
    for (int i = 0; i < 500; ++i) {
        shot = session.Shot();
        if (ready(shot))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return shot;
}

// A screenshot once the pixel at (x, y) has the colour.
inline Screenshot ShotWhenAt(XSession& session, int x, int y, uint32_t colour) {
    return ShotWhen(session, [&](const Screenshot& shot) { return shot.At(x, y) == colour; });
}

// Digits drawn by GLUT in its 9 × 15 font, black on white, baselines at
// (100 + 9 k, 100): the reference for reading the prompt's digit.
class GlyphWindow : public gluttest::GlutTest {
public:
    const char* GetWindowTitle() override { return "glyphs"; }
    void GetInitBackgroundColor(gluttest::fcolor& color) override { color = gluttest::fcolor(1, 1, 1); }
    void GlutThreadFunc() override {
        OpenWindow(false);
        RunWindow();
    }
    void ReshapeFunc(int width, int height) override { gluttest::PixelProjection(width, height); }
    void DisplayFunc() override {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(0, 0, 0);
        glRasterPos2i(100, 100);
        for (const char* c = "0123456789"; *c; ++c)
            glutBitmapCharacter(GLUT_BITMAP_9_BY_15, *c);
        drawnWidth.store(GetWindowWidth());
    }
    std::atomic<int> drawnWidth{0};
};

// The reference glyphs of the ten digits, read from a window of their own.
inline std::vector<std::string> ReferenceGlyphs() {
    GlyphWindow glyphs;
    Operator op;
    glyphs.SetCancelCheck(op.CancelCheck());
    std::vector<std::string> cells;
    op.Run([&] { glyphs.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, "glyphs", glyphs.drawnWidth);
               Screenshot shot = ShotWhenAt(x, 500, 500, 0xFFFFFF);
               for (int k = 0; k < 10; ++k)
                   cells.push_back(GlyphCell(shot, 100 + glyphWidth * k, 100));
               x.Key(XK_Escape);
           });
    return cells;
}

// The glyph cell of the digit in the prompt box at the centre of the shot.
inline std::string PromptDigitCell(const Screenshot& shot) {
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, gluttest::splashFormat, '0');
    const int digitAt = static_cast<int>(std::strchr(prompt, '0') - prompt);
    gluttest::SplashBox box = gluttest::SplashBoxFor(shot.width, shot.height, static_cast<int>(std::strlen(prompt)));
    return GlyphCell(shot, box.textX + digitAt * glyphWidth, box.textY);
}

// The digit shown in the prompt box of the shot; -1 when none reads.
inline int PromptDigit(const Screenshot& shot, const std::vector<std::string>& glyphs) {
    std::string cell = PromptDigitCell(shot);
    for (int k = 0; k < static_cast<int>(glyphs.size()); ++k)
        if (cell == glyphs[k])
            return k;
    return -1;
}

// The ten digits as GLUT draws them in its 9 × 15 font, black on white,
// read back from a window of this process: the reference for the digit
// shown in the test window. GLUT is initialised here unless the process
// has done it already (a test window of the framework, made first).
inline std::vector<std::string> DigitGlyphs() {
    static std::vector<std::string> glyphs;
    if (!glyphs.empty())
        return glyphs;
    if (!glutGet(GLUT_INIT_STATE)) {
        int argc = 1;
        char name[] = "glyphs";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    }
    const int width = 200, height = 40;
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(width, height);
    int window = glutCreateWindow("glyphs");
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 0, 0);
    glRasterPos2i(10, 10);
    for (const char* c = "0123456789"; *c; ++c)
        glutBitmapCharacter(GLUT_BITMAP_9_BY_15, *c);
    glFinish();
    std::vector<unsigned char> pixels(width * height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glutDestroyWindow(window);
    glutMainLoopEvent();
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    for (int i = 0; i < width * height; ++i)
        shot.rgb.push_back(static_cast<uint32_t>(pixels[i * 3]) << 16 | pixels[i * 3 + 1] << 8 | pixels[i * 3 + 2]);
    for (int k = 0; k < 10; ++k)
        glyphs.push_back(GlyphCell(shot, 10 + glyphWidth * k, 10));
    return glyphs;
}

// The digit of the prompt box at the centre of a 1024 × 768 screen; -1
// when none reads.
inline int ShownDigit(const Screenshot& shot, const std::vector<std::string>& glyphs) {
    std::string cell = GlyphCell(shot, 377 + 25 * glyphWidth, 378);
    for (int k = 0; k < 10; ++k)
        if (cell == glyphs[k])
            return k;
    return -1;
}

// The digit read from the screen within about five seconds; -1 when none
// reads.
inline int ReadShownDigit(XSession& x, const std::vector<std::string>& glyphs, Screenshot* last = nullptr) {
    Screenshot shot;
    int digit = -1;
    for (int i = 0; i < 100 && digit < 0; ++i) {
        shot = x.Shot();
        digit = ShownDigit(shot, glyphs);
        if (digit < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (last)
        *last = shot;
    return digit;
}

}  // namespace videotest
