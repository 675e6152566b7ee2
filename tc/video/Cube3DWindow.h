// What the three 3D test windows share: a rotating, lit cube in a
// full-screen window on a 20 ms timer, two render passes per tick (one on
// the tick, one on the redraw it asks for), an overlay bar with the digit,
// the frame rate and the pass counter, and the frame-rate measurement.
// The windows differ in their textures, how they draw the cube, a few GL
// settings and how they resize (Render3DTests.h).
//
// A texture that the GL library cannot take ends the window at once; the
// test then fails as if the operator had pressed a wrong key.
#pragma once

#include "tc/video/GlutTest.h"

namespace cube3d {

// A reading of the frame-rate clock.
struct ClockReading {
    long seconds = 0;
    long milliseconds = 0;
};
using FrameClock = ClockReading (*)();
// The monotonic clock in whole seconds and milliseconds.
ClockReading MonotonicClock();

// The process-wide marks of one window class: the second of its first
// render pass, and the time of the last frame-rate update in milliseconds
// counted from that second (at first the milliseconds of that pass).
struct FrameRateMarks {
    bool started = false;
    long startSecond = 0;
    long lastMark = 0;
};

// One render pass's frame-rate step: counts the pass and every 50 passes
// sets the rate to 50 over the seconds since the last update. The clock is
// read on a window class's first pass and on every 50th; a rate over no
// time at all keeps the previous rate.
void FrameRateStep(FrameRateMarks& marks, int& passes, float& rate, FrameClock clock);

// One vertex of the cube as it is sent: its colour when it has one (else
// it keeps the one before), texture coordinate and position.
struct Vertex {
    bool colored;
    float color[4];
    float tex[2];
    float position[3];
};
struct Face {
    float normal[3];
    Vertex vertices[4];
};
// Sends one face: its normal, then each vertex.
void SendFace(const Face& face);

// The light of all 3D windows.
extern const float Light_Position[4];
extern const float Light_Ambient[4];
extern const float Light_Diffuse[4];

// Builds a texture's mipmaps from a 128 × 128 RGBA picture in the bound
// texture; 0 or a GLU error code. Replaceable, so a test can make it fail.
using MipmapBuilder = int (*)(const unsigned char* image);
int BuildMipmaps(const unsigned char* image);
extern MipmapBuilder mipmapBuilder;

class Cube3DGlutTest : public gluttest::GlutTest {
public:
    Cube3DGlutTest();
    ~Cube3DGlutTest() override;

    int GetInitTimeout() override;
    const char* GetInitSplashText() override;
    // Black; the window's GL context exists here, so the 3D set-up runs.
    void GetInitBackgroundColor(gluttest::fcolor& color) override;
    void DisplayFunc() override;
    void ReshapeFunc(int width, int height) override;
    bool TimerFunc() override;

    // The 3D set-up for a scene of w × h.
    void ourInit(int w, int h);
    // One render pass.
    void cbRenderScene();
    // The resize step: a height of 0 counts as 1.
    void cbResizeScene(int w, int h);
    void ourDoFPS();
    static void ourPrintString(void* font, const char* text);
    void Animate() { cbRenderScene(); }

    int SceneWidth() const { return sceneWidth; }
    int SceneHeight() const { return sceneHeight; }
    int PassCounter() const { return passCounter; }
    float FrameRate() const { return frameRate; }
    float YAngle() const { return yAngle; }

protected:
    // Builds, fills and uploads the window's textures; false when one could
    // not be uploaded (the window is then ending).
    virtual bool ourBuildTextures() = 0;
    // Settings of the window beyond the common set-up.
    virtual void ExtraInit() {}
    virtual void DrawCube() = 0;
    // The window class's process-wide frame-rate marks.
    virtual FrameRateMarks& Marks() = 0;
    // Whether the window goes full screen before every resize step.
    virtual bool FullScreenBeforeResize() const { return false; }
    // Whether every pass raises the window (else only a redraw does).
    virtual bool RaiseAfterEveryPass() const { return true; }

    // Uploads the bound texture's picture; on failure reports it and ends
    // the window.
    bool UploadTexture(const unsigned char* image);

    int sceneWidth = 600, sceneHeight = 600;
    int lightingSwitch = 1;
    int depthOffSwitch = 0;
    int texturingSwitch = 0;
    int smoothFilterSwitch = 0;
    int additiveBlendSwitch = 0;
    float xAngle = 30, yAngle = 45;
    float xStep = 0, yStep = 5;
    float distance = -5;
    int passCounter = 0;
    float frameRate = 0;

private:
    void ApplySwitches();
    void DrawOverlay();
};

}  // namespace cube3d
