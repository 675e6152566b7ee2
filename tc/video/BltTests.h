// The blit tests: a full-screen grid of the test picture, plainly copied in
// the top row and combined with the white ground through the sixteen
// logic operations below it (BltTest); and the picture bouncing across the
// screen (AnimBltTest).
#pragma once

#include "tc/video/GlutTest.h"
#include "tc/video/GraphicsTest.h"

class BltGlutTest : public gluttest::GlutTest {
public:
    // The logic operations of the combined cells, in their order.
    static const unsigned logicOps[16];

    BltGlutTest();
    ~BltGlutTest() override;

    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;
    int GetInitTimeout() override;
    void GetInitBackgroundColor(gluttest::fcolor& color) override;
    void DisplayFunc() override;
    void ReshapeFunc(int width, int height) override;
    bool TimerFunc() override;

private:
    int border = 5;
    int cellWidth;
    int cellHeight;
};

// The bouncing picture's place (its lower left corner) and step.
struct Bounce {
    float x = 3.0f, y = 2.0f;
    float stepX = 1.0f, stepY = 1.0f;

    // One tick in a window of this size: a step that would take the
    // rounded next place of a 128-pixel picture past an edge turns back.
    void Animate(int width, int height);
    void Reset() { *this = Bounce(); }
};

class AnimBltGlutTest : public gluttest::GlutTest {
public:
    AnimBltGlutTest();
    ~AnimBltGlutTest() override;

    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;
    int GetInitTimeout() override;
    void GetInitBackgroundColor(gluttest::fcolor& color) override;
    void DisplayFunc() override;
    void ReshapeFunc(int width, int height) override;
    bool TimerFunc() override;

    void Animate() { bounce.Animate(GetWindowWidth(), GetWindowHeight()); }
    void Reset() {}
    const Bounce& Position() const { return bounce; }

protected:
    Bounce bounce;
};

class BltTest : public ModeWindowTest<BltTest, BltGlutTest> {
public:
    static const char* const failureCaption;

    BltTest() = default;
    BltTest(const BltTest&) = default;
    explicit BltTest(Device* device);
    const char* GetRealClassName() const override { return "BltTest"; }
};

class AnimBltTest : public ModeWindowTest<AnimBltTest, AnimBltGlutTest> {
public:
    static const char* const failureCaption;

    AnimBltTest() = default;
    AnimBltTest(const AnimBltTest&) = default;
    explicit AnimBltTest(Device* device);
    const char* GetRealClassName() const override { return "AnimBltTest"; }
};
