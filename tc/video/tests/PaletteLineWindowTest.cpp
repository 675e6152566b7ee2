// The palette and line windows on the test X server: the palette's five
// rows of tiles read back from a screenshot, a frame without its tile
// buffer left blank; the four fans with their colours and stipples against
// the window edges; the first animated segment red; and the three tests
// run through their own runs, where the digit read from the screen passes
// and a letter fails with the test's caption, the palette opening one
// window and switching no mode although its device lists two.
// Every X header before the helpers that undo Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/xf86vmode.h>

#include "tc/video/tests/WindowRun.h"

#include "tc/video/tests/FakeVidModeServer.h"
#include "tc/video/tests/VideoComponentHost.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/video/LineTests.h"
#include "tc/video/PalTest.h"
#include "testsupport/PromptResponder.h"
#include "testsupport/ScratchDir.h"
#include "tc/video/VideoDevice.h"
#include "testsupport/WorkingDirectory.h"
#include "testsupport/XTestKit.h"
#include "testsupport/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace videotest;

namespace {

const char* const paletteTitle = "Graphics Blitter Test";
const char* const lineTitle = "Line Test";
const uint32_t white = 0xFFFFFF, black = 0x000000, red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;

uint32_t Packed(int r, int g, int b) { return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b; }

// The windows, telling when they have drawn a full-screen frame.
template <class Base>
class Watched : public Base {
public:
    void DisplayFunc() override {
        Base::DisplayFunc();
        drawnWidth.store(this->GetWindowWidth());
    }
    std::atomic<int> drawnWidth{0};
};

// A palette window that never gets its tile buffer.
class NoTileBuffer : public Watched<PalGlutTest> {
protected:
    std::unique_ptr<unsigned char[]> TileBuffer() override { return nullptr; }
};

// The animated segment with a first figure that outlasts any test.
class FirstFigure : public Watched<AnimLineGlutTest> {
public:
    FirstFigure() { figure.figureLength = 1000000; }
};

// Whether (x, y) lies under the prompt box of a 1024 × 768 screen or its
// edge.
bool UnderPrompt(int x, int y) {
    static const gluttest::SplashBox box = gluttest::SplashBoxFor(1024, 768, 30);
    return x >= box.x0 - 4 && x < box.x0 + box.width + 4 && y >= box.y0 - 4 && y < box.y0 + box.height + 4;
}

// A screenshot of the window once it shows a full-screen frame with its
// prompt box (the box's left edge black).
template <class W>
Screenshot ShotOf(W& window, const char* title, Operator& op) {
    Screenshot shot;
    window.SetCancelCheck(op.CancelCheck());
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, title, window.drawnWidth);
               shot = ShotWhenAt(x, 361, 383, black);
               x.Key(XK_Escape);
           });
    return shot;
}

class PaletteWindow : public ::testing::Test {
protected:
    void SetUp() override { XvfbDisplay::Use(); }
};

// The colours named for the first two rows and the fourth row's last
// tile, read at each tile's lower left on a 1024 × 768 screen.
struct NamedTile {
    int row, column, r, g, b;
    int X() const { return 5 + 128 * column + 2; }
    int Y() const { return 768 - 5 - 128 - 128 * row + 2; }
};
const NamedTile namedTiles[] = {
    {0, 0, 0, 0, 0},       {0, 1, 18, 223, 198}, {0, 2, 36, 191, 141}, {0, 3, 54, 159, 84},  {0, 4, 72, 127, 27},
    {0, 5, 90, 95, 225},   {0, 6, 53, 63, 168},  {1, 0, 71, 223, 48},  {1, 1, 89, 191, 246}, {1, 2, 107, 159, 189},
    {1, 3, 125, 127, 132}, {1, 4, 88, 95, 75},   {1, 5, 106, 63, 18},  {1, 6, 124, 31, 216}, {3, 6, 11, 10, 100},
};

TEST_F(PaletteWindow, FiveRowsOfSevenTilesOfTheSeriesFillTheScreen) {
    Watched<PalGlutTest> window;
    Operator op;
    Screenshot shot;
    auto named = [](const Screenshot& s) {
        for (const NamedTile& e : namedTiles)
            if (s.At(e.X(), e.Y()) != Packed(e.r, e.g, e.b))
                return false;
        return true;
    };
    window.SetCancelCheck(op.CancelCheck());
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, paletteTitle, window.drawnWidth);
               shot = ShotWhen(x, named);
               x.Key(XK_Escape);
           });
    ASSERT_EQ(1024, shot.width);
    ASSERT_EQ(768, shot.height);
    for (const NamedTile& e : namedTiles)
        EXPECT_EQ(Packed(e.r, e.g, e.b), shot.At(e.X(), e.Y())) << "row " << e.row << " column " << e.column;

    // Every pixel of every tile, but for those under the prompt box.
    std::vector<PaletteTile> tiles = PaletteTiles(1024, 768);
    ASSERT_EQ(35u, tiles.size());
    EXPECT_EQ(123, tiles.back().y);  // five rows, from 635 down to 123
    for (size_t i = 0; i < tiles.size(); ++i) {
        const PaletteTile& t = tiles[i];
        int wrong = 0;
        for (int j = 0; j < 128; ++j)
            for (int k = 0; k < 128; ++k)
                if (!UnderPrompt(t.x + k, t.y + j) && shot.At(t.x + k, t.y + j) != Packed(t.red, t.green, t.blue))
                    ++wrong;
        EXPECT_EQ(0, wrong) << "tile " << i << " at (" << t.x << ", " << t.y << ")";
    }
    // White around the tiles: the borders, right of the seventh column
    // and below the fifth row.
    for (auto p :
         {std::make_pair(2, 400), std::make_pair(500, 765), std::make_pair(1000, 400), std::make_pair(500, 60)})
        EXPECT_EQ(white, shot.At(p.first, p.second)) << p.first << ", " << p.second;
}

TEST_F(PaletteWindow, AFrameWithoutItsTileBufferStaysBlankAndTheWindowLivesOn) {
    NoTileBuffer window;
    Operator op;
    Screenshot shot = ShotOf(window, paletteTitle, op);
    ASSERT_EQ(1024, shot.width);
    for (const PaletteTile& t : PaletteTiles(1024, 768))
        if (!UnderPrompt(t.x + 2, t.y + 2)) {
            EXPECT_EQ(white, shot.At(t.x + 2, t.y + 2)) << t.x << ", " << t.y;
        }
    EXPECT_EQ(black, shot.At(361, 383)) << "the prompt box";
    EXPECT_FALSE(window.TestPassed());
}

class LineWindow : public ::testing::Test {
protected:
    void SetUp() override { XvfbDisplay::Use(); }
};

// The colours met along a row or a column of the shot.
template <class At>
std::vector<uint32_t> Runs(int length, At at) {
    std::vector<uint32_t> runs;
    for (int i = 0; i < length; ++i) {
        uint32_t c = at(i);
        if (runs.empty() || runs.back() != c)
            runs.push_back(c);
    }
    return runs;
}

int Count(const std::vector<uint32_t>& runs, uint32_t colour) {
    int n = 0;
    for (uint32_t c : runs)
        n += c == colour;
    return n;
}

// Whether any pixel of rows [from, to] in column x has the colour.
bool InColumn(const Screenshot& shot, int x, int from, int to, uint32_t colour) {
    for (int y = from; y <= to; ++y)
        if (shot.At(x, y) == colour)
            return true;
    return false;
}

bool InRow(const Screenshot& shot, int y, int from, int to, uint32_t colour) {
    for (int x = from; x <= to; ++x)
        if (shot.At(x, y) == colour)
            return true;
    return false;
}

TEST_F(LineWindow, FourFansFromTheEdgesInTheirColoursAndStipples) {
    Watched<LineGlutTest> window;
    Operator op;
    Screenshot shot = ShotOf(window, lineTitle, op);
    ASSERT_EQ(1024, shot.width);
    ASSERT_EQ(768, shot.height);

    // Along each edge, but for the corners, one colour on white: the lines
    // of the top fan start every 10 pixels on the top edge (x 0 to 1020),
    // the red ones on the right edge, the green ones on the bottom and the
    // blue ones on the left.
    struct Edge {
        const char* what;
        std::vector<uint32_t> runs;
        uint32_t colour;
        int lines;
    } edges[] = {
        {"top", Runs(1004, [&](int x) { return shot.At(10 + x, 767); }), black, 101},
        {"right", Runs(748, [&](int y) { return shot.At(1023, 10 + y); }), red, 75},
        {"bottom", Runs(1004, [&](int x) { return shot.At(10 + x, 0); }), green, 101},
        {"left", Runs(748, [&](int y) { return shot.At(0, 10 + y); }), blue, 75},
    };
    for (const Edge& e : edges) {
        EXPECT_EQ(e.lines, Count(e.runs, e.colour)) << e.what;
        EXPECT_EQ(static_cast<int>(e.runs.size()), Count(e.runs, e.colour) + Count(e.runs, white)) << e.what;
    }

    // The stipples, along the lines that leave their edge nearly straight
    // for the centre (512, 384), counted from the edge: the blue line from
    // (0, 380) eight pixels on and eight off; the red one from (1024, 380)
    // in the pattern 0x1C47; the green one from (510, 0) one row in eight;
    // the black one from (510, 768) solid.
    for (int x = 0; x < 160; ++x)
        EXPECT_EQ(x % 16 < 8, InColumn(shot, x, 378, 384, blue)) << "blue at x " << x;
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ((0x1C47 >> (i % 16) & 1) != 0, InColumn(shot, 1023 - i, 378, 384, red)) << "red at x " << 1023 - i;
    for (int y = 0; y < 200; ++y)
        EXPECT_EQ(y % 8 == 0, InRow(shot, y, 509, 512, green)) << "green at y " << y;
    for (int y = 560; y < 768; ++y)
        EXPECT_TRUE(InRow(shot, y, 509, 512, black)) << "black at y " << y;
}

TEST_F(LineWindow, TheFirstFigureIsRedOnBlackAndLeavesItsTrail) {
    FirstFigure window;
    Operator op;
    Screenshot shot;
    auto reds = [](const Screenshot& s) {
        int n = 0;
        for (uint32_t c : s.rgb)
            n += c == red;
        return n;
    };
    window.SetCancelCheck(op.CancelCheck());
    op.Run([&] { window.GlutStart(); },
           [&](XSession& x) {
               ShownFullScreen(x, lineTitle, window.drawnWidth);
               // A trail of a few segments.
               shot = ShotWhen(x, [&](const Screenshot& s) { return reds(s) > 2000; });
               x.Key(XK_Escape);
           });
    ASSERT_EQ(1024, shot.width);
    EXPECT_GT(reds(shot), 2000);
    int others = 0;
    for (uint32_t c : shot.rgb)
        others += c != red && c != black && c != white;
    EXPECT_EQ(0, others);
    EXPECT_GT(window.Figure().tickCount, 0);
    EXPECT_FLOAT_EQ(0.08f, window.Figure().angleStep) << "counter-clockwise";
}

// ---- the tests' own runs ----

struct ScreenRun {
    std::string error;
    int windows = 0;
    int digitRead = -1;
    bool passed = false;
};

// Runs `test` with the request; the operator answers the window with `key`
// ("digit": the digit read from the screen).
ScreenRun RunOnScreen(Test& test, const XmlObject& request, const char* title, const std::string& key,
                      const std::vector<std::string>& glyphs) {
    ScreenRun run;
    Operator op;
    op.onAbort = [&test] { test.Cancel(); };  // a failed operator closes the window
    std::atomic<bool> done{false};
    op.Run(
        [&] {
            try {
                run.passed = test.DoRun(request);
            } catch (const JvrError& error) {
                run.error = error.GetCaption();
            }
            done.store(true);
        },
        [&](XSession& x) {
            Window w = 0;
            while (!w && !done.load())
                w = x.WaitFullScreen(title, std::chrono::seconds(1));
            Operator::Require(w != 0, "no window");
            ++run.windows;
            x.MoveTo(w, 10, 10);
            for (int i = 0; i < 250 && run.digitRead < 0; ++i) {
                run.digitRead = PromptDigit(x.Shot(), glyphs);
                if (run.digitRead < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            Operator::Require(run.digitRead >= 0, "no digit on the screen");
            x.Key(key == "digit" ? XK_0 + run.digitRead : XStringToKeysym(key.c_str()));
            Operator::Require(x.WaitGone(title), "the window stayed");
            // A second window would come within a moment.
            Operator::Require(!x.WaitFullScreen(title, std::chrono::seconds(2)), "a second window");
        });
    return run;
}

TEST_F(LineWindow, TheDigitReadFromTheScreenPassesALetterFailsWithTheTestsCaption) {
    std::vector<std::string> glyphs = ReferenceGlyphs();
    ASSERT_EQ(10u, glyphs.size());
    struct Case {
        const char* what;
        std::function<::Test*(Device*)> make;
        const char* title;
        const char* key;
        std::string error;
    } cases[] = {
        {"palette, the digit", [](Device* d) -> ::Test* { return new PalTest(d); }, paletteTitle, "digit", ""},
        {"palette, a letter", [](Device* d) -> ::Test* { return new PalTest(d); }, paletteTitle, "a",
         "Video Palette hardware"},
        {"lines, the digit", [](Device* d) -> ::Test* { return new LineTest(d); }, lineTitle, "digit", ""},
        {"lines, a letter", [](Device* d) -> ::Test* { return new LineTest(d); }, lineTitle, "b",
         "Line drawing subsystem"},
        {"animated lines, the digit", [](Device* d) -> ::Test* { return new AnimLineTest(d); }, lineTitle, "digit", ""},
        {"animated lines, a letter", [](Device* d) -> ::Test* { return new AnimLineTest(d); }, lineTitle, "c",
         "Line drawing subsystem"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WorkingDirectory work(dir.path);
        FakeVidModeServer fake({{1024, 768}}, {1024, 768});
        VideoComponentHost host;
        VideoDevice* device = new VideoDevice("Video");
        host.AddDevice(device);
        std::unique_ptr<::Test> test(c.make(device));
        XmlObject request;
        request.SetTag("runTest");
        ScreenRun run = RunOnScreen(*test, request, c.title, c.key, glyphs);
        EXPECT_EQ(c.error, run.error) << c.what;
        EXPECT_EQ(c.error.empty(), run.passed) << c.what;
        EXPECT_EQ(1, run.windows) << c.what;
        EXPECT_GE(run.digitRead, 0) << c.what;
        ASSERT_EQ(1u, PromptResponder::Prompts().size()) << c.what;
        EXPECT_EQ(0u, PromptResponder::Prompts()[0].question.GetContent().find(
                          "Press the displayed number on next video window to pass, or any other key to fail"))
            << PromptResponder::Prompts()[0].question.GetXmlString();
    }
}

TEST_F(PaletteWindow, ItRunsOnceInTheCurrentModeWhenItsDeviceListsSeveral) {
    std::vector<std::string> glyphs = ReferenceGlyphs();
    ScratchDir dir;
    WorkingDirectory work(dir.path);
    FakeVidModeServer fake({{1024, 768}, {800, 600}, {640, 480}}, {1024, 768});
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    device->AddSoftwareVideoMode("m1024x768x24");
    device->AddSoftwareVideoMode("m800x600x24");
    PalTest test(device);
    XmlObject request;
    request.SetTag("runTest");
    request.SetAttribute("m1024x768x24", "1");
    request.SetAttribute("m800x600x24", "1");
    ScreenRun run = RunOnScreen(test, request, paletteTitle, "digit", glyphs);
    EXPECT_EQ("", run.error);
    EXPECT_TRUE(run.passed);
    EXPECT_EQ(1, run.windows);
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
    EXPECT_EQ(0, fake.opened);
}

}  // namespace
