// The three 3D windows (their textures and cubes) and their tests.
#include "tc/video/Render3DTests.h"

#include "tc/video/NoiseTextures.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/videoxml.h"

#include <GL/freeglut.h>

// Builds noise textures and draws coloured cubes for three windows, each run by its own test after
// the operator has been instructed. The cubes are constant tables of faces that DrawCube() passes
// to cube3d::SendFace(); ourBuildTextures() must have filled the texture names before a textured
// face is drawn with them. The first window uses one texture for the cube, the second a separate
// texture for five of the six faces, and the third sets up blending. Each kind of window has its
// own frame rate marks, kept at file scope.
static ClassRegistrar<Rendering3DTest> Rendering3DTestClassRegistrar;
static ClassRegistrar<Texture3DTest> Texture3DTestClassRegistrar;
static ClassRegistrar<Transparent3DTest> Transparent3DTestClassRegistrar;

using cube3d::Face;
using noisetexture::Levels;

namespace {

// In both tables the first vertex of each face sends a colour, so no face depends on the colour
// left by the one before it. The bottom faces send only that one and are evenly coloured; faces
// with several colours are shaded between them.
const bool C = true;   // the vertex sends a colour
const bool K = false;  // it keeps the one before

// Bottom, top, back, right, front, left.
const Face renderingCube[6] = {
    {{0, -1, 0},
     {{C, {0.9f, 0.2f, 0.2f, 0.75f}, {0.8f, 0.8f}, {-1, -1, -1}},
      {K, {}, {0.2f, 0.8f}, {1, -1, -1}},
      {K, {}, {0.2f, 0.2f}, {1, -1, 1}},
      {K, {}, {0.8f, 0.2f}, {-1, -1, 1}}}},
    {{0, 1, 0},
     {{C, {0.8f, 0.5f, 0.9f, 0.5f}, {0.005f, 1.995f}, {-1, 1, -1}},
      {K, {}, {0.005f, 0.005f}, {-1, 1, 1}},
      {C, {0.1f, 0.9f, 0.1f, 0.5f}, {1.995f, 0.005f}, {1, 1, 1}},
      {K, {}, {1.995f, 1.995f}, {1, 1, -1}}}},
    {{0, 0, -1},
     {{C, {0.2f, 0.9f, 0.2f, 0.5f}, {0.995f, 0.005f}, {-1, -1, -1}},
      {K, {}, {2.995f, 2.995f}, {-1, 1, -1}},
      {C, {0.7f, 0.9f, 0.7f, 0.5f}, {0.005f, 0.995f}, {1, 1, -1}},
      {K, {}, {0.005f, 0.005f}, {1, -1, -1}}}},
    {{1, 0, 0},
     {{C, {0.2f, 0.2f, 0.9f, 0.25f}, {0.995f, 0.005f}, {1, -1, -1}},
      {K, {}, {0.995f, 0.995f}, {1, 1, -1}},
      {C, {0.1f, 0.9f, 0.9f, 0.25f}, {0.005f, 0.995f}, {1, 1, 1}},
      {K, {}, {0.005f, 0.005f}, {1, -1, 1}}}},
    {{0, 0, 1},
     {{C, {0.9f, 0.2f, 0.2f, 0.5f}, {0.005f, 0.005f}, {-1, -1, 1}},
      {C, {0.2f, 0.9f, 0.2f, 0.5f}, {0.995f, 0.005f}, {1, -1, 1}},
      {C, {0.2f, 0.2f, 0.9f, 0.5f}, {0.995f, 0.995f}, {1, 1, 1}},
      {C, {0.1f, 0.1f, 0.1f, 0.5f}, {0.005f, 0.995f}, {-1, 1, 1}}}},
    {{-1, 0, 0},
     {{C, {0.9f, 0.9f, 0.2f, 0.0f}, {0.005f, 0.005f}, {-1, -1, -1}},
      {C, {0.9f, 0.9f, 0.2f, 0.66f}, {0.995f, 0.005f}, {-1, -1, 1}},
      {C, {0.9f, 0.9f, 0.2f, 1.0f}, {0.995f, 0.995f}, {-1, 1, 1}},
      {C, {0.9f, 0.9f, 0.2f, 0.33f}, {0.005f, 0.995f}, {-1, 1, -1}}}},
};

// The textured cube, face by face with the slot of its texture in the
// window's names (-1: none).
struct TexturedFace {
    // An index into textureNames, not a GL texture name; it must be tested for -1 before use.
    int texture;
    Face face;
};
// The values index textureNames, which needs room for these five; the bottom face has no slot.
enum { rightSlot, topSlot, backSlot, leftSlot, frontSlot };

// Texture coordinates above 1 repeat the image: the top runs to 3.995, about four copies each way,
// the back and front to about five, the left to about two, while the right shows a single copy.
// This relies on the GL_REPEAT wrap mode.
const TexturedFace texturedCube[6] = {
    {-1,
     {{0, -1, 0},
      {{C, {0.9f, 0.2f, 0.2f, 0.75f}, {0.8f, 0.8f}, {-1, -1, -1}},
       {K, {}, {0.2f, 0.8f}, {1, -1, -1}},
       {K, {}, {0.2f, 0.2f}, {1, -1, 1}},
       {K, {}, {0.8f, 0.2f}, {-1, -1, 1}}}}},
    {topSlot,
     {{0, 1, 0},
      {{C, {0.8f, 0.5f, 0.9f, 0.5f}, {0.005f, 3.995f}, {-1, 1, -1}},
       {K, {}, {0.005f, 0.005f}, {-1, 1, 1}},
       {C, {0.1f, 0.9f, 0.1f, 0.5f}, {3.995f, 0.005f}, {1, 1, 1}},
       {K, {}, {3.995f, 3.995f}, {1, 1, -1}}}}},
    {backSlot,
     {{0, 0, -1},
      {{C, {0.2f, 0.9f, 0.2f, 0.5f}, {0, 0}, {-1, -1, -1}},
       {K, {}, {5, 0}, {-1, 1, -1}},
       {K, {}, {5, 5}, {1, 1, -1}},
       {K, {}, {0, 5}, {1, -1, -1}}}}},
    {rightSlot,
     {{1, 0, 0},
      {{C, {0.1f, 0.1f, 0.5f, 0.25f}, {0.995f, 0.005f}, {1, -1, -1}},
       {K, {}, {0.995f, 0.995f}, {1, 1, -1}},
       {C, {0.9f, 0.9f, 0.9f, 0.25f}, {0.005f, 0.995f}, {1, 1, 1}},
       {K, {}, {0.005f, 0.005f}, {1, -1, 1}}}}},
    {frontSlot,
     {{0, 0, 1},
      {{C, {0.9f, 0.2f, 0.2f, 0.5f}, {0.005f, 0.005f}, {-1, -1, 1}},
       {C, {0.2f, 0.9f, 0.2f, 0.5f}, {4.995f, 0.005f}, {1, -1, 1}},
       {C, {0.2f, 0.2f, 0.9f, 0.5f}, {4.995f, 4.995f}, {1, 1, 1}},
       {C, {0.1f, 0.1f, 0.1f, 0.5f}, {0.005f, 4.995f}, {-1, 1, 1}}}}},
    {leftSlot,
     {{-1, 0, 0},
      {{C, {0.9f, 0.9f, 0.2f, 0.0f}, {0.005f, 0.005f}, {-1, -1, -1}},
       {C, {0.9f, 0.9f, 0.2f, 0.66f}, {1.995f, 0.005f}, {-1, -1, 1}},
       {C, {0.9f, 0.9f, 0.2f, 1.0f}, {1.995f, 1.995f}, {-1, 1, 1}},
       {C, {0.9f, 0.9f, 0.2f, 0.33f}, {0.005f, 1.995f}, {-1, 1, -1}}}}},
};

// The slot of each face's texture, in build order.
int SlotOf(noisetexture::Face face) {
    // Matching by name lets the numbering of noisetexture::Face and of the slots differ, so either
    // can be reordered without disturbing the other.
    switch (face) {
    case noisetexture::Face::front: return frontSlot;
    case noisetexture::Face::back: return backSlot;
    case noisetexture::Face::right: return rightSlot;
    case noisetexture::Face::left: return leftSlot;
    case noisetexture::Face::top: return topSlot;
    }
    // Reached only by a value that none of the cases names; the result is still a valid index.
    return rightSlot;
}

// The windows return these by reference from Marks(). They are static because a window object
// lives only for one DoRun(), while the marks stay for the life of the process.
cube3d::FrameRateMarks renderingMarks, textureMarks, transparentMarks;

const char* const promptKey = "Press the displayed number on next video window to pass, or any other key to fail";

// The instruction before the window; its answer does not matter.
void Instruct(Test& test) { test.PromptUser(Translate(promptKey), Translate("OK"), "", "", ""); }

// Gives null when the device is null or is not a VideoDevice, so callers of the GetVideoDevice()
// methods below must expect null.
VideoDevice* AsVideoDevice(Device* device) { return dynamic_cast<VideoDevice*>(device); }

}  // namespace

Rendering3DGlutTest::~Rendering3DGlutTest() = default;

const char* Rendering3DGlutTest::GetWindowTitle() { return "Rendering 3d Test"; }

void Rendering3DGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 640;
    *height = 480;
}

bool Rendering3DGlutTest::ourBuildTextures() {
    glGenTextures(1, &textureName);
    // Texture parameters act on the texture that is bound, so the new name is bound before any of
    // them is set.
    glBindTexture(GL_TEXTURE_2D, textureName);
    Levels levels = noisetexture::ComputeLevels();
    // The one image, made for the right face, serves the whole cube. The vector owns the pixels
    // and frees them when the function ends.
    std::vector<unsigned char> image = noisetexture::FaceImage(noisetexture::Face::right, levels);
    if (!UploadTexture(image.data()))
        return false;
    // The top face of renderingCube has coordinates up to 1.995 and the back face up to 2.995;
    // without repetition the part beyond 1 would not show further copies of the image.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Multiplies each texel by the interpolated vertex colour, so the colours in the table tint
    // the texture: a texel of 0.8 under a colour of 0.5 gives 0.4.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return true;
}

void Rendering3DGlutTest::DrawCube() {
    glBegin(GL_QUADS);
    // The first five faces share one batch and the left face, the last in the table, follows in
    // its own. The index limits are written out here, so a change in the table's length or order
    // must be carried over.
    for (int face = 0; face < 5; ++face)
        cube3d::SendFace(renderingCube[face]);
    glEnd();
    glBegin(GL_QUADS);
    cube3d::SendFace(renderingCube[5]);
    glEnd();
}

cube3d::FrameRateMarks& Rendering3DGlutTest::Marks() { return renderingMarks; }

Texture3DGlutTest::~Texture3DGlutTest() = default;

const char* Texture3DGlutTest::GetWindowTitle() { return "Texture 3d Test"; }

void Texture3DGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 600;
    *height = 600;
}

bool Texture3DGlutTest::ourBuildTextures() {
    // Computed once and shared by the images of all the faces, which are therefore cut from the
    // same noise.
    Levels levels = noisetexture::ComputeLevels();
    for (noisetexture::Face face : noisetexture::buildOrder) {
        // A reference into the array, so glGenTextures() stores the new name directly in the
        // face's slot, where DrawCube() looks it up.
        GLuint& name = textureNames[SlotOf(face)];
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        std::vector<unsigned char> image = noisetexture::FaceImage(face, levels);
        // A failed upload ends the build at once: the names made so far stay in their slots, and
        // the wrap and environment settings below are not reached.
        if (!UploadTexture(image.data()))
            return false;
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The environment mode belongs to the texture unit and not to a texture object, so setting it
    // once after the loop covers all five textures.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return true;
}

void Texture3DGlutTest::DrawCube() {
    // Each face needs its own glBegin() and glEnd() pair, because GL does not allow a texture to
    // be bound between the two.
    for (const TexturedFace& textured : texturedCube) {
        if (textured.texture >= 0) {
            glBindTexture(GL_TEXTURE_2D, textureNames[textured.texture]);
            glEnable(GL_TEXTURE_2D);
        }
        glBegin(GL_QUADS);
        cube3d::SendFace(textured.face);
        glEnd();
        // Switched off again so that the untextured bottom face, first in the table, does not pick
        // up the left face's texture on the next frame.
        if (textured.texture >= 0)
            glDisable(GL_TEXTURE_2D);
    }
}

cube3d::FrameRateMarks& Texture3DGlutTest::Marks() { return textureMarks; }

Transparent3DGlutTest::~Transparent3DGlutTest() = default;

const char* Transparent3DGlutTest::GetWindowTitle() { return "Transparent 3d Test"; }

void Transparent3DGlutTest::ExtraInit() {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Lets a fragment at the same depth as the stored one pass, so of two coinciding surfaces the
    // one drawn later is still blended in; GL's initial GL_LESS would drop it.
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // With lighting on, GL ignores glColor values unless they are tied to the material; this keeps
    // the vertex colours, and their alpha, in effect.
    glEnable(GL_COLOR_MATERIAL);
}

cube3d::FrameRateMarks& Transparent3DGlutTest::Marks() { return transparentMarks; }

const char* const Rendering3DTest::failureCaption = "3D acceleration hardware";

Rendering3DTest::Rendering3DTest(Device* device)
    : PlainGraphicsTest(videoxml::rendering3DTest, "3D Rendering Test",
                        "The test verifies the 3D hardware on controller", device) {}

bool Rendering3DTest::DoRun(const XmlObject&) {
    Rendering3DGlutTest window;
    // The instruction speaks of the next video window, so it has to be answered before the window
    // is run; the window object already exists here but is only run on the next line.
    Instruct(*this);
    return RunWindowOf(*this, window, failureCaption);
}

VideoDevice* Rendering3DTest::GetVideoDevice() { return AsVideoDevice(GetDevice()); }

const char* const Texture3DTest::failureCaption = "3D acceleration hardware";

Texture3DTest::Texture3DTest(Device* device)
    : PlainGraphicsTest(videoxml::texture3DTest, "3D Texture Test", "The test verifies the 3D rendering with texture",
                        device) {}

bool Texture3DTest::DoRun(const XmlObject&) {
    // Shown first for the same reason as in Rendering3DTest; here no window object exists yet
    // while the operator reads it.
    Instruct(*this);
    return RunTestWindow<Texture3DGlutTest>(*this, failureCaption);
}

VideoDevice* Texture3DTest::GetVideoDevice() { return AsVideoDevice(GetDevice()); }

// The same text as in the other two 3D tests, so the caption alone does not tell which of the
// three failed.
const char* const Transparent3DTest::failureCaption = "3D acceleration hardware";

Transparent3DTest::Transparent3DTest(Device* device)
    : PlainGraphicsTest(videoxml::transparent3DTest, "3D Transparency Test",
                        "The test verifies the 3D rendering with transparent texture", device) {}

bool Transparent3DTest::DoRun(const XmlObject&) {
    Instruct(*this);
    return RunTestWindow<Transparent3DGlutTest>(*this, failureCaption);
}

VideoDevice* Transparent3DTest::GetVideoDevice() { return AsVideoDevice(GetDevice()); }
