// The pointer test on the test X server: its targets, the mouse sequences of
// its window, and whole runs of the test through the framework, with the
// operator's prompt answered and the mouse and keys driven through XTest.
#include "tc/video/MouseDevice.h"
#include "tc/video/MouseGlutTest.h"
#include "tc/video/tests/VideoComponentHost.h"
#include "tc/video/tests/WindowRun.h"

#include "testsupport/ScopedEnv.h"
#include "testsupport/XTestKit.h"
#include "testsupport/XvfbDisplay.h"
#include "xml/xmldef.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace videotest;

namespace {

// Checks the pointer window in three layers. Hit testing uses a window that is given a size but
// not opened; SequenceWindow then opens one and calls MouseFunc itself, to test arming and
// completing without a real mouse. PointerRun goes through the device and RunForResult, while an
// operator callback moves the pointer and presses buttons and keys; the result's XML is judged
// once both have finished. MouseWindow selects the test display before each test.
const char* const pointerTitle = "Mouse Pointer Test";
// X numbers the left button 1 and the right one 3. These go to the simulated mouse, while L and R
// below are what MouseFunc takes.
const unsigned xLeft = 1, xRight = 3;  // X buttons
const int L = MouseGlutTest::leftButton, R = MouseGlutTest::rightButton;
const int down = MouseGlutTest::buttonDown, up = MouseGlutTest::buttonUp;

// The members follow the argument order of MouseFunc, with y counted down from the top.
struct MouseEvent {
    int button, state, x, y;
};

// Feeds a sequence into MouseFunc from the window's first full-screen frame,
// on the window thread, and records where the targets stand afterwards.
class SequenceWindow : public MouseGlutTest {
public:
    explicit SequenceWindow(std::vector<MouseEvent> events) : sequence(std::move(events)) {}
    // The base draws first. Frames of another size are skipped because the right target moves with
    // the window's corner, and the sequences place it for 1024x768.
    void DisplayFunc() override {
        MouseGlutTest::DisplayFunc();
        if (fed || GetWindowWidth() != 1024 || GetWindowHeight() != 768)
            return;
        // Set before the events go in, so a further frame returns at the check above and the
        // sequence runs once.
        fed = true;
        for (const MouseEvent& e : sequence)
            MouseFunc(e.button, e.state, e.x, e.y);
        // Copied before EndTest, so that the test sees the states just as the sequence left them.
        leftArmedAfter = LeftArmed(), rightArmedAfter = RightArmed();
        leftDoneAfter = LeftDone(), rightDoneAfter = RightDone();
        // An unfinished sequence needs this call to close the window and let GlutStart return.
        // With both targets done, the window is left to end by itself.
        if (!(LeftDone() && RightDone()))
            EndTest(false);
    }
    std::vector<MouseEvent> sequence;
    bool fed = false;
    bool leftArmedAfter = false, rightArmedAfter = false, leftDoneAfter = false, rightDoneAfter = false;
};

class MouseWindow : public ::testing::Test {
protected:
    void SetUp() override { XvfbDisplay::Use(); }
};

// The cases sit on both sides of each border. The left target takes x 1 to 91 and y 1 to 84,
// leaving out 0; the right one starts at 1024 - 91 = 933 and 768 - 84 = 684 and runs to the last
// pixel, 1023 and 767.
TEST_F(MouseWindow, TargetsAreTheTwoPicturesInGlutCoordinates) {
    MouseGlutTest window;
    window.SetWindowWidth(1024);
    window.SetWindowHeight(768);
    struct Case {
        int x, y;
        bool left, right;
    } cases[] = {
        {1, 1, true, false},      {91, 84, true, false},     {0, 40, false, false},     {40, 0, false, false},
        {92, 40, false, false},   {40, 85, false, false},    {933, 684, false, true},   {1023, 767, false, true},
        {932, 700, false, false}, {1000, 683, false, false}, {1024, 700, false, false}, {1000, 768, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left, window.IsInLeftBitmap(c.x, c.y)) << c.x << ", " << c.y;
        EXPECT_EQ(c.right, window.IsInRightBitmap(c.x, c.y)) << c.x << ", " << c.y;
    }
    // With width 500 the target begins at 500 - 91 = 409, so x = 450 is inside; the height is
    // still 768.
    window.SetWindowWidth(500);  // the right target follows the corner
    EXPECT_TRUE(window.IsInRightBitmap(450, 700));
}

TEST_F(MouseWindow, MouseSequencesArmAndCompleteTheTargets) {
    // The points (40, 40) and (1000, 740) lie in the left and right targets, (500, 400) in
    // neither.
    const MouseEvent leftIn{L, down, 40, 40}, leftUpIn{L, up, 40, 40}, leftOut{L, up, 500, 400},
        leftDownOut{L, down, 500, 400}, rightIn{R, down, 1000, 740}, rightUpIn{R, up, 1000, 740};
    // An unarmed target is armed by its button inside it, by a press or, as in the third row, by a
    // release. The next release inside completes it and one outside disarms it. In the last row
    // the right button goes down at (10, 10), inside the left target, and still arms nothing, so
    // button and target must match.
    struct Case {
        const char* what;
        std::vector<MouseEvent> events;
        bool leftArmed, rightArmed, leftDone, rightDone;
    } cases[] = {
        {"left pressed inside, released outside", {leftIn, leftOut}, false, false, false, false},
        {"... and tried again", {leftIn, leftOut, leftIn, leftUpIn}, false, false, true, false},
        {"a release inside after a press elsewhere arms", {leftDownOut, leftUpIn}, true, false, false, false},
        {"... and the next release inside completes", {leftDownOut, leftUpIn, leftUpIn}, false, false, true, false},
        {"right events ignored while left is armed", {leftIn, rightIn, rightUpIn}, true, false, false, false},
        {"left events ignored while right is armed", {rightIn, leftIn, leftUpIn}, false, true, false, false},
        {"a done target cannot be armed again", {leftIn, leftUpIn, leftIn}, false, false, true, false},
        {"right first, then left", {rightIn, rightUpIn, leftIn, leftUpIn}, false, false, true, true},
        {"a press outside arms nothing", {{L, down, 500, 400}, {R, down, 10, 10}}, false, false, false, false},
    };
    for (const Case& c : cases) {
        // A new window for each row, so no armed or done state carries over.
        SequenceWindow window(c.events);
        Operator op;
        // Has to be in place before GlutStart, which holds this thread until the window ends.
        window.SetCancelCheck(op.CancelCheck());
        window.GlutStart();
        // Without this, a window closed before its first full-screen frame would satisfy the rows
        // that expect four times false.
        EXPECT_TRUE(window.fed) << c.what;
        EXPECT_EQ(c.leftArmed, window.leftArmedAfter) << c.what;
        EXPECT_EQ(c.rightArmed, window.rightArmedAfter) << c.what;
        EXPECT_EQ(c.leftDone, window.leftDoneAfter) << c.what;
        EXPECT_EQ(c.rightDone, window.rightDoneAfter) << c.what;
        // One finished target is not enough to pass; in the table, just the row that completes
        // right and left does.
        EXPECT_EQ(c.leftDone && c.rightDone, window.TestPassed()) << c.what;
    }
}

// A pointer test of a mouse, run through the framework as the engine runs
// it, with the operator beside it.
class PointerRun : public MouseWindow {
protected:
    // Adds a new mouse device to the fixture's host, runs its pointer test and returns the result,
    // with act playing the operator meanwhile. A test that calls this twice has two devices on the
    // same host.
    XmlObject Run(const std::function<void(XSession&, PointerTest&)>& act) {
        MouseDevice* device = new MouseDevice("mouse");
        host.AddDevice(device);
        XmlObject identified(device->ID(false));
        PointerTest* test = dynamic_cast<PointerTest*>(device->FindTest("pointerTest"));
        // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns
        // void.
        EXPECT_NE(nullptr, test);
        XmlObject command;
        command.SetTag(xmldef::runTest);
        XmlObject result;
        Operator op;
        // If an operator step fails, nobody is left to finish the window; cancelling the test lets
        // RunForResult return. It is set before op.Run starts the two callbacks.
        op.onAbort = [test] { test->Cancel(); };
        // The first callback fills result by reference, so it is read after op.Run has returned.
        op.Run([&] { result = test->RunForResult(command); }, [&](XSession& x) { act(x, *test); });
        return result;
    }
    // A result without a state gives an empty string, which shows up as a mismatch in the callers'
    // comparisons.
    static std::string State(const XmlObject& result) { return result.GetAttributeValue(xmldef::currentState, ""); }

    // Waits for the pointer window; nothing when the run has ended.
    static Window Shown(XSession& x) {
        Window window = x.WaitFullScreen(pointerTitle);
        // Without a window the operator's part stops here, and the callers need not check for 0.
        Operator::Require(window != 0, "no pointer window");
        return window;
    }

    VideoComponentHost host;
};

TEST_F(PointerRun, LeftClickOnTheTopLeftAndRightClickOnTheBottomRightPassInEitherOrder) {
    struct Case {
        const char* what;
        bool leftFirst;
    } cases[] = {{"left first", true}, {"right first", false}};
    for (const Case& c : cases) {
        XmlObject result = Run([&](XSession& x, PointerTest&) {
            Window window = Shown(x);
            for (int i = 0; i < 2; ++i) {
                // Picks the left click in the first round when leftFirst is true, and in the
                // second round when it is false.
                if ((i == 0) == c.leftFirst)
                    x.Click(window, 40, 40, xLeft);
                else
                    x.Click(window, x.ScreenWidth() - 40, x.ScreenHeight() - 40, xRight);
            }
        });
        EXPECT_EQ(xmldef::passed, State(result)) << c.what << ": " << result.GetXmlString();
        std::vector<PromptResponder::Prompt> prompts = PromptResponder::Prompts();
        // Each run asks once, before the window; the count depends on the Reset at the end of the
        // loop.
        ASSERT_EQ(1u, prompts.size()) << c.what;
        EXPECT_NE(std::string::npos, prompts[0].question.GetXmlString().find("Move the cursor to each mouse"))
            << c.what;
        // Clears the recorded prompt, or the second case would count two.
        PromptResponder::Reset();
    }
}

TEST_F(PointerRun, EscapeFailsWithMouseButtonNotDetectedAndOtherKeysDoNothing) {
    // Atomic because the operator callback counts while the test runs beside it.
    std::atomic<int> windows{0};
    XmlObject result = Run([&](XSession& x, PointerTest& test) {
        // Every try opens the window again; Escape ends each one. A run
        // that shows no window for half a minute has ended some other way.
        int idle = 0;
        // Three ways out: the test reports failure, ten windows have been seen, or 15 waits of 2
        // seconds in a row found none.
        while (test.GetStatus() != xmldef::failed && windows.load() < 10 && idle < 15) {
            Window window = x.WaitFullScreen(pointerTitle, std::chrono::seconds(2));
            if (!window) {
                ++idle;
                continue;
            }
            // Restarts the half minute, as the limit is meant for an unbroken stretch without a
            // window.
            idle = 0;
            ++windows;
            // The point (500, 400) is on neither target, so the pointer's place cannot arm one.
            x.MoveTo(window, 500, 400);
            // The digits are among them because the palette and line windows take a digit as the
            // answer; here it must have no effect.
            for (KeySym key : {KeySym(XK_0), KeySym(XK_5), KeySym(XK_9), KeySym(XK_a), KeySym(XK_Return),
                               KeySym(XK_space), KeySym(XK_Left), KeySym(XK_F1)})
                x.Key(key);
            Operator::Require(x.FindWindow(pointerTitle) != 0, "a key other than Escape closed the window");
            // A slow server may still be settling the window when the key
            // comes; Escape is pressed again before the step counts as lost.
            bool gone = false;
            // Up to three presses with 10 seconds each; the loop stops as soon as the window has
            // gone.
            for (int press = 0; press < 3 && !gone; ++press) {
                x.MoveTo(window, 500, 400);
                x.Key(XK_Escape);
                gone = x.WaitGone(pointerTitle, std::chrono::seconds(10));
            }
            Operator::Require(gone, "Escape left the window open");
        }
    });
    EXPECT_EQ(xmldef::failed, State(result)) << result.GetXmlString();
    EXPECT_NE(std::string::npos, result.GetXmlString().find("mouse button not detected")) << result.GetXmlString();
    EXPECT_GE(windows.load(), 1);
}

TEST_F(PointerRun, ThePressedPictureShowsWhileTheButtonIsHeldOnItsTarget) {
    // Counts the pixels of colour 0x800000 in one picture's rectangle, whose corner (x0, y0) is
    // its lower left. The callers take a count above 0 as the pressed picture.
    auto DarkRedIn = [](const Screenshot& shot, int x0, int y0) {
        int count = 0;
        for (int y = y0; y < y0 + MouseGlutTest::pictureHeight; ++y)
            for (int x = x0; x < x0 + MouseGlutTest::pictureWidth; ++x)
                count += shot.At(x, y) == 0x800000;
        return count;
    };
    // Takes screenshots until the dark red is there or gone as asked, for at least 5 seconds if it
    // does not come. It returns the last count either way, so the checks at the end decide.
    auto Settle = [&](XSession& x, int x0, int y0, bool expectRed) {
        Screenshot shot;
        for (int i = 0; i < 250; ++i) {
            shot = x.Shot();
            if ((DarkRedIn(shot, x0, y0) > 0) == expectRed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return DarkRedIn(shot, x0, y0);
    };
    // Filled in by the operator and checked after the run, when the window has closed.
    int heldOnTarget = 0, draggedOff = 0, releasedAway = 0, rightHeld = 0;
    XmlObject result = Run([&](XSession& x, PointerTest&) {
        Window window = Shown(x);
        int w = x.ScreenWidth(), h = x.ScreenHeight();
        // GL coordinates of the pictures: top left and bottom right.
        const int leftX = 0, leftY = h - MouseGlutTest::pictureHeight, rightX = w - MouseGlutTest::pictureWidth;
        // Mouse positions count y from the top and screenshots from the bottom, so this point
        // falls in the rectangle at leftY = h - pictureHeight.
        x.MoveTo(window, 40, 40);
        x.Press(xLeft);
        heldOnTarget = Settle(x, leftX, leftY, true);
        // The button is still down; leaving the target alone must bring back the normal picture.
        x.MoveTo(window, 300, 300);
        draggedOff = Settle(x, leftX, leftY, false);
        // Released off the target, this press is lost, so the full click that follows is needed to
        // complete the left side.
        x.Release(xLeft);
        releasedAway = Settle(x, leftX, leftY, false);
        x.Click(window, 40, 40, xLeft);
        x.MoveTo(window, w - 40, h - 40);
        x.Press(xRight);
        rightHeld = Settle(x, rightX, 0, true);
        // Completes the second target and with it the run, so the dark red has to be counted
        // before this release.
        x.Release(xRight);
    });
    EXPECT_GT(heldOnTarget, 0);
    EXPECT_EQ(0, draggedOff);
    EXPECT_EQ(0, releasedAway);
    EXPECT_GT(rightHeld, 0);
    EXPECT_EQ(xmldef::passed, State(result)) << result.GetXmlString();
}

TEST_F(PointerRun, ACancelClosesTheWindowAndTheRunEndsCancelledWithoutAnError) {
    XmlObject result = Run([&](XSession& x, PointerTest& test) {
        // Waits for the window first, so that the cancel meets an open window and not the prompt
        // before it.
        Shown(x);
        test.Cancel();
        Operator::Require(x.WaitGone(pointerTitle), "the window stayed after the cancel");
    });
    EXPECT_EQ(xmldef::canceled, State(result)) << result.GetXmlString();
    // A cancelled run must differ from a failed one: its state says so and it carries no error
    // element.
    EXPECT_TRUE(result.FindObjects(xmldef::error).empty()) << result.GetXmlString();
}

TEST_F(PointerRun, ADisplayWithNoServerFailsTheRunAsASoftError) {
    // Set after the fixture has chosen the test display, so it replaces that for this run; process
    // id 12345 gives ":4345".
    ScopedEnv display("DISPLAY", std::string(":") + std::to_string(4000 + getpid() % 1000));
    // The operator has nothing to do, as the run must end without showing a window.
    XmlObject result = Run([](XSession&, PointerTest&) {});
    EXPECT_EQ(xmldef::failed, State(result)) << result.GetXmlString();
    EXPECT_NE(std::string::npos, result.GetXmlString().find("Xwindows soft error")) << result.GetXmlString();
    EXPECT_TRUE(PromptResponder::Prompts().empty());
}

}  // namespace
