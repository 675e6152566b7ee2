// The palette and line pictures without a display: the palette's tiles and
// colours at several window sizes; the animated segment's figures from
// seeded generators (first red and turning counter-clockwise, then
// clockwise, a wipe every 151st tick, channels above their floor) and its
// turns at the edges; the three tests made by the registry, described and
// streamed inside their device, and the palette test without a display.
#include "tc/video/tests/VideoComponentHost.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/video/LineTests.h"
#include "tc/video/PalTest.h"
#include "xml/PersistentClassRegistry.h"
#include "testsupport/PromptResponder.h"
#include "tc/video/RandomColor.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/SeededRandom.h"
#include "testsupport/StreamRoundTrip.h"
#include "tc/video/VideoDevice.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Compares computed tile lists and line-figure states with expected numbers, without opening a
// window. The tile checks ask PaletteTiles for a window size and read the list row by row from the
// top left. The figure checks step a LineFigure through Tick, Reset or Animate; after a wipe,
// NextReset repeats the draws on separate generators with the same seed, so both sides must draw
// equally often and in the same order. The last two tests go through a device: one streams it and
// compares its tests with the originals, the other runs the palette test with DISPLAY pointing at
// an unused number.
struct Rgb {
    int r, g, b;
};

Rgb ColourOf(const PaletteTile& tile) { return {tile.red, tile.green, tile.blue}; }

// The checks are non-fatal, so a wrong tile reports its red, green and blue together under one
// label.
void ExpectRgb(const Rgb& expected, const Rgb& actual, const std::string& what) {
    EXPECT_EQ(expected.r, actual.r) << what;
    EXPECT_EQ(expected.g, actual.g) << what;
    EXPECT_EQ(expected.b, actual.b) << what;
}

// The colours of the first two rows of seven and the last tile of the
// fourth row, the same at every window size that fits seven columns.
const Rgb topRow[7] = {{0, 0, 0},     {18, 223, 198}, {36, 191, 141}, {54, 159, 84},
                       {72, 127, 27}, {90, 95, 225},  {53, 63, 168}};
// Tile n of the whole list uses g = 10n and a counter k, which starts again at 1 in the second
// row. Tile 7 has g = 70 and k = 1: green is (17 * 70 + 53) % 255 = 223, blue (223 + 23 * 70) %
// 255 = 48 and red (70 % 55 + 8 * 7) % 255 = 71.
const Rgb secondRow[7] = {{71, 223, 48}, {89, 191, 246}, {107, 159, 189}, {125, 127, 132},
                          {88, 95, 75},  {106, 63, 18},  {124, 31, 216}};
// Tile 27 is the 21st below the top row, so its counter is 21 % 16 = 5. With g = 270, green is
// (4590 + 265) % 255 = 10, blue (10 + 6210) % 255 = 100 and red (50 + 216) % 255 = 11.
const Rgb fourthRowLast = {11, 10, 100};

TEST(PaletteTiles, SevenColumnsOfTheSeriesAtTheFirstSizeAndAtFullScreen) {
    // Both widths give seven columns, as (906 - 10) / 128 is 7 and (1024 - 10) / 128 rounds down
    // to 7. The heights give four and five rows.
    struct Case {
        int width, height;
        size_t tiles;
        // The top row starts a border and a tile below the upper edge, 522 - 5 - 128 = 389. The
        // lowest row is 389 - 3 * 128 = 5 at the first size and 635 - 4 * 128 = 123 at the second.
        int topY, lowestY;
    } cases[] = {{906, 522, 28, 389, 5}, {1024, 768, 35, 635, 123}};
    for (const Case& c : cases) {
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::vector<PaletteTile> tiles = PaletteTiles(c.width, c.height);
        // Fatal, because index 27 and back() below rely on the full list.
        ASSERT_EQ(c.tiles, tiles.size()) << what;
        for (size_t i = 0; i < tiles.size(); ++i) {
            // The index splits into column i % 7 and row i / 7, with y growing upward. Tile 8 at
            // 906x522 is in column 1 and row 1, so it stands at x = 133, y = 261.
            EXPECT_EQ(5 + 128 * static_cast<int>(i % 7), tiles[i].x) << what << " tile " << i;
            EXPECT_EQ(c.topY - 128 * static_cast<int>(i / 7), tiles[i].y) << what << " tile " << i;
        }
        for (int i = 0; i < 7; ++i) {
            ExpectRgb(topRow[i], ColourOf(tiles[i]), what + " top row " + std::to_string(i));
            ExpectRgb(secondRow[i], ColourOf(tiles[7 + i]), what + " second row " + std::to_string(i));
        }
        ExpectRgb(fourthRowLast, ColourOf(tiles[27]), what + " fourth row's last");
        EXPECT_EQ(c.lowestY, tiles.back().y) << what;
    }
}

TEST(PaletteTiles, TheRowCounterCyclesAcrossTheLowerRowsAndTheTopLeftIsBlack) {
    // One column: the lower tiles take the counter 1, 2, ..., 15, 0, 1.
    std::vector<PaletteTile> column = PaletteTiles(138, 5 + 128 * 18 + 5);
    // The height of 2314 puts the top row at 2181 and the 18th at 2181 - 17 * 128 = 5, exactly on
    // the lower border. Eighteen rows are enough to see the counter wrap to 0 at tile 16 and go on
    // with 1.
    ASSERT_EQ(18u, column.size());
    // Tile 0 is left out because the top row counts by column; the loop after this one checks its
    // black.
    for (size_t i = 1; i < column.size(); ++i) {
        // Tile 16 shows the wrap: g = 160 and k = 0 give green 2720 % 255 = 170, blue (170 + 3680)
        // % 255 = 25 and red (50 + 128) % 255 = 178.
        int g = 10 * static_cast<int>(i), k = static_cast<int>(i % 16);
        int green = (17 * g + 53 * k) % 255;
        EXPECT_EQ(green, column[i].green) << i;
        EXPECT_EQ((green + 23 * g) % 255, column[i].blue) << i;
        EXPECT_EQ((g % 55 + 8 * static_cast<int>(i)) % 255, column[i].red) << i;
    }
    // At 138x138 one tile just fits between the borders, at (5, 5).
    struct Size {
        int width, height;
    } sizes[] = {{138, 138}, {640, 480}, {906, 522}, {1280, 1024}, {1920, 1080}};
    for (const Size& s : sizes) {
        std::vector<PaletteTile> tiles = PaletteTiles(s.width, s.height);
        ASSERT_FALSE(tiles.empty()) << s.width << "x" << s.height;
        ExpectRgb({0, 0, 0}, ColourOf(tiles[0]), std::to_string(s.width));
        EXPECT_EQ(5, tiles[0].x);
        EXPECT_EQ(s.height - 133, tiles[0].y);
    }
}

TEST(PaletteTiles, AWindowTooSmallForATileHasNone) {
    // The two vertical limits differ. The top row is kept down to y = 0, so height 137 still has
    // it at y = 4, while a lower row needs y of at least 5: height 265 would put the second row at
    // 4 and drops it, height 266 puts it at 5 and keeps it.
    struct Case {
        int width, height;
        size_t tiles;
    } cases[] = {
        {137, 522, 0},  // narrower than two borders and a tile
        {138, 522, 4},  // one column
        {906, 132, 0},  // the top row would start below the bottom edge
        {906, 137, 7},  // the top row only, below the lower border
        {906, 138, 7},  // the top row only
        {906, 265, 7},  // no room for a second row above the border
        {906, 266, 14}, {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tiles, PaletteTiles(c.width, c.height).size()) << c.width << "x" << c.height;
}

// ---- the animated segment ----

const float turn = 0.08f;

// What a fresh figure of generators seeded like the window's must become at
// its reset: the draws in their order, the colour from its own generator.
struct ExpectedReset {
    // The steps are magnitudes without a sign, since an edge may already have turned the figure
    // when it is compared.
    float halfLength, stepX, stepY;
    gluttest::fcolor colour;
};

// Takes three draws from the first generator and three from the second, so one call must match
// exactly one reset of the figure. A draw of 50 gives a half length of 16.5, a step of 1.5 or a
// channel of 0.65.
ExpectedReset NextReset(cRandomNumber& lines, cRandomNumber& colours) {
    ExpectedReset e;
    e.halfLength = 3.0f + 27.0f * static_cast<float>(lines.GetRandomNumber(100)) / 100.0f;
    e.stepX = 1.0f + static_cast<float>(lines.GetRandomNumber(100)) / 100.0f;
    e.stepY = 1.0f + static_cast<float>(lines.GetRandomNumber(100)) / 100.0f;
    // The order of the pointers is the order of the draws; swapping two would exchange the
    // expected channels.
    float* channels[] = {&e.colour.r, &e.colour.g, &e.colour.b};
    for (float* channel : channels)
        *channel = 0.3f + 0.7f * static_cast<float>(colours.GetRandomNumber(100)) / 100.0f;
    return e;
}

TEST(LineFigure, FirstRedCounterClockwiseThenClockwiseWithAWipeOnEvery151stTick) {
    const unsigned seed = 4711;
    // The figure draws from generators shared through static members, so they are seeded before it
    // is built. Its start values use up no draw: the first NextReset below must already match the
    // first wipe.
    seededrandom::Reseed(seed, {&LineFigure::Random, &RandomColor::Random});
    cRandomNumber lines(seed), colours(seed);

    LineFigure figure;
    EXPECT_FLOAT_EQ(1, figure.colour.r);
    EXPECT_FLOAT_EQ(0, figure.colour.g);
    EXPECT_FLOAT_EQ(0, figure.colour.b);
    EXPECT_FLOAT_EQ(20, figure.halfLength);
    float direction = 1;  // counter-clockwise
    // Four figures cover both directions twice: the first and third turn counter-clockwise, the
    // second and fourth clockwise.
    for (int figureNumber = 0; figureNumber < 4; ++figureNumber) {
        std::string what = "figure " + std::to_string(figureNumber);
        for (int tick = 1; tick <= 150; ++tick) {
            float angle = figure.angle;
            ASSERT_FALSE(figure.Tick()) << what << " tick " << tick;
            EXPECT_EQ(tick, figure.tickCount) << what;
            // The tolerance allows for rounding, as the angle is a float that grows by 0.08 at a
            // time, to about 12 over 150 ticks.
            EXPECT_NEAR(angle + direction * turn, figure.angle, 1e-4) << what << " tick " << tick;
        }
        gluttest::fcolor before = figure.colour;
        float angle = figure.angle;
        // Tick returns true on the wiping tick, which also sets the count back to 0, so the next
        // figure again has 150 quiet ticks.
        ASSERT_TRUE(figure.Tick()) << what << ": no wipe on the 151st tick";
        EXPECT_EQ(0, figure.tickCount) << what;
        direction = -direction;
        // The turn is reversed before the step of the wiping tick.
        EXPECT_NEAR(angle + direction * turn, figure.angle, 1e-4) << what;
        EXPECT_FLOAT_EQ(direction * turn, figure.angleStep) << what;
        // Called once per wipe, to keep the mirror generators level with the figure's own.
        ExpectedReset e = NextReset(lines, colours);
        EXPECT_FLOAT_EQ(e.halfLength, figure.halfLength) << what;
        // The wiping tick also moves the new figure, which can turn its drift at an edge at once;
        // hence the comparison without sign.
        EXPECT_FLOAT_EQ(e.stepX, std::fabs(figure.stepX)) << what;
        EXPECT_FLOAT_EQ(e.stepY, std::fabs(figure.stepY)) << what;
        EXPECT_FLOAT_EQ(e.colour.r, figure.colour.r) << what;
        EXPECT_FLOAT_EQ(e.colour.g, figure.colour.g) << what;
        EXPECT_FLOAT_EQ(e.colour.b, figure.colour.b) << what;
        // After the first figure this must hold, as pure red has two channels at 0 and a reset
        // gives at least 0.3.
        EXPECT_FALSE(before.r == figure.colour.r && before.g == figure.colour.g && before.b == figure.colour.b) << what;
    }
}

// The 2000 resets make 6000 channel draws, enough for both ends of the range to turn up. The exact
// float comparisons work because a draw of 0 leaves 0.3f unchanged and a draw of 100 adds up to
// 1.0f.
TEST(LineFigure, EveryResetStaysWithinItsRangesAndEveryChannelAtLeastPointThree) {
    seededrandom::Reseed(99, {&LineFigure::Random, &RandomColor::Random});
    LineFigure figure;
    bool floorReached = false, topReached = false;
    for (int i = 0; i < 2000; ++i) {
        figure.Reset();
        for (float channel : {figure.colour.r, figure.colour.g, figure.colour.b}) {
            ASSERT_GE(channel, 0.3f) << i;
            ASSERT_LE(channel, 1.0f) << i;
            floorReached = floorReached || channel == 0.3f;
            topReached = topReached || channel == 1.0f;
        }
        ASSERT_GE(figure.halfLength, 3.0f);
        ASSERT_LE(figure.halfLength, 30.0f);
        // No fabs here: straight after Reset, before a move, both steps are positive.
        for (float step : {figure.stepX, figure.stepY}) {
            ASSERT_GE(step, 1.0f);
            ASSERT_LE(step, 2.0f);
        }
    }
    EXPECT_TRUE(floorReached);
    EXPECT_TRUE(topReached);
}

TEST(LineFigure, AnEdgeTurnsTheDriftOnTheTickThatSeesItWhileTheAngleTurnsOn) {
    // A turned step is used on the same tick: from x = 78 the right end would come to 78 + 20 + 3
    // = 101, so the step becomes -3 and the centre goes to 75. The corner row shows that the ends
    // are taken at the new angle: at 0.7 the upper end would reach 99.4, but at 0.78 it reaches
    // 100.03 and turns.
    struct Case {
        const char* what;
        float x, y, stepX, stepY, halfLength, angle, angleStep;
        float xAfter, yAfter, stepXAfter, stepYAfter;
    } cases[] = {
        {"in the open", 50, 50, 3, 2, 20, 0, turn, 53, 52, 3, 2},
        {"the right end would pass 100", 78, 50, 3, 2, 20, 0, turn, 75, 52, -3, 2},
        {"the right end reaches 99", 76, 50, 3, 2, 20, 0, 0, 79, 52, 3, 2},
        {"the left end would pass 0", 22, 50, -3, 2, 20, 0, turn, 25, 52, 3, 2},
        {"the upper end would pass 100", 50, 79, 3, 2, 20, 1.5708f, turn, 53, 77, 3, -2},
        {"the lower end would pass 0", 50, 21, 3, -2, 20, 1.5708f, turn, 53, 23, 3, 2},
        {"a corner turns both", 90, 91, 3, 2, 10, 0.7f, turn, 87, 89, -3, -2},
        {"turning clockwise", 50, 50, 3, 2, 20, 1.0f, -turn, 53, 52, 3, 2},
    };
    for (const Case& c : cases) {
        LineFigure figure;
        figure.centreX = c.x;
        figure.centreY = c.y;
        figure.stepX = c.stepX;
        figure.stepY = c.stepY;
        figure.halfLength = c.halfLength;
        figure.angle = c.angle;
        figure.angleStep = c.angleStep;
        figure.Animate();
        EXPECT_FLOAT_EQ(c.xAfter, figure.centreX) << c.what;
        EXPECT_FLOAT_EQ(c.yAfter, figure.centreY) << c.what;
        EXPECT_FLOAT_EQ(c.stepXAfter, figure.stepX) << c.what;
        EXPECT_FLOAT_EQ(c.stepYAfter, figure.stepY) << c.what;
        EXPECT_FLOAT_EQ(c.angle + c.angleStep, figure.angle) << c.what;
    }
    // A fresh figure lies level around (50, 50) with half length 20, and Ends gives the end at
    // centre plus half length first.
    LineFigure start;
    float x1, y1, x2, y2;
    start.Ends(x1, y1, x2, y2);
    EXPECT_FLOAT_EQ(70, x1);
    EXPECT_FLOAT_EQ(50, y1);
    EXPECT_FLOAT_EQ(30, x2);
    EXPECT_FLOAT_EQ(50, y2);
}

// ---- the tests ----

TEST(PaletteAndLineTests, TheRegistryMakesThemTheyDescribeThemselvesAndStreamInsideTheirDevice) {
    const std::string lines =
        "This test verifies the functionality of the graphics controller accelerator line subsystem";
    // The registry key is the class name and can differ from the name FindTest takes, as in the
    // third row.
    struct Case {
        const char* key;
        const char* name;
        const char* caption;
        std::string description;
        // True where the test offers one bool parameter for each of the two modes added below.
        bool modeParameters;
    } cases[] = {
        {"PalTest", "PalTest", "Palette Test", "This test verifies the color Palette", false},
        {"LineTest", "LineTest", "Line Test/Glut", lines, true},
        {"AnimLineTest", "AnimatedLineTest", "Animated Line Test", lines, true},
    };
    VideoComponentHost host;
    VideoDevice device("Video");
    device.AddSoftwareVideoMode("m1024x768x24");
    device.AddSoftwareVideoMode("m800x600x24");
    device.AddTest(new PalTest(&device));
    device.AddTest(new LineTest(&device));
    device.AddTest(new AnimLineTest(&device));

    std::unique_ptr<VideoDevice> copy = StreamRoundTrip<VideoDevice>(device);
    ASSERT_TRUE(copy);

    // The lookups in this loop write ::Test because inside a gtest body plain Test means gtest's
    // own base class.
    for (const Case& c : cases) {
        const ClassRegistration* registration = PersistentClassRegistry::FindClassRegistration(c.key);
        ASSERT_NE(nullptr, registration) << c.key;
        // The factory's object belongs to the caller, so the unique_ptr frees it.
        std::unique_ptr<Persistent> made(registration->GetObjectFactory()());
        ASSERT_TRUE(made) << c.key;
        EXPECT_EQ(std::string(c.key), made->GetRealClassName());

        ::Test* original = device.FindTest(c.name);
        ::Test* test = copy->FindTest(c.name);
        ASSERT_NE(nullptr, original) << c.name;
        ASSERT_NE(nullptr, test) << c.name;
        EXPECT_EQ(std::string(c.key), test->GetRealClassName());
        // The streamed test must point at the new device, not at the one it was written from.
        EXPECT_EQ(copy.get(), test->GetDevice()) << c.name;
        EXPECT_EQ(original->GetXmlString(), test->GetXmlString()) << c.name;
        EXPECT_TRUE(test->LocksDevice()) << c.name;
        std::unique_ptr<Persistent> duplicate(test->CreateCopy());
        EXPECT_EQ(std::string(c.key), duplicate->GetRealClassName());

        XmlObject element(test->GetXmlString());
        EXPECT_EQ(c.caption, element.GetAttributeValue("caption", "")) << c.name;
        EXPECT_EQ(c.description, element.GetAttributeValue("description", "")) << c.name;
        // The default "?" matches neither "1" nor "0", so a missing attribute fails here and in
        // the next loop.
        for (const char* on : {"interactive", "complete", "singleThread", "fieldtest"})
            EXPECT_EQ("1", element.GetAttributeValue(on, "?")) << on << " of " << c.name;
        for (const char* off : {"quick", "requiresMedia", "requiresEquipment", "requiresWindow", "localOnly"})
            EXPECT_EQ("0", element.GetAttributeValue(off, "?")) << off << " of " << c.name;
        std::vector<XmlObject*> modes = element.FindMatchingObjects("parameter", "@type='bool'");
        EXPECT_EQ(c.modeParameters ? 2u : 0u, modes.size()) << element.GetXmlString();
    }
}

TEST(PaletteAndLineTests, WithoutADisplayThePaletteTestFailsAsASoftErrorBeforeAskingAnything) {
    // The process id varies the number between test processes: 12345 gives ":6345".
    ScopedEnv display("DISPLAY", std::string(":") + std::to_string(6000 + getpid() % 1000));
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    PalTest test(device);
    try {
        test.DoRun(XmlObject());
        // Reached when DoRun returns normally, which would otherwise let the test pass.
        ADD_FAILURE() << "a run without a display";
    } catch (const JvrError& error) {
        EXPECT_EQ("Xwindows soft error", error.GetCaption());
    }
    // The error has to come before the operator is asked, so no prompt may be recorded.
    EXPECT_TRUE(PromptResponder::Prompts().empty());
}

}  // namespace
