// The rectangle window's snakes, their drawing and the test.
#include "tc/video/RectangleTest.h"

#include "xml/PersistentClassRegistry.h"
#include "tc/video/videoxml.h"

#include <GL/freeglut.h>

// Moves five independent snakes over the projection area and redraws them from their stored
// squares. The window's constructor places each snake with Init(), which must come before
// Animate() because it fills the bounds and the step table. Each timer tick calls Animate() on
// every snake, which picks a heading through RelativeDir and WallCollision(), moves, and stores a
// square; DisplayFunc() then paints the lists. The snakes share one random generator, so their
// draws interleave.
static ClassRegistrar<RectangleTest> RectangleTestClassRegistrar;

cRandomNumber RectSnake::Random(RAND_FR_CLOCK);

// Rows and columns follow the numbering of the two enums in the class: heading right (2) with
// turnLeft (0) gives up.
const int RectSnake::RelativeDir[4][4] = {
    // turn left, turn right, straight on, turn back
    {left, right, up, down},  // up
    {right, left, down, up},  // down
    {up, down, right, left},  // right
    {down, up, left, right},  // left
};

void RectSnake::GetRandomColor(gluttest::fcolor& color) {
    color.r = static_cast<float>(Random.GetRandomNumber(100)) / 100.0f;
    color.g = static_cast<float>(Random.GetRandomNumber(100)) / 100.0f;
    color.b = static_cast<float>(Random.GetRandomNumber(100)) / 100.0f;
}

void RectSnake::AddSquare() {
    gluttest::fcolor color;
    GetRandomColor(color);
    squares.emplace_back(x, y, squareWidth, squareHeight, color);
}

void RectSnake::Init(int limit, float areaWidth, float areaHeight, float width, float height) {
    lengthLimit = limit;
    leftBound = width;
    // x is a square's left edge, so two widths are taken off to leave a margin of one square: an
    // area of 100 with width 3 gives bounds 3 to 94, and the rightmost square ends at 97.
    rightBound = areaWidth - 2 * width;
    lowerBound = height;
    upperBound = areaHeight - 2 * height;
    squareWidth = width;
    squareHeight = height;
    x = leftBound + static_cast<float>(Random.GetRandomNumber(100)) / 100.0f * (rightBound - leftBound);
    y = lowerBound + static_cast<float>(Random.GetRandomNumber(100)) / 100.0f * (upperBound - lowerBound);
    squares.clear();
    AddSquare();
    direction = down;
    // Rows are in heading order: up, down, right, left.
    const float table[4][2] = {{0, height}, {0, -height}, {width, 0}, {-width, 0}};
    for (int d = 0; d < 4; ++d) {
        steps[d][0] = table[d][0];
        steps[d][1] = table[d][1];
    }
    stepsSinceTurn = 0;
}

bool RectSnake::WallCollision(int relativeMove) const {
    int d = RelativeDir[direction][relativeMove];
    float nx = x + steps[d][0];
    float ny = y + steps[d][1];
    return nx <= leftBound || nx > rightBound || ny < lowerBound || ny > upperBound;
}

void RectSnake::Animate() {
    int next = direction;
    if (++stepsSinceTurn > 5) {
        stepsSinceTurn = 0;
        // Draws 0 to 2, which are turnLeft, turnRight and straightOn; turning back is chosen only
        // because of a wall.
        int move = static_cast<int>(Random.GetRandomNumber(2));
        if (WallCollision(move)) {
            // Indexed by the blocked move: left becomes right, right becomes left, straight on
            // becomes back.
            const int away[3] = {turnRight, turnLeft, turnBack};
            move = away[move];
        }
        next = RelativeDir[direction][move];
    } else if (WallCollision(straightOn)) {
        // Turning back here leaves stepsSinceTurn alone, so the rhythm of random turns goes on.
        next = RelativeDir[direction][turnBack];
    }
    x += steps[next][0];
    y += steps[next][1];
    // Clearing before the new square is added keeps the list within lengthLimit: a full snake of
    // 100 squares is followed by one of a single square.
    if (static_cast<int>(squares.size()) >= lengthLimit)
        squares.clear();
    AddSquare();
    // Set last, because WallCollision() reads the old heading during the step.
    direction = next;
}

void RectSnake::Draw() const {
    for (const gluttest::glRect& square : squares)
        square.Draw();
}

RectGlutTest::RectGlutTest() {
    for (int i = 0; i < snakeCount; ++i) {
        // The sizes are 3, 4.5, 6, 7.5 and 9.
        float size = static_cast<float>(i + 2) * 1.5f;
        snakes[i].Init(100, projectionWidth, projectionHeight, size, size);
    }
}

RectGlutTest::~RectGlutTest() = default;

const char* RectGlutTest::GetWindowTitle() { return "Rectangle Test"; }

void RectGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 640;
    *height = 480;
}

int RectGlutTest::GetInitTimeout() { return 10; }

bool RectGlutTest::TimerFunc() {
    for (RectSnake& snake : snakes)
        snake.Animate();
    glutPostRedisplay();
    return true;
}

void RectGlutTest::DisplayFunc() {
    glClear(GL_COLOR_BUFFER_BIT);
    // The smallest squares last, on top.
    for (int i = snakeCount - 1; i >= 0; --i)
        snakes[i].Draw();
    glutPopWindow();
}

const char* const RectangleTest::failureCaption = "Rectangle drawing subsystem";

RectangleTest::RectangleTest(Device* device)
    : ModeWindowTest(videoxml::rectangleTest, "Rectangle Test",
                     "This test verifies the functionality of the graphics controller accelerator rectangle subsystem",
                     device) {}
