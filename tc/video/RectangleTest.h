// The rectangle test: five snakes of small outlined squares in random
// colours crawl over the screen on square grids of their own sizes, running
// straight, turning at random every sixth step and turning back at the
// edges; each grows by a square a tick and starts again from one square
// when it has reached its length.
#pragma once

#include "tc/video/GlutTest.h"
#include "tc/video/GraphicsTest.h"
#include "platform/jvrcommon/base/JvrRandom.h"

#include <vector>

class RectSnake {
public:
    // Headings.
    enum { up = 0, down = 1, right = 2, left = 3 };
    // Moves relative to the heading.
    enum { turnLeft = 0, turnRight = 1, straightOn = 2, turnBack = 3 };

    // Seeded from the clock when the library is loaded; used only from the
    // test windows, which run one at a time.
    static cRandomNumber Random;
    // The heading after a relative move (column) from a heading (row).
    static const int RelativeDir[4][4];

    RectSnake() = default;

    // Places a snake of one square at a random spot of its bounds, in an
    // area of the given size, heading down.
    void Init(int lengthLimit, float areaWidth, float areaHeight, float squareWidth, float squareHeight);
    // One step: a random turn every sixth call (away from a wall it would
    // run into), otherwise straight on or back from a wall ahead; then a new
    // square, after all the old ones when the snake had reached its length.
    void Animate();
    // The squares, oldest first.
    void Draw() const;
    // Whether a step in the relative move would leave the bounds.
    bool WallCollision(int relativeMove) const;
    static void GetRandomColor(gluttest::fcolor& color);

    // The state, read and set by the tests.
    int lengthLimit = 10;
    int direction = down;
    int stepsSinceTurn = 0;
    float leftBound = 0, rightBound = 0, lowerBound = 0, upperBound = 0;
    float x = 0, y = 0;  // lower left corner of the newest square
    float squareWidth = 0, squareHeight = 0;
    std::vector<gluttest::glRect> squares;
    float steps[4][2] = {};  // (dx, dy) per heading

private:
    void AddSquare();
};

class RectGlutTest : public gluttest::GlutTest {
public:
    static const int snakeCount = 5;

    RectGlutTest();
    ~RectGlutTest() override;

    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;
    int GetInitTimeout() override;
    void DisplayFunc() override;
    bool TimerFunc() override;

    const RectSnake& Snake(int i) const { return snakes[i]; }

protected:
    RectSnake snakes[snakeCount];
};

class RectangleTest : public ModeWindowTest<RectangleTest, RectGlutTest> {
public:
    static const char* const failureCaption;

    RectangleTest() = default;
    RectangleTest(const RectangleTest&) = default;
    explicit RectangleTest(Device* device);
    const char* GetRealClassName() const override { return "RectangleTest"; }
};
