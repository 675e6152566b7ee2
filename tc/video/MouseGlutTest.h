// The pointer test's window: white, full screen, a mouse picture in the
// top-left and the bottom-right corner. The left button released on the
// top-left picture after being pressed there, and the right button likewise
// on the bottom-right one, pass the test; Escape fails it; no other key
// decides anything, since this window shows no digit.
#pragma once

#include "tc/video/GlutTest.h"

class MouseGlutTest : public gluttest::GlutTest {
public:
    static constexpr int pictureWidth = 92;
    static constexpr int pictureHeight = 85;
    static constexpr int leftButton = 0;
    static constexpr int rightButton = 2;
    static constexpr int buttonDown = 0;
    static constexpr int buttonUp = 1;

    MouseGlutTest() = default;
    ~MouseGlutTest() override;

    void GlutThreadFunc() override;
    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;
    const char* GetInitSplashText() override;
    void GetInitBackgroundColor(gluttest::fcolor& color) override;
    void DisplayFunc() override;
    void KeyboardFunc(unsigned char key, int x, int y) override;
    void ReshapeFunc(int width, int height) override;
    void MouseFunc(int button, int state, int x, int y) override;
    void MotionFunc(int x, int y) override;

    // Window positions in GLUT coordinates (origin top left, y downward).
    bool IsInLeftBitmap(int x, int y) const;
    bool IsInRightBitmap(int x, int y) const;

    bool LeftArmed() const { return leftArmed; }
    bool RightArmed() const { return rightArmed; }
    bool LeftDone() const { return leftDone; }
    bool RightDone() const { return rightDone; }

    static GlBitmap bmUp;
    static GlBitmap bmLeftDown;
    static GlBitmap bmRightDown;

private:
    bool leftArmed = false;
    bool rightArmed = false;
    bool leftDone = false;
    bool rightDone = false;
    int pointerX = 0;
    int pointerY = 0;
};
