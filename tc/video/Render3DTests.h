// The 3D tests: a rotating, lit, colour-shaded cube (Rendering3DTest), the
// same cube with five generated textures (Texture3DTest), and the textured
// cube blended by its colours' alpha (Transparent3DTest). Each shows its
// window full screen after an instruction prompt and passes when the
// operator presses the digit it shows.
#pragma once

#include "tc/video/Cube3DWindow.h"
#include "tc/video/GraphicsTest.h"

#include <GL/gl.h>

class VideoDevice;

class Rendering3DGlutTest : public cube3d::Cube3DGlutTest {
public:
    ~Rendering3DGlutTest() override;
    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;

protected:
    // One noise texture, built and bound but never shown.
    bool ourBuildTextures() override;
    void DrawCube() override;
    cube3d::FrameRateMarks& Marks() override;
    bool FullScreenBeforeResize() const override { return true; }
    bool RaiseAfterEveryPass() const override { return false; }

    GLuint textureName = 0;
};

// The textured cube; the transparency window adds its settings.
class Texture3DGlutTest : public cube3d::Cube3DGlutTest {
public:
    ~Texture3DGlutTest() override;
    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;

protected:
    // The five face textures, in build order front, back, right, left, top.
    bool ourBuildTextures() override;
    void DrawCube() override;
    cube3d::FrameRateMarks& Marks() override;

    // Right, top, back, left, front face.
    GLuint textureNames[5] = {};
};

class Transparent3DGlutTest : public Texture3DGlutTest {
public:
    ~Transparent3DGlutTest() override;
    const char* GetWindowTitle() override;

protected:
    void ExtraInit() override;
    cube3d::FrameRateMarks& Marks() override;
};

class Rendering3DTest : public PlainGraphicsTest<Rendering3DTest> {
public:
    static const char* const failureCaption;

    Rendering3DTest() = default;
    Rendering3DTest(const Rendering3DTest&) = default;
    explicit Rendering3DTest(Device* device);
    const char* GetRealClassName() const override { return "Rendering3DTest"; }
    bool DoRun(const XmlObject& request) override;
    // The device as a graphics device; null for another kind.
    VideoDevice* GetVideoDevice();
};

class Texture3DTest : public PlainGraphicsTest<Texture3DTest> {
public:
    static const char* const failureCaption;

    Texture3DTest() = default;
    Texture3DTest(const Texture3DTest&) = default;
    explicit Texture3DTest(Device* device);
    const char* GetRealClassName() const override { return "Texture3DTest"; }
    bool DoRun(const XmlObject& request) override;
    VideoDevice* GetVideoDevice();
};

class Transparent3DTest : public PlainGraphicsTest<Transparent3DTest> {
public:
    static const char* const failureCaption;

    Transparent3DTest() = default;
    Transparent3DTest(const Transparent3DTest&) = default;
    explicit Transparent3DTest(Device* device);
    const char* GetRealClassName() const override { return "Transparent3DTest"; }
    bool DoRun(const XmlObject& request) override;
    VideoDevice* GetVideoDevice();
};
