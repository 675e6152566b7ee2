// The polygon spiral and the rectangle snakes without a display: what a
// seeded spiral draws and how it grows, wipes and starts again; where a
// seeded snake starts, how it turns at walls and at random, and how it
// drops its squares; both tests made by the registry and streamed.
#include "tc/video/tests/VideoComponentHost.h"

#include "xml/PersistentClassRegistry.h"
#include "tc/video/PolygonTest.h"
#include "tc/video/RandomColor.h"
#include "tc/video/RectangleTest.h"
#include "testsupport/StreamRoundTrip.h"
#include "testsupport/SeededRandom.h"
#include "tc/video/VideoDevice.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const double pi = 3.141592653589793;
// Colour channels run from 0 to 1, so this allows for float rounding while still catching a
// channel that is off by one draw, which moves it by at least 0.0075.
const float tolerance = 1e-4f;

// Compares channel by channel, so a failure names the channel, and `what` tells which seed, round
// or step of a loop it came from.
void ExpectColor(const gluttest::fcolor& expected, const gluttest::fcolor& actual, const std::string& what) {
    EXPECT_NEAR(expected.r, actual.r, tolerance) << what;
    EXPECT_NEAR(expected.g, actual.g, tolerance) << what;
    EXPECT_NEAR(expected.b, actual.b, tolerance) << what;
}

// What a spiral drawn from fresh generators of this seed must be: its draws
// in their order, the colours from a generator of their own.
struct ExpectedSpiral {
    // Radii are in units of the 100 × 100 drawing area, angles in radians. `first` is the colour
    // of the opening segment and `second` the one the blend reaches at step 32.
    float inner, outer, angle, angleStep;
    gluttest::fcolor first, second;
};

// Repeats the draws of one PolygonSpiral::Reset on the caller's own generators. Both must have
// started from the seed given to the spiral's generators and be used once per new spiral,
// including the one started by a wipe; one call too many or too few shifts every later
// expectation.
ExpectedSpiral Draws(cRandomNumber& shapes, cRandomNumber& colors) {
    ExpectedSpiral e;
    // GetRandomNumber includes its upper limit: 12 gives 0 to 12, so the inner radius is 2 to 14.
    // In the same way the 6 below gives seven rows.
    e.inner = static_cast<float>(shapes.GetRandomNumber(12) + 2);
    e.outer = static_cast<float>(shapes.GetRandomNumber(15) + 20);
    unsigned row = shapes.GetRandomNumber(6);
    // Each divisor is half the number of segments in a full turn: row 0 gives pi / 2, four
    // segments of 90 degrees, and row 6 gives pi / 16, thirty-two segments.
    const double divisors[7] = {2, 3, 4, 6, 8, 12, 16};
    e.angleStep = static_cast<float>(pi / divisors[row]);
    // The start angle is drawn in whole degrees from 0 to 180 and then turned into radians.
    e.angle = static_cast<float>(shapes.GetRandomNumber(180) * pi / 180.0);
    // Red, green and blue of the first colour are drawn before those of the second; another order
    // would swap values between channels.
    gluttest::fcolor* both[] = {&e.first, &e.second};
    for (gluttest::fcolor* c : both) {
        float* channels[] = {&c->r, &c->g, &c->b};
        // Keeps each channel at a quarter or brighter: a draw of 0 gives 0.25, 50 gives 0.625 and
        // 100 gives 1.
        for (float* channel : channels)
            *channel = 0.25f + 0.75f * static_cast<float>(colors.GetRandomNumber(100)) / 100.0f;
    }
    return e;
}

// Holds only for a spiral that has not stepped yet. The second colour is not compared here, as the
// spiral shows it only through its blend.
void ExpectSpiral(const ExpectedSpiral& e, const PolygonSpiral& s, const std::string& what) {
    EXPECT_FLOAT_EQ(50, s.centreX) << what;
    EXPECT_FLOAT_EQ(50, s.centreY) << what;
    EXPECT_FLOAT_EQ(50, s.maximumRadius) << what;
    EXPECT_FLOAT_EQ(e.inner, s.innerRadius) << what;
    EXPECT_FLOAT_EQ(e.outer, s.outerRadius) << what;
    EXPECT_FLOAT_EQ(e.angleStep, s.angleStep) << what;
    EXPECT_FLOAT_EQ(e.angle, s.angle) << what;
    // The outer radius has 32 equal steps to reach 50: from 20 each step is 30 / 32 = 0.9375, from
    // 35 it is 15 / 32 = 0.46875.
    EXPECT_FLOAT_EQ((50 - e.outer) / 32, s.radiusStep) << what;
    EXPECT_EQ(0, s.stepCount) << what;
    EXPECT_EQ(32, s.stepsPerSpiral) << what;
    ExpectColor(e.first, s.color, what + ": colour");
}

TEST(PolygonSpiral, SeededSpiralsDrawTheirShapeThenTheirTwoColoursInOrder) {
    for (unsigned seed : {1u, 7u, 1234u, 99999u}) {
        // Both static generators restart from the same seed as the local pair below. The expected
        // draws begin with the first Reset, so a constructor that drew numbers would put the two
        // sides out of step.
        seededrandom::Reseed(seed, {&PolygonSpiral::Random, &RandomColor::Random});
        cRandomNumber shapes(seed), colors(seed);
        PolygonSpiral spiral;
        // Later rounds go on without reseeding, so they also catch a Reset that draws too many or
        // too few numbers.
        for (int round = 0; round < 3; ++round) {
            std::string what = "seed " + std::to_string(seed) + " spiral " + std::to_string(round);
            spiral.Reset();
            ExpectedSpiral e = Draws(shapes, colors);
            ExpectSpiral(e, spiral, what);
            ExpectColor(e.second, spiral.colorBlend.color(32), what + ": last colour");
        }
    }
}

TEST(PolygonSpiral, InnerRadiusTwoToFourteenOuterTwentyToThirtyFiveEveryRowDrawn) {
    seededrandom::Reseed(5, {&PolygonSpiral::Random, &RandomColor::Random});
    PolygonSpiral spiral;
    // The lows start above and the highs below any value a spiral can have, so the first one
    // replaces them all.
    float innerLow = 100, innerHigh = 0, outerLow = 100, outerHigh = 0;
    bool rows[7] = {};
    // The least likely radius has a chance of 1 in 16 per spiral, so 3000 spirals reach every end
    // and row, and the fixed seed makes the run repeatable.
    for (int i = 0; i < 3000; ++i) {
        spiral.Reset();
        innerLow = std::min(innerLow, spiral.innerRadius);
        innerHigh = std::max(innerHigh, spiral.innerRadius);
        outerLow = std::min(outerLow, spiral.outerRadius);
        outerHigh = std::max(outerHigh, spiral.outerRadius);
        // The comparison is exact, so it counts a row only if Reset takes the angle step from the
        // table unchanged.
        for (int row = 0; row < 7; ++row)
            rows[row] = rows[row] || spiral.angleStep == PolygonSpiral::setups[row].angleStep;
        EXPECT_GE(spiral.color.r, 0.25f);
        EXPECT_LE(spiral.color.r, 1.0f);
    }
    EXPECT_FLOAT_EQ(2, innerLow);
    EXPECT_FLOAT_EQ(14, innerHigh);
    EXPECT_FLOAT_EQ(20, outerLow);
    EXPECT_FLOAT_EQ(35, outerHigh);
    for (int row = 0; row < 7; ++row)
        EXPECT_TRUE(rows[row]) << "row " << row;
}

TEST(PolygonSpiral, SegmentWidthsGoAroundOnceInTheirCountsAndTurnEightOrOneTimesPerSpiral) {
    struct Row {
        int segments;
        // A spiral has 33 segments, the one at step 0 and 32 more. With 90 degree segments that is
        // 33 / 4 = 8.25 turns, with 32 to a turn 33 / 32 = 1.03125.
        double turnsPerSpiral;  // 33 segments
    } rows[] = {{4, 8.25}, {6, 5.5}, {8, 4.125}, {12, 2.75}, {16, 2.0625}, {24, 1.375}, {32, 1.03125}};
    for (int i = 0; i < 7; ++i) {
        const PolygonSpiral::spiralset& set = PolygonSpiral::setups[i];
        EXPECT_EQ(rows[i].segments, set.segments) << i;
        EXPECT_NEAR(2 * pi, set.segments * static_cast<double>(set.angleStep), 1e-5) << i;
        EXPECT_NEAR(rows[i].turnsPerSpiral, 33 * set.angleStep / (2 * pi), 1e-5) << i;
    }
    EXPECT_FLOAT_EQ(1.5707964f, PolygonSpiral::setups[0].angleStep);
    EXPECT_FLOAT_EQ(0.1963495f, PolygonSpiral::setups[6].angleStep);
}

TEST(PolygonSpiral, ThirtyTwoStepsReachFiftyAndTheNextWipesWithTheNextSpiralsFirstSegment) {
    const unsigned seed = 31;
    seededrandom::Reseed(seed, {&PolygonSpiral::Random, &RandomColor::Random});
    cRandomNumber shapes(seed), colors(seed);
    PolygonSpiral spiral;
    spiral.Reset();
    ExpectedSpiral first = Draws(shapes, colors);
    // Holds a copy of the spiral after each step, so that segments[k] is its state at step k, with
    // the untouched spiral at index 0.
    std::vector<PolygonSpiral> segments(1, spiral);
    for (int k = 1; k <= 32; ++k) {
        std::string what = "step " + std::to_string(k);
        // Step returns true only when it wipes; stopping here keeps the remaining steps from being
        // compared with the wrong spiral.
        ASSERT_FALSE(spiral.Step()) << what;
        EXPECT_EQ(k, spiral.stepCount) << what;
        // For an outer radius of 20 this expects 20.9375 after one step, 35 after sixteen and 50
        // after thirty-two.
        EXPECT_NEAR(first.outer + k * (50 - first.outer) / 32, spiral.outerRadius, 1e-3) << what;
        // The angle keeps growing and is not brought back below a full turn, so it can pass 2 pi
        // many times within a spiral.
        EXPECT_NEAR(first.angle + k * first.angleStep, spiral.angle, 1e-4) << what;
        EXPECT_FLOAT_EQ(first.inner, spiral.innerRadius) << what;
        // A straight blend per channel: step 16 lies halfway between the two colours and step 32
        // is exactly the second.
        gluttest::fcolor blend(first.first.r + k * (first.second.r - first.first.r) / 32,
                               first.first.g + k * (first.second.g - first.first.g) / 32,
                               first.first.b + k * (first.second.b - first.first.b) / 32);
        ExpectColor(blend, spiral.color, what);
        segments.push_back(spiral);
    }
    EXPECT_NEAR(50, spiral.outerRadius, 1e-3);
    // A frame draws every segment so far, each as it was on its own tick.
    for (int k = 0; k <= 32; ++k) {
        // The spiral stands at step 32 here, so AtSegment has to work out the earlier radius,
        // angle and colour from that later state; the copies tell whether it does.
        PolygonSpiral earlier = spiral.AtSegment(k);
        float x[4], y[4], ex[4], ey[4];
        earlier.Corners(x, y);
        segments[k].Corners(ex, ey);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(ex[i], x[i], 1e-3) << "segment " << k << " corner " << i;
            EXPECT_NEAR(ey[i], y[i], 1e-3) << "segment " << k << " corner " << i;
        }
        ExpectColor(segments[k].color, earlier.color, "segment " + std::to_string(k));
    }
    ExpectColor(first.second, spiral.color, "the last segment");
    // The 33rd tick: the wipe, and the new spiral at its first segment.
    EXPECT_TRUE(spiral.Step());
    // Step has already drawn the new spiral itself, without a call to Reset, so the next values of
    // the local generators must describe it.
    ExpectSpiral(Draws(shapes, colors), spiral, "the next spiral");
    // The wiping tick leaves the count at 0, and the tick after it is an ordinary step again.
    EXPECT_FALSE(spiral.Step());
    EXPECT_EQ(1, spiral.stepCount);
}

// Corner 0 is on the inner radius at the start angle, 1 on the inner radius one step further, 2 on
// the outer radius there, and 3 on the outer radius back at the start. For radii 10 and 20 over a
// quarter from 0 that is (60, 50), (50, 60), (50, 70), (70, 50).
TEST(PolygonSpiral, CornersInnerEdgeFromTheStartAngleOuterEdgeBack) {
    // clang-format off
    struct Case {
        const char* what;
        float inner, outer, angle, step;
        float x[4], y[4];
    } cases[] = {
        {"a quarter from 0", 10, 20, 0, static_cast<float>(pi / 2), {60, 50, 50, 70}, {50, 60, 70, 50}},
        {"a quarter from a half turn", 4, 30, static_cast<float>(pi), static_cast<float>(pi / 2),
         {46, 50, 50, 20}, {50, 46, 20, 50}},
        {"a sixth from 0", 2, 20, 0, static_cast<float>(pi / 3), {52, 51, 60, 70},
         {50, 50 + static_cast<float>(std::sqrt(3.0)), 50 + 10 * static_cast<float>(std::sqrt(3.0)), 50}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Reset is not called, so the centre of (50, 50) behind the expected corners must come
        // from construction.
        PolygonSpiral spiral;
        spiral.innerRadius = c.inner;
        spiral.outerRadius = c.outer;
        spiral.angle = c.angle;
        spiral.angleStep = c.step;
        float x[4], y[4];
        spiral.Corners(x, y);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c.x[i], x[i], 1e-4) << c.what << " corner " << i;
            EXPECT_NEAR(c.y[i], y[i], 1e-4) << c.what << " corner " << i;
        }
    }
}

// A snake of square size 3 in the 100 × 100 area, placed by hand.
RectSnake SnakeAt(float x, float y, int direction, int stepsSinceTurn) {
    RectSnake snake;
    // Init draws a random place and colour, so a test that needs a certain next draw must reseed
    // after calling this function. The bounds become 3 and 94.
    snake.Init(100, 100, 100, 3, 3);
    // Moves only the head; the square that Init stored stays at its random place.
    snake.x = x;
    snake.y = y;
    snake.direction = direction;
    snake.stepsSinceTurn = stepsSinceTurn;
    return snake;
}

// A seed whose first relative move drawn is `move`.
unsigned SeedDrawingFirst(unsigned move) {
    // The loop has no other end, so `move` must be a value GetRandomNumber(2) can return, 0 to 2.
    for (unsigned seed = 1;; ++seed) {
        cRandomNumber probe(seed);
        if (probe.GetRandomNumber(2) == move)
            return seed;
    }
}

TEST(RectSnake, SeededSnakesStartHeadingDownInsideTheirBoundsInOneSquare) {
    for (unsigned seed : {3u, 77u, 4242u}) {
        seededrandom::Reseed(seed, {&RectSnake::Random});
        cRandomNumber draws(seed);
        for (int i = 0; i < 5; ++i) {
            // Gives the sizes 3, 4.5, 6, 7.5 and 9.
            float size = static_cast<float>(i + 2) * 1.5f;
            std::string what = "seed " + std::to_string(seed) + " size " + std::to_string(size);
            RectSnake snake;
            snake.Init(100, 100, 100, size, size);
            // Init draws x, y, red, green and blue in this order from a single generator. Unlike
            // the spiral's colours, these channels may go down to 0.
            float nx = static_cast<float>(draws.GetRandomNumber(100)) / 100;
            float ny = static_cast<float>(draws.GetRandomNumber(100)) / 100;
            gluttest::fcolor color;
            color.r = static_cast<float>(draws.GetRandomNumber(100)) / 100;
            color.g = static_cast<float>(draws.GetRandomNumber(100)) / 100;
            color.b = static_cast<float>(draws.GetRandomNumber(100)) / 100;
            EXPECT_EQ(RectSnake::down, snake.direction) << what;
            EXPECT_EQ(100, snake.lengthLimit) << what;
            EXPECT_EQ(0, snake.stepsSinceTurn) << what;
            EXPECT_FLOAT_EQ(size, snake.leftBound) << what;
            // The bound is for a square's left edge: with size 3 it is 94, so the square ends at
            // 97, one square short of the area's edge.
            EXPECT_FLOAT_EQ(100 - 2 * size, snake.rightBound) << what;
            EXPECT_FLOAT_EQ(size, snake.lowerBound) << what;
            EXPECT_FLOAT_EQ(100 - 2 * size, snake.upperBound) << what;
            // The factor 100 - 3 * size is the distance between the bounds: for size 3 a draw of 0
            // gives 3 and a draw of 100 gives 3 + 91 = 94.
            EXPECT_FLOAT_EQ(size + nx * (100 - 3 * size), snake.x) << what;
            EXPECT_FLOAT_EQ(size + ny * (100 - 3 * size), snake.y) << what;
            ASSERT_EQ(1u, snake.squares.size()) << what;
            EXPECT_FLOAT_EQ(snake.x, snake.squares[0].x) << what;
            EXPECT_FLOAT_EQ(snake.y, snake.squares[0].y) << what;
            EXPECT_FLOAT_EQ(size, snake.squares[0].w) << what;
            EXPECT_FLOAT_EQ(size, snake.squares[0].h) << what;
            ExpectColor(color, snake.squares[0].color, what);
        }
    }
    // The 3.0 snake within 3 to 94 over many starts, both ends reached.
    float low = 100, high = 0;
    for (int i = 0; i < 2000; ++i) {
        RectSnake snake;
        snake.Init(100, 100, 100, 3, 3);
        for (float v : {snake.x, snake.y}) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    EXPECT_FLOAT_EQ(3, low);
    EXPECT_FLOAT_EQ(94, high);
}

TEST(RectSnake, AWallCountsAtTheLeftBoundButNotAtTheLowerOne) {
    struct Case {
        const char* what;
        float x, y;
        // `direction` is where the snake is heading and `move` a turn relative to it, so the wall
        // tested may lie to its side or behind it.
        int direction, move;
        bool collides;
    } cases[] = {
        {"left onto the left bound", 6, 50, RectSnake::left, RectSnake::straightOn, true},
        {"left short of it", 9, 50, RectSnake::left, RectSnake::straightOn, false},
        {"down onto the lower bound", 50, 6, RectSnake::down, RectSnake::straightOn, false},
        {"down past it", 50, 5, RectSnake::down, RectSnake::straightOn, true},
        {"right onto the right bound", 91, 50, RectSnake::right, RectSnake::straightOn, false},
        {"right past it", 92, 50, RectSnake::right, RectSnake::straightOn, true},
        {"up onto the upper bound", 50, 91, RectSnake::up, RectSnake::straightOn, false},
        {"up past it", 50, 92, RectSnake::up, RectSnake::straightOn, true},
        {"down, a right turn goes left", 6, 50, RectSnake::down, RectSnake::turnRight, true},
        {"down, a left turn goes right", 6, 50, RectSnake::down, RectSnake::turnLeft, false},
        {"up, turning back goes down", 50, 5, RectSnake::up, RectSnake::turnBack, true},
        {"right, a left turn goes up", 50, 92, RectSnake::right, RectSnake::turnLeft, true},
    };
    // WallCollision looks one square ahead, after the turn. Going left from 6 lands on 3 and
    // collides, while going down from 6 also lands on 3 and does not; only from 5, landing on 2,
    // does it.
    for (const Case& c : cases)
        EXPECT_EQ(c.collides, SnakeAt(c.x, c.y, c.direction, 0).WallCollision(c.move)) << c.what;
}

TEST(RectSnake, StraightRunsTurnBackAtAWallAndRandomTurnsTowardsAWallTurnTheOtherWay) {
    struct Case {
        const char* what;
        float x, y;
        // A count of 5 makes the next Animate draw a random move; below that the snake goes
        // straight on unless a wall is ahead.
        int direction, stepsSinceTurn;
        int drawn;  // the random move, on a sixth call
        int direction_after;
        float x_after, y_after;
    } cases[] = {
        {"straight on", 50, 50, RectSnake::down, 0, -1, RectSnake::down, 50, 47},
        {"straight into the lower wall turns back", 50, 3, RectSnake::down, 0, -1, RectSnake::up, 50, 6},
        {"straight into the left wall turns back", 6, 50, RectSnake::left, 4, -1, RectSnake::right, 9, 50},
        {"a right turn in the open", 50, 50, RectSnake::down, 5, RectSnake::turnRight, RectSnake::left, 47, 50},
        {"a left turn in the open", 50, 50, RectSnake::down, 5, RectSnake::turnLeft, RectSnake::right, 53, 50},
        {"straight on at random in the open", 50, 50, RectSnake::down, 5, RectSnake::straightOn, RectSnake::down, 50,
         47},
        {"a right turn towards the left wall turns left", 3, 50, RectSnake::down, 5, RectSnake::turnRight,
         RectSnake::right, 6, 50},
        {"a left turn towards the right wall turns right", 94, 50, RectSnake::down, 5, RectSnake::turnLeft,
         RectSnake::left, 91, 50},
        {"straight on towards the lower wall turns back", 50, 3, RectSnake::down, 5, RectSnake::straightOn,
         RectSnake::up, 50, 6},
    };
    for (const Case& c : cases) {
        RectSnake snake = SnakeAt(c.x, c.y, c.direction, c.stepsSinceTurn);
        // Must follow SnakeAt, whose Init uses up draws of the same generator. Rows with -1 expect
        // no draw and leave the generator alone.
        if (c.drawn >= 0)
            seededrandom::Reseed(SeedDrawingFirst(static_cast<unsigned>(c.drawn)), {&RectSnake::Random});
        snake.Animate();
        EXPECT_EQ(c.direction_after, snake.direction) << c.what;
        EXPECT_FLOAT_EQ(c.x_after, snake.x) << c.what;
        EXPECT_FLOAT_EQ(c.y_after, snake.y) << c.what;
        // The count returns to 0 after a random move, even one straight on. Turning back at a wall
        // on a straight run does not reset it: the left wall row goes from 4 to 5.
        EXPECT_EQ(c.stepsSinceTurn == 5 ? 0 : c.stepsSinceTurn + 1, snake.stepsSinceTurn) << c.what;
        // The square stored by Init is still there, and the new one is added behind it at the end
        // of the list.
        ASSERT_EQ(2u, snake.squares.size()) << c.what;
        EXPECT_FLOAT_EQ(c.x_after, snake.squares.back().x) << c.what;
        EXPECT_FLOAT_EQ(c.y_after, snake.squares.back().y) << c.what;
    }
}

TEST(RectSnake, AHundredSquaresDropOnTheNextTickAndRefillInNinetyNine) {
    seededrandom::Reseed(8, {&RectSnake::Random});
    for (int i = 0; i < 5; ++i) {
        float size = static_cast<float>(i + 2) * 1.5f;
        RectSnake snake;
        snake.Init(100, 100, 100, size, size);
        for (int cycle = 0; cycle < 30; ++cycle) {
            // Init or the last drop leaves one square, and 99 ticks add one each, which makes 100.
            for (int tick = 0; tick < 99; ++tick) {
                snake.Animate();
                // At most one step beyond a bound, after a random turn.
                ASSERT_GE(snake.x, snake.leftBound - size) << size;
                ASSERT_LE(snake.x, snake.rightBound + size) << size;
                ASSERT_GE(snake.y, snake.lowerBound - size) << size;
                ASSERT_LE(snake.y, snake.upperBound + size) << size;
            }
            ASSERT_EQ(100u, snake.squares.size()) << size;
            snake.Animate();
            // The full list is emptied before the tick adds its own square, so what remains is at
            // the new position.
            ASSERT_EQ(1u, snake.squares.size()) << size;
            EXPECT_FLOAT_EQ(snake.x, snake.squares[0].x);
            EXPECT_FLOAT_EQ(snake.y, snake.squares[0].y);
        }
    }
}

TEST(ShapeTests, TheRegistryMakesThemAndTheyStreamInsideTheirDevice) {
    for (const char* key : {"PolygonTest", "RectangleTest"}) {
        const ClassRegistration* registration = PersistentClassRegistry::FindClassRegistration(key);
        ASSERT_NE(nullptr, registration) << key;
        // The factory returns a new object that the caller has to delete.
        std::unique_ptr<Persistent> made(registration->GetObjectFactory()());
        ASSERT_TRUE(made) << key;
        EXPECT_EQ(std::string(key), made->GetRealClassName());
    }
    VideoComponentHost host;
    VideoDevice device("Video");
    device.AddTest(new PolygonTest(&device));
    device.AddTest(new RectangleTest(&device));
    std::unique_ptr<VideoDevice> copy = StreamRoundTrip<VideoDevice>(device);
    ASSERT_TRUE(copy);
    // The cast gives null both when no test has that name and when it is of another class, so the
    // assertions below cover both before the pointers are used.
    auto* polygon = dynamic_cast<PolygonTest*>(copy->FindTest("PolygonTest"));
    auto* rectangle = dynamic_cast<RectangleTest*>(copy->FindTest("RectangleTest"));
    ASSERT_NE(nullptr, polygon);
    ASSERT_NE(nullptr, rectangle);
    EXPECT_EQ("Polygon Test", polygon->GetCaption());
    EXPECT_EQ("This test verifies the functionality of the graphics controller accelerator rectangle subsystem",
              rectangle->GetDescription());
    // The test read back must point to the device it was read with, not to the original one.
    EXPECT_EQ(copy.get(), rectangle->GetDevice());
    std::unique_ptr<Persistent> duplicate(polygon->CreateCopy());
    EXPECT_EQ(std::string("PolygonTest"), duplicate->GetRealClassName());
    EXPECT_TRUE(polygon->LocksDevice());
    EXPECT_TRUE(rectangle->IsInteractive());
}

}  // namespace
