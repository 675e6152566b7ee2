// The GLUT test window on the test X server, driven through XTest: the
// prompt box in a screenshot, the keys that pass and fail, two windows in a
// row, the window's timer, a cancel, and a display that cannot be opened.
#include "tc/video/GlutTest.h"
#include "tc/video/tests/WindowRun.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/XTestKit.h"
#include "testsupport/XvfbDisplay.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace videotest;

namespace {

// Packed as 0xRRGGBB, the full-intensity blue that ProbeWindow sets as its ground with fcolor(0,
// 0, 1).
const int blue = 0x0000FF;

// The window subclass of these tests: a blue ground, nothing drawn on it,
// the digit it shows and the timer calls it sees recorded.
class ProbeWindow : public gluttest::GlutTest {
public:
    explicit ProbeWindow(const std::string& windowTitle) : title(windowTitle) {}

    // The pointer goes into title's own buffer, so title must stay unchanged while the window is
    // in use. The tests also look the window up on the server by this title.
    const char* GetWindowTitle() override { return title.c_str(); }
    void GetInitBackgroundColor(gluttest::fcolor& color) override { color = gluttest::fcolor(0, 0, 1); }
    // The digit is stored before the width, so a thread that sees a nonzero drawnWidth can also
    // rely on digit holding a drawn value and no longer the initial -1.
    void DisplayFunc() override {
        glClear(GL_COLOR_BUFFER_BIT);
        digit.store(randomnum);
        drawnWidth.store(GetWindowWidth());
    }
    int GetInitTimeout() override { return initTimeout; }
    // Call numbers start at 1 and the result is call < trueCalls: with trueCalls 3, calls 1 and 2
    // return true and call 3 returns false, while 0 makes the first call return false.
    bool TimerFunc() override {
        int call = ++timerCalls;
        if (zeroTimeoutOnCall == call)
            timeout = 0;
        // On the call after which no further one is expected, the window is kept open for another
        // 300 ms before EndLater closes it. A timer re-armed by mistake, at 10 ms in these cases,
        // would fire in that time and raise timerCalls above the expected number.
        bool again = call < trueCalls;
        if (!again || zeroTimeoutOnCall == call)
            glutTimerFunc(300, EndLater, 0);  // long after any re-armed timer
        return again;
    }

    std::string title;
    // Atomic because the window's callbacks write these values while the operator's code reads
    // them.
    std::atomic<int> digit{-1};
    std::atomic<int> drawnWidth{0};
    int initTimeout = 0;
    int trueCalls = 0;          // the calls that return true
    int zeroTimeoutOnCall = 0;  // the call that sets the timeout to 0
    std::atomic<int> timerCalls{0};

private:
    // GLUT takes a plain function pointer, so this is static and reaches the running window
    // through smTestToRun. The null check covers a run that has already ended when the timer
    // fires.
    static void EndLater(int) {
        if (smTestToRun)
            smTestToRun->EndTest(false);
    }
};

class GlutWindow : public ::testing::Test {
protected:
    void SetUp() override { XvfbDisplay::Use(); }
};

TEST_F(GlutWindow, PromptBoxIsWhiteWithABlackEdgeInTheMiddleAndShowsTheDigit) {
    std::vector<std::string> glyphs = ReferenceGlyphs();
    ASSERT_EQ(10u, glyphs.size());
    // Glyph strings mark ink with '1'. A blank reference would match a blank cell of the
    // screenshot and pass for a digit that was never drawn.
    for (int k = 0; k < 10; ++k)
        EXPECT_NE(std::string::npos, glyphs[k].find('1')) << "glyph " << k << " is empty";

    ProbeWindow window("prompt box");
    Operator op;
    window.SetCancelCheck(op.CancelCheck());
    int readDigit = -1;
    Screenshot shot;
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               Window w = ShownFullScreen(x, window.title, window.drawnWidth);
               // The point (365, 400) lies just inside the box's edge and is blue ground until the
               // box is painted, so white there shows that the prompt is on the screen.
               shot = ShotWhenAt(x, 365, 400, 0xFFFFFF);
               // The prompt "click here and press the " has 25 characters, so the digit stands in
               // the 26th cell, 25 glyph widths right of the text's start at x 377.
               std::string cell = GlyphCell(shot, 377 + 25 * glyphWidth, 378);
               for (int k = 0; k < 10; ++k)
                   if (cell == glyphs[k])
                       readDigit = k;
               x.MoveTo(w, 500, 380);
               // If no glyph matched, 0 is pressed so that the window still gets a key; readDigit
               // stays -1 and the comparison after the run reports the misread.
               x.Key(XK_0 + (readDigit < 0 ? 0 : readDigit));
           });
    EXPECT_EQ(std::string("click here and press the ") + char('0' + window.digit.load()) + " key",
              window.GetSplashText());
    EXPECT_EQ(window.digit.load(), readDigit) << "the digit read from the screen";
    EXPECT_TRUE(window.TestPassed());

    // The box: 302 x 47 at (361, 360) with a 4-pixel edge around it.
    struct Probe {
        // Here y grows upwards: 355 is below the box and 412 above it. The edge straddles the
        // outline by about 2 pixels on each side, so with the left outline at x 361, 359 is still
        // black, 356 is ground and 364 is already white. The right outline is at 361 + 302 = 663
        // and the top one at 360 + 47 = 407.
        int x, y;
        uint32_t colour;
        const char* what;
    } probes[] = {
        {356, 383, blue, "left of the box"},       {667, 383, blue, "right of the box"},
        {500, 355, blue, "below the box"},         {500, 412, blue, "above the box"},
        {361, 383, 0x000000, "left edge"},         {663, 383, 0x000000, "right edge"},
        {500, 360, 0x000000, "bottom edge"},       {500, 407, 0x000000, "top edge"},
        {359, 383, 0x000000, "edge, outer half"},  {364, 383, 0xFFFFFF, "inside the edge"},
        {366, 366, 0xFFFFFF, "lower left inside"}, {658, 402, 0xFFFFFF, "upper right inside"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(p.colour, shot.At(p.x, p.y)) << p.what << " (" << p.x << ", " << p.y << ")";
    // The text starts at x 377: no ink between the edge and it.
    int firstInk = -1;
    // Scans column by column from the left, so the first black pixel found has the smallest x. The
    // bounds keep the scan inside the box, clear of its black edge, which would otherwise count as
    // ink.
    for (int x = 364; x < 660 && firstInk < 0; ++x)
        for (int y = 364; y < 404; ++y)
            if (shot.At(x, y) == 0) {
                firstInk = x;
                break;
            }
    EXPECT_GE(firstInk, 377);
    // The first ink must also fall within the first character's cell, which catches text that is
    // shifted right.
    EXPECT_LT(firstInk, 377 + glyphWidth);
}

// Keys by keysym and whether the run ends and passes: "digit" is the shown
// digit, "other" another digit.
TEST_F(GlutWindow, TheShownDigitPassesOtherCharacterKeysFailAndOthersChangeNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        bool passes;
    } cases[] = {
        {"shown digit", {"digit"}, true},
        {"another digit", {"other"}, false},
        {"a letter", {"a"}, false},
        {"Enter", {"Return"}, false},
        {"Escape", {"Escape"}, false},
        {"arrows and function keys, then the digit", {"Left", "Up", "Right", "Down", "F1", "F5", "F12", "digit"}, true},
    };
    for (const Case& c : cases) {
        ProbeWindow window(std::string("keys ") + c.what);
        Operator op;
        window.SetCancelCheck(op.CancelCheck());
        op.Run([&] { window.GlutStart(); },
               [&](XSession& x) {
                   ShownFullScreen(x, window.title, window.drawnWidth);
                   int digit = window.digit.load();
                   // Keys are sent in order. If an arrow or function key ended the run, the digit
                   // after it could no longer make the test pass.
                   for (const std::string& key : c.keys) {
                       if (key == "digit")
                           x.Key(XK_0 + digit);
                       else if (key == "other")
                           x.Key(XK_0 + (digit + 1) % 10);
                       else
                           x.Key(XStringToKeysym(key.c_str()));
                   }
               });
        EXPECT_FALSE(window.WasCanceled()) << c.what;  // a key ended it, not the operator
        EXPECT_EQ(c.passes, window.TestPassed()) << c.what;
    }
}

TEST_F(GlutWindow, TwoWindowsInARowEachOnItsOwnThreadWithItsOwnDigit) {
    for (int round = 0; round < 2; ++round) {
        ProbeWindow window("round " + std::to_string(round));
        Operator op;
        window.SetCancelCheck(op.CancelCheck());
        std::thread::id windowThread;
        op.Run([&] { window.GlutStart(); },
               [&](XSession& x) {
                   ShownFullScreen(x, window.title, window.drawnWidth);
                   x.Key(XK_0 + window.digit.load());
               });
        EXPECT_TRUE(window.TestPassed()) << round;
        // The operator's session belongs to the run that has ended, so a fresh one checks that the
        // window has left the server before the next round builds its own.
        XSession x;
        EXPECT_TRUE(x.WaitGone(window.title)) << round;
    }
    // The flag outlives both windows, since GLUT is initialized once for the process and not once
    // for each window.
    EXPECT_TRUE(gluttest::GlutTest::smGlutInitialized);
}

TEST_F(GlutWindow, TheTimerRunsWhileTimerFuncSaysSoAndNeverWithATimeoutOfZero) {
    struct Case {
        const char* what;
        int initTimeout, trueCalls, zeroTimeoutOnCall;
        // Worked through for the last case: call 1 returns true as 1 < 5, call 2 sets the timeout
        // to 0 and still returns true, and no third call may follow.
        int expectedCalls;
    } cases[] = {
        {"re-armed while true, once when false", 10, 3, 0, 3},
        {"false at once: called once", 10, 0, 0, 1},
        {"timeout set to 0 while true: not re-armed", 10, 5, 2, 2},
    };
    for (const Case& c : cases) {
        ProbeWindow window(std::string("timer ") + c.what);
        window.initTimeout = c.initTimeout;
        window.trueCalls = c.trueCalls;
        window.zeroTimeoutOnCall = c.zeroTimeoutOnCall;
        Operator op;
        window.SetCancelCheck(op.CancelCheck());
        // The operator does nothing here; the window closes by itself through EndLater.
        op.Run([&] { window.GlutStart(); }, [&](XSession&) {});
        EXPECT_EQ(c.expectedCalls, window.timerCalls.load()) << c.what;
        EXPECT_FALSE(window.WasCanceled()) << c.what;
    }

    // initTimeout keeps its default of 0, so no timer may be armed at all, and Escape is needed to
    // end the run.
    ProbeWindow untimed("no timer");
    Operator op;
    untimed.SetCancelCheck(op.CancelCheck());
    op.Run([&] { untimed.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, untimed.title, untimed.drawnWidth);
               x.Key(XK_Escape);
           });
    EXPECT_EQ(0, untimed.timerCalls.load());
}

TEST_F(GlutWindow, ACancelClosesTheOpenWindow) {
    ProbeWindow window("cancelled");
    std::atomic<bool> cancel{false};
    // The test's own flag takes the place of the operator's cancel check, so the moment of the
    // cancel is under the test's control.
    window.SetCancelCheck([&] { return cancel.load(); });
    Operator op;
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, window.title, window.drawnWidth);
               cancel.store(true);
               // Waiting inside the operator's part proves that the cancel alone closes the
               // window, as no key has been sent.
               Operator::Require(x.WaitGone(window.title), "the window stayed");
           });
    EXPECT_TRUE(window.WasCanceled());
    EXPECT_FALSE(window.TestPassed());
}

TEST_F(GlutWindow, ADisplayWithNoServerIsASoftErrorAndTheProcessLivesOn) {
    // The display number falls between 4000 and 4999, taken from the process id: 12345 gives
    // :4345. It overrides the display chosen in SetUp for this scope.
    ScopedEnv display("DISPLAY", std::string(":") + std::to_string(4000 + getpid() % 1000));
    try {
        // The constructor itself has to throw, since GlutStart is never called and the next line
        // fails the test.
        ProbeWindow window("no display");
        FAIL() << "a window without a display";
    } catch (const JvrError& error) {
        EXPECT_EQ("Xwindows soft error", error.GetCaption());
    }
}

}  // namespace
