// The blit windows on the test X server: the grid of logic operations read
// back from a screenshot, red and blue exchanged from one window to the
// next, the bouncing picture put back by the switch to full screen, the
// operator's key deciding the blit test, and a failing first mode ending a
// run of two; the bounce itself as a table.
// Every X header before the helpers that undo Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/xf86vmode.h>

#include "tc/video/tests/WindowRun.h"

#include "tc/video/BltTests.h"
#include "tc/video/tests/FakeVidModeServer.h"
#include "tc/video/tests/VideoComponentHost.h"

#include "tc/video/BlitTestImage.h"
#include "tc/video/GlutTest.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/ScratchDir.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/linux/VideoDiscovery.h"
#include "tc/video/linux/osvideo.h"
#include "testsupport/WorkingDirectory.h"
#include "testsupport/XTestKit.h"
#include "testsupport/XvfbDisplay.h"

#include <GL/gl.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace videotest;

namespace {

// Both the blit window and the bouncing one are awaited under this title, so it cannot tell two
// windows apart; where that matters, the window id is used.
const char* const blitTitle = "Graphics Blitter Test";

// The picture's pixel (i, j) from the bottom left, as 0xRRGGBB.
uint32_t PicturePixel(int i, int j) {
    // Three bytes a pixel, red first, rows packed without padding. With a width of 128, pixel (10,
    // 10) starts at byte (10 * 128 + 10) * 3 = 3870.
    const unsigned char* p = BlitTestImage::GetPixels() + (j * BlitTestImage::width + i) * 3;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// The blit window, telling when it has drawn a full-screen frame.
class WatchedBlit : public BltGlutTest {
public:
    void DisplayFunc() override {
        BltGlutTest::DisplayFunc();
        // Stored after the base class has drawn, so whoever reads the full-screen width here knows
        // that a frame of that width has been drawn, not merely that the window was resized.
        drawnWidth.store(GetWindowWidth());
    }
    std::atomic<int> drawnWidth{0};
};

// The bouncing picture without its timer, so it stays where the switch to
// full screen put it.
class StillBounce : public AnimBltGlutTest {
public:
    int GetInitTimeout() override { return 0; }
    void DisplayFunc() override {
        AnimBltGlutTest::DisplayFunc();
        drawnWidth.store(GetWindowWidth());
    }
    std::atomic<int> drawnWidth{0};
};

// Over white every destination bit is 1, so each logic operation comes down to one of four
// results: the source, its complement, all zeros or all ones.
enum class Shows { picture, inverse, black, white };

// What each logic operation shows over the white ground.
Shows Effect(unsigned op) {
    // Each row follows from setting the destination d to 1 in the operation's formula, with s as
    // the source: AND is s & 1 = s, XOR is s ^ 1 = ~s, NOR is ~(s | 1) = 0 and OR_INVERTED is ~s |
    // 1 = 1. All sixteen operations are listed, four for each result.
    struct Row {
        unsigned op;
        Shows shows;
    } rows[] = {
        {GL_COPY, Shows::picture},
        {GL_AND, Shows::picture},
        {GL_EQUIV, Shows::picture},
        {GL_OR_REVERSE, Shows::picture},
        {GL_NAND, Shows::inverse},
        {GL_XOR, Shows::inverse},
        {GL_COPY_INVERTED, Shows::inverse},
        {GL_AND_INVERTED, Shows::inverse},
        {GL_CLEAR, Shows::black},
        {GL_NOR, Shows::black},
        {GL_INVERT, Shows::black},
        {GL_AND_REVERSE, Shows::black},
        {GL_OR, Shows::white},
        {GL_SET, Shows::white},
        {GL_NOOP, Shows::white},
        {GL_OR_INVERTED, Shows::white},
    };
    for (const Row& r : rows)
        if (r.op == op)
            return r.shows;
    // An operation missing from the table is recorded as a failure without ending the test, so the
    // remaining cells are still compared.
    ADD_FAILURE() << "no effect for operation " << op;
    return Shows::white;
}

uint32_t Expected(Shows shows, uint32_t picture) {
    switch (shows) {
    case Shows::picture: return picture;
    // The complement also sets the eight bits above the colour, which a screenshot pixel does not
    // have; the mask clears them. 0x102030 becomes 0xEFDFCF.
    case Shows::inverse: return ~picture & 0xFFFFFF;
    case Shows::black: return 0;
    case Shows::white: return 0xFFFFFF;
    }
    return 0;
}

// Pixels of the cell at (x, y) that differ from what it should show,
// leaving out those under the prompt box.
int CellMismatches(const Screenshot& shot, int x, int y, Shows shows, const gluttest::SplashBox& box) {
    int wrong = 0;
    for (int j = 0; j < BlitTestImage::height; ++j)
        for (int i = 0; i < BlitTestImage::width; ++i) {
            // Screen rows are counted from the bottom, like the picture's, so j is added without
            // turning it over.
            int px = x + i, py = y + j;
            // The box is widened by 4 pixels on each side. With x0 100 and width 50, columns 96 to
            // 153 are left out.
            if (px >= box.x0 - 4 && px < box.x0 + box.width + 4 && py >= box.y0 - 4 && py < box.y0 + box.height + 4)
                continue;
            if (shot.At(px, py) != Expected(shows, PicturePixel(i, j)))
                ++wrong;
        }
    return wrong;
}

// Only tests that open a window or a connection use this fixture; the bounce table is pure
// arithmetic and is a plain TEST.
class BlitWindow : public ::testing::Test {
protected:
    void SetUp() override { XvfbDisplay::Use(); }
};

TEST_F(BlitWindow, SevenByFiveGridPictureOnTopThenEachLogicOperationOverWhite) {
    WatchedBlit window;
    Operator op;
    window.SetCancelCheck(op.CancelCheck());
    Screenshot shot;
    const int border = 5, cell = 128;
    // The first function runs the window; the second plays the operator beside it. Escape ends the
    // window, and the screenshot is kept outside both so that it can be examined after the run.
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, blitTitle, window.drawnWidth);
               int top = x.ScreenHeight() - border - cell;
               // The bottom left pixel of the first cell, at (5, 635), must show the picture
               // before the shot is taken as good: a frame that has been drawn need not be on the
               // screen yet.
               shot = ShotWhen(x, [&](const Screenshot& s) { return s.At(border, top) == PicturePixel(0, 0); });
               x.Key(XK_Escape);
           });
    ASSERT_EQ(1024, shot.width);
    ASSERT_EQ(768, shot.height);
    // The prompt box lies over part of the grid. Its place is computed by the function named here,
    // for the size of the shot, so that CellMismatches can leave it out.
    gluttest::SplashBox box = gluttest::SplashBoxFor(shot.width, shot.height, 30);

    // 7 columns from x 5 and 5 rows from y 635 down to y 123.
    int k = 0, cells = 0;
    for (int row = 0; row < 5; ++row) {
        // The rows go downwards while y counts upwards: 635, 507, 379, 251, 123.
        int y = shot.height - border - cell - row * cell;
        for (int column = 0; column < 7; ++column) {
            int x = border + column * cell;
            // The top row shows the plain picture and uses up no operation; k first advances in
            // the second row.
            Shows shows = row == 0 ? Shows::picture : Effect(BltGlutTest::logicOps[k]);
            if (row > 0) {
                // Wraps after the sixteenth operation. The 28 cells of the four lower rows
                // therefore end at 28 - 16 = 12.
                k = (k + 1) % 16;
                ++cells;
            }
            EXPECT_EQ(0, CellMismatches(shot, x, y, shows, box))
                << "row " << row << " column " << column << " (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(28, cells);
    EXPECT_EQ(12, k);  // operations 0 to 15, then 0 to 11
    // White beyond the grid: right of the last column, below the last row.
    EXPECT_EQ(0xFFFFFFu, shot.At(border + 7 * cell + 2, 400));
    // The lowest row starts at y 123, so y 2 is well below the grid.
    EXPECT_EQ(0xFFFFFFu, shot.At(400, 2));
}

TEST_F(BlitWindow, TwoWindowsInARowShowRedAndBlueExchanged) {
    std::vector<uint32_t> corners;
    for (int round = 0; round < 2; ++round) {
        WatchedBlit window;
        // Read anew in each round, not once before the loop: the exchange of red and blue changes
        // the very pixels that PicturePixel reads.
        uint32_t expected = PicturePixel(10, 10);
        Operator op;
        window.SetCancelCheck(op.CancelCheck());
        op.Run([&] { window.GlutStart(); },
               [&](XSession& x) {
                   ShownFullScreen(x, blitTitle, window.drawnWidth);
                   int top = x.ScreenHeight() - 5 - 128;
                   // The point (15, 645) is the picture's pixel (10, 10) in the first cell, which
                   // starts at (5, 635).
                   Screenshot shot = ShotWhen(x, [&](const Screenshot& s) { return s.At(15, top + 10) == expected; });
                   corners.push_back(shot.At(15, top + 10));
                   x.Key(XK_Escape);
               });
    }
    ASSERT_EQ(2u, corners.size());
    uint32_t first = corners[0], second = corners[1];
    // Guards the checks below: if red and blue were equal in this pixel, they would hold without
    // any exchange. A first pixel of 0x102030 requires a second one of 0x302010, with green
    // unchanged.
    EXPECT_NE(first, second);
    EXPECT_EQ(first >> 16 & 0xFF, second & 0xFF);
    EXPECT_EQ(first & 0xFF, second >> 16 & 0xFF);
    EXPECT_EQ(first >> 8 & 0xFF, second >> 8 & 0xFF);
}

TEST_F(BlitWindow, TheSwitchToFullScreenPutsTheBouncingPictureBackAtThreeTwo) {
    StillBounce window;
    window.SetWindowWidth(1024);
    window.SetWindowHeight(768);
    // Fifty ticks of one pixel take x from 3 to 53, far from the right edge at 1024 - 128 = 896,
    // so no turn happens. The picture is then clearly away from its starting place, and only a
    // reset can bring it back to (3, 2).
    for (int i = 0; i < 50; ++i)
        window.Animate();
    ASSERT_FLOAT_EQ(53.0f, window.Position().x);
    Operator op;
    window.SetCancelCheck(op.CancelCheck());
    Screenshot shot;
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, blitTitle, window.drawnWidth);
               shot = ShotWhen(x, [&](const Screenshot& s) { return s.At(3, 2) == PicturePixel(0, 0); });
               x.Key(XK_Escape);
           });
    int wrong = 0;
    for (int j = 0; j < 128; ++j)
        for (int i = 0; i < 128; ++i)
            if (shot.At(3 + i, 2 + j) != PicturePixel(i, j))
                ++wrong;
    EXPECT_EQ(0, wrong);
    // The picture covers x 3 to 130 and y 2 to 129. These three points lie one pixel outside its
    // left, lower and right sides, so a picture shifted or drawn a second time there would show.
    EXPECT_EQ(0xFFFFFFu, shot.At(2, 60));
    EXPECT_EQ(0xFFFFFFu, shot.At(60, 1));
    EXPECT_EQ(0xFFFFFFu, shot.At(3 + 128, 60));
    // With the timer off nothing moves the picture after the reset, so the position can still be
    // read exactly once the window has closed.
    EXPECT_FLOAT_EQ(3.0f, window.Position().x);
    EXPECT_FLOAT_EQ(1.0f, window.Position().stepX);
    EXPECT_FLOAT_EQ(1.0f, window.Position().stepY);
}

// A blit test on a graphics device of the host, run through its own run.
struct BlitRun {
    // The caption of the JvrError that ended the run; it stays empty when the test passed.
    std::string error;
    // Counts the windows the operator saw at full screen, which can be fewer than the keys given.
    int windows = 0;
};

// Puts `modes` on a new device, turns `on` into attributes of the run request, and lets the
// operator press one entry of `keys` in each window that appears.
BlitRun RunBlitTest(const std::vector<std::string>& modes, const std::vector<std::pair<std::string, std::string>>& on,
                    const std::vector<std::string>& keys) {
    ScratchDir dir;
    WorkingDirectory work(dir.path);
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    for (const std::string& mode : modes)
        device->AddSoftwareVideoMode(mode);
    BltTest test(device);
    XmlObject request;
    request.SetTag("runTest");
    for (const auto& a : on)
        request.SetAttribute(a.first, a.second);
    BlitRun run;
    Operator op;
    op.onAbort = [&test] { test.Cancel(); };  // a failed operator closes the window
    std::atomic<bool> done{false};
    op.Run(
        [&] {
            try {
                test.DoRun(request);
            } catch (const JvrError& error) {
                run.error = error.GetCaption();
            }
            // Set after a pass and after a JvrError alike; without it the operator would go on
            // waiting for a window that will not come.
            done.store(true);
        },
        [&](XSession& x) {
            for (const std::string& key : keys) {
                Window w = 0;
                // Waits in slices of one second so that `done` is looked at in between. When the
                // first mode fails, the second key finds no window, w stays 0 and the operator
                // returns with one window counted.
                while (!w && !done.load())
                    w = x.WaitFullScreen(blitTitle, std::chrono::seconds(1));
                if (!w)
                    return;
                ++run.windows;
                x.MoveTo(w, 10, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // The next mode's window has the same title and may come at
                // once: this window is awaited by its own id. A slow server
                // may still be settling the window when the key comes; the
                // key is pressed again while this same window stands.
                bool gone = false;
                for (int press = 0; press < 3 && !gone; ++press) {
                    // "digit" is not the name of a key but stands for the digit the window asks
                    // for, read at the moment of the press because it belongs to the current
                    // window. The keysyms of 0 to 9 follow one another, so 7 gives XK_0 + 7, which
                    // is XK_7. Other entries are keysym names.
                    x.Key(key == "digit" ? XK_0 + randomnum : XStringToKeysym(key.c_str()));
                    gone = x.WaitGone(blitTitle, w, std::chrono::seconds(10));
                }
                Operator::Require(gone, "the window stayed");
            }
        });
    return run;
}

// Without modes the log must stay empty: the test runs in the mode in force. With modes the
// current one is saved first, each switch is followed by a viewport reset, and the saved mode
// comes back last, also after a failure; 800x600 is then never reached.
TEST_F(BlitWindow, TheShownDigitPassesALetterFailsAndAFailingFirstModeEndsTheRun) {
    struct Case {
        const char* what;
        std::vector<std::string> modes;
        std::vector<std::pair<std::string, std::string>> on;
        std::vector<std::string> keys;
        std::string error;
        int windows;
        std::vector<std::string> log;
    } cases[] = {
        {"the digit passes", {}, {}, {"digit"}, "", 1, {}},
        {"a letter fails", {}, {}, {"a"}, "Blitter video hardware", 1, {}},
        {"two modes, both passed",
         {"m1024x768x24", "m800x600x24"},
         {{"m1024x768x24", "1"}, {"m800x600x24", "1"}},
         {"digit", "digit"},
         "",
         2,
         {"save 640x480", "switch 1024x768", "viewport 0,0", "switch 800x600", "viewport 0,0", "switch 640x480",
          "viewport 0,0"}},
        {"two modes, the first failed",
         {"m1024x768x24", "m800x600x24"},
         {{"m1024x768x24", "1"}, {"m800x600x24", "1"}},
         {"b", "digit"},
         "Blitter video hardware",
         1,
         {"save 640x480", "switch 1024x768", "viewport 0,0", "switch 640x480", "viewport 0,0"}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the log and the connection counts start empty. The second
        // argument is the current mode, which explains the save and the final switch to 640x480 in
        // the expected logs.
        FakeVidModeServer fake({{1024, 768}, {800, 600}, {640, 480}}, {640, 480});
        BlitRun run = RunBlitTest(c.modes, c.on, c.keys);
        EXPECT_EQ(c.error, run.error) << c.what;
        EXPECT_EQ(c.windows, run.windows) << c.what;
        EXPECT_EQ(c.log, fake.log) << c.what;
        // Holds for the failing cases too: a connection must be closed when the run ends in an
        // error.
        EXPECT_EQ(fake.opened, fake.closed) << c.what;
    }
}

TEST_F(BlitWindow, TheTestServerHasNoVideoModeExtensionSoTheDeviceHasNoModes) {
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    GetXServerInfo(device);
    EXPECT_TRUE(device->GetSoftwareSupportedVideoModes().empty());
    try {
        SetVideoMode(1024, 768, 24, 24);
        ADD_FAILURE() << "a switch without the extension";
    } catch (const JvrError& error) {
        EXPECT_EQ("Xwindows soft error", error.GetCaption());
    }
}

// The limit is the window's size less the picture's 128 pixels, so 272 for 400. The next place is
// rounded before it is compared: 271.6 + 1 = 272.6 rounds to 273 and turns the step, giving 270.6,
// while 271.4 + 1 = 272.4 rounds to 272 and moves on. At 100 the limit is negative, so every place
// is past it.
TEST(BounceTable, TurnsOnTheRoundedNextPlace) {
    struct Case {
        const char* what;
        Bounce start;
        int width, height;
        Bounce after;
    } cases[] = {
        {"first tick", {3, 2, 1, 1}, 400, 400, {4, 3, 1, 1}},
        {"right edge reached exactly", {271, 50, 1, 1}, 400, 400, {272, 51, 1, 1}},
        {"right edge passed next", {272, 50, 1, 1}, 400, 400, {271, 51, -1, 1}},
        {"rounding up passes it", {271.6f, 50, 1, 1}, 400, 400, {270.6f, 51, -1, 1}},
        {"rounding down does not", {271.4f, 50, 1, 1}, 400, 400, {272.4f, 51, 1, 1}},
        {"left edge", {0.4f, 50, -1, 1}, 400, 400, {1.4f, 51, 1, 1}},
        {"top edge", {50, 272, 1, 1}, 400, 400, {51, 271, 1, -1}},
        {"bottom edge", {50, 0.2f, 1, -1}, 400, 400, {51, 1.2f, 1, 1}},
        {"a corner turns both", {272, 272, 1, 1}, 400, 400, {271, 271, -1, -1}},
        {"a window smaller than the picture turns at every tick", {3, 2, 1, 1}, 100, 100, {2, 1, -1, -1}},
    };
    for (const Case& c : cases) {
        Bounce b = c.start;
        b.Animate(c.width, c.height);
        // Compared with a tolerance, because values such as 271.6f have no exact binary form.
        EXPECT_FLOAT_EQ(c.after.x, b.x) << c.what;
        EXPECT_FLOAT_EQ(c.after.y, b.y) << c.what;
        EXPECT_FLOAT_EQ(c.after.stepX, b.stepX) << c.what;
        EXPECT_FLOAT_EQ(c.after.stepY, b.stepY) << c.what;
    }
    // Every field differs from its starting value, so a reset that forgot one of them would be
    // noticed.
    Bounce moved{90, 80, -1, -1};
    moved.Reset();
    EXPECT_FLOAT_EQ(3, moved.x);
    EXPECT_FLOAT_EQ(2, moved.y);
    EXPECT_FLOAT_EQ(1, moved.stepX);
    EXPECT_FLOAT_EQ(1, moved.stepY);
}

}  // namespace
