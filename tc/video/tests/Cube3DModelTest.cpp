// The 3D tests and windows without a display: the tests made by the class
// registry and streamed inside their device, the noise functions, the texel
// rules of the face pictures over given noise levels, the pictures of
// separate processes seeded alike, and the frame-rate step over a scripted
// clock.
#include "tc/video/tests/VideoComponentHost.h"

#include "tc/video/Cube3DWindow.h"
#include "tc/video/MouseDevice.h"
#include "tc/video/NoiseTextures.h"
#include "xml/Persistent.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/video/PerlinNoise.h"
#include "tc/video/Render3DTests.h"
#include "testsupport/RunProgram.h"
#include "testsupport/ScratchDir.h"
#include "tc/video/VideoDevice.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(Cube3DTests, TheRegistryMakesThemAndTheyStreamInsideTheirDevice) {
    struct Case {
        const char* key;
        const char* caption;
        const char* description;
    } cases[] = {
        {"Rendering3DTest", "3D Rendering Test", "The test verifies the 3D hardware on controller"},
        {"Texture3DTest", "3D Texture Test", "The test verifies the 3D rendering with texture"},
        {"Transparent3DTest", "3D Transparency Test", "The test verifies the 3D rendering with transparent texture"},
    };
    for (const Case& c : cases) {
        const ClassRegistration* registration = PersistentClassRegistry::FindClassRegistration(c.key);
        ASSERT_NE(nullptr, registration) << c.key;
        std::unique_ptr<Persistent> made(registration->GetObjectFactory()());
        ASSERT_TRUE(made) << c.key;
        EXPECT_EQ(std::string(c.key), made->GetRealClassName());
    }

    VideoComponentHost host;
    VideoDevice device("Video");
    device.AddTest(new Rendering3DTest(&device));
    device.AddTest(new Texture3DTest(&device));
    device.AddTest(new Transparent3DTest(&device));
    ScratchDir dir;
    std::string path = dir.File("stream");
    {
        optstream out(path.c_str());
        out << static_cast<const Persistent*>(&device);
    }
    iptstream in(path.c_str());
    Persistent* read = nullptr;
    in >> read;
    std::unique_ptr<VideoDevice> copy(dynamic_cast<VideoDevice*>(read));
    ASSERT_TRUE(copy);
    for (const Case& c : cases) {
        ::Test* test = copy->FindTest(c.key);
        ASSERT_NE(nullptr, test) << c.key;
        EXPECT_EQ(std::string(c.key), test->GetRealClassName());
        EXPECT_EQ(c.caption, test->GetCaption()) << c.key;
        EXPECT_EQ(c.description, test->GetDescription()) << c.key;
        EXPECT_TRUE(test->LocksDevice()) << c.key;
        XmlObject element(test->GetXmlString());
        EXPECT_EQ(c.key, element.GetAttributeValue("name", ""));
        EXPECT_EQ("1", element.GetAttributeValue("interactive", "")) << c.key;
        EXPECT_EQ("1", element.GetAttributeValue("singleThread", "")) << c.key;
        EXPECT_EQ("1", element.GetAttributeValue("fieldtest", "")) << c.key;
        EXPECT_EQ("0", element.GetAttributeValue("quick", "")) << c.key;
        EXPECT_EQ("0", element.GetAttributeValue("destructive", "")) << c.key;
    }
    EXPECT_EQ(copy.get(), dynamic_cast<Rendering3DTest*>(copy->FindTest("Rendering3DTest"))->GetVideoDevice());
    EXPECT_EQ(copy.get(), dynamic_cast<Transparent3DTest*>(copy->FindTest("Transparent3DTest"))->GetVideoDevice());
    // On another kind of device there is no graphics device.
    MouseDevice mouse("mouse0");
    Texture3DTest onMouse(&mouse);
    EXPECT_EQ(nullptr, onMouse.GetVideoDevice());
}

// Every test of this file seeds the generator before its first noise
// call, so the tables are the same whichever test runs first.
class Noise : public ::testing::Test {
protected:
    static void SetUpTestSuite() { srandom(1); }
};

TEST_F(Noise, OctaveSumsAndLatticePoints) {
    const double points[][2] = {{0.3, 0.7}, {1.5, 2.25}, {-3.1, 0.4}, {17.9, 100.01}, {0.03125, 3.96875}};
    for (const auto& point : points) {
        double v[2] = {point[0], point[1]};
        EXPECT_EQ(0.0, perlin::PerlinNoise2D(point[0], point[1], 2.102, 1.948, 0)) << point[0] << "," << point[1];
        EXPECT_EQ(perlin::noise2(v), perlin::PerlinNoise2D(point[0], point[1], 2.102, 1.948, 1))
            << point[0] << "," << point[1];
        // Two octaves add the second at the scaled point, divided by alpha.
        double scaled[2] = {point[0] * 1.948, point[1] * 1.948};
        EXPECT_DOUBLE_EQ(perlin::noise2(v) + perlin::noise2(scaled) / 2.102,
                         perlin::PerlinNoise2D(point[0], point[1], 2.102, 1.948, 2));
    }
    const int lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-5, 7, 255}, {256, 300, -1}, {4000, -4000, 12}};
    bool someNonZero = false;
    for (const auto& at : lattice) {
        double v2[2] = {double(at[0]), double(at[1])};
        double v3[3] = {double(at[0]), double(at[1]), double(at[2])};
        EXPECT_EQ(0.0, perlin::noise1(at[0])) << at[0];
        EXPECT_EQ(0.0, perlin::noise2(v2)) << at[0] << "," << at[1];
        EXPECT_EQ(0.0, perlin::noise3(v3)) << at[0] << "," << at[1] << "," << at[2];
        double off[3] = {at[0] + 0.5, at[1] + 0.25, at[2] + 0.75};
        someNonZero = someNonZero || perlin::noise2(off) != 0 || perlin::noise3(off) != 0;
    }
    EXPECT_TRUE(someNonZero) << "noise is zero between the lattice points too";
    // The lattice repeats every 256 points.
    double a[2] = {3.3, 4.6}, b[2] = {3.3 + 256, 4.6 - 256};
    EXPECT_NEAR(perlin::noise2(a), perlin::noise2(b), 1e-9);
}

TEST(NoiseVectors, NormalizeToUnitLengthAndLeaveZeroAlone) {
    double v2[2] = {3, 4};
    perlin::normalize2(v2);
    EXPECT_DOUBLE_EQ(0.6, v2[0]);
    EXPECT_DOUBLE_EQ(0.8, v2[1]);
    double v3[3] = {2, 3, 6};
    perlin::normalize3(v3);
    EXPECT_DOUBLE_EQ(2.0 / 7, v3[0]);
    EXPECT_DOUBLE_EQ(6.0 / 7, v3[2]);
    double zero[3] = {0, 0, 0};
    perlin::normalize3(zero);
    perlin::normalize2(zero);
    EXPECT_EQ(0.0, zero[0]);
    EXPECT_EQ(0.0, zero[1]);
    EXPECT_EQ(0.0, zero[2]);
}

TEST(FaceTexels, EachFaceRuleOverGivenLevels) {
    using noisetexture::Face;
    struct Case {
        Face face;
        int row, column, p, q;
        int r, g, b;
    } cases[] = {
        // Front: below the diagonal, then on or above it.
        {Face::front, 10, 20, 100, 40, 182, 182, 64},
        {Face::front, 20, 10, 100, 40, 128, 128, 205},
        {Face::front, 15, 15, 100, 40, 128, 128, 205},
        // Back: two quadrants, and the cross between them.
        {Face::back, 63, 63, 100, 40, 118, 128, 128},
        {Face::back, 65, 65, 100, 40, 118, 128, 128},
        {Face::back, 64, 10, 100, 40, 64, 64, 205},
        {Face::back, 10, 64, 100, 40, 64, 64, 205},
        {Face::back, 64, 64, 100, 40, 64, 64, 205},
        {Face::back, 63, 65, 100, 40, 64, 64, 205},
        // Right: the noise texture; levels outside 0 to 255 keep their low
        // 8 bits.
        {Face::right, 5, 6, 100, 40, 64, 215, 155},
        {Face::right, 5, 6, 300, -4, 64, 3, 211},
        // Left: inside the first spot ((0 + 169 + 1) / 10 = 17), and just
        // outside it ((225 + 1) / 10 = 22.6).
        {Face::left, 13, 26, 100, 40, 235, 64, 205},
        {Face::left, 13, 28, 100, 40, 0, 64, 0},
        {Face::left, 115, 64, 100, 40, 235, 64, 205},
        {Face::left, 0, 127, 100, 40, 0, 64, 0},
        // Top: mortar joints and a brick.
        {Face::top, 7, 2, 80, 40, 182, 182, 182},
        {Face::top, 7, 65, 80, 40, 182, 182, 182},
        {Face::top, 33, 10, 80, 40, 182, 182, 182},
        {Face::top, 97, 100, 80, 40, 182, 182, 182},
        {Face::top, 33, 100, 80, 40, 123, 32, 32},
        {Face::top, 97, 40, 80, 40, 123, 32, 32},
    };
    for (const Case& c : cases) {
        noisetexture::Texel texel = noisetexture::FaceTexel(c.face, c.row, c.column, c.p, c.q);
        std::string where = "face " + std::to_string(static_cast<int>(c.face)) + " at (" + std::to_string(c.row) +
                            ", " + std::to_string(c.column) + ")";
        EXPECT_EQ(c.r, texel.r) << where;
        EXPECT_EQ(c.g, texel.g) << where;
        EXPECT_EQ(c.b, texel.b) << where;
        EXPECT_EQ(255, texel.a) << where;
    }
}

TEST_F(Noise, TheRightFacePictureIsTheNoiseTextureOfItsLevels) {
    noisetexture::Levels levels = noisetexture::ComputeLevels();
    ASSERT_EQ(128u * 128u, levels.p.size());
    std::vector<unsigned char> image = noisetexture::FaceImage(noisetexture::Face::right, levels);
    ASSERT_EQ(128u * 128u * 4u, image.size());
    int differing = 0;
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) {
            const unsigned char* texel = &image[(r * 128 + c) * 4];
            EXPECT_EQ(64, texel[0]);
            EXPECT_EQ(static_cast<unsigned char>(255 - levels.Q(r, c)), texel[1]);
            EXPECT_EQ(static_cast<unsigned char>(255 - levels.P(r, c)), texel[2]);
            if (levels.P(r, c) != levels.P(0, 0))
                ++differing;
        }
    EXPECT_GT(differing, 0) << "a flat texture";
    // The point (0, 0) lies on the lattice in every octave: level 128.
    EXPECT_EQ(128, levels.P(0, 0));
}

std::string Digest(unsigned seed) {
    ProgramOutput run = RunProgram(NOISE_DIGEST, {std::to_string(seed)});
    EXPECT_EQ(0, run.status);
    return run.text;
}

TEST(NoiseProcesses, EqualSeedsGiveEqualTexturesAcrossProcesses) {
    std::string first = Digest(7);
    ASSERT_EQ(17u, first.size()) << first;
    EXPECT_EQ(first, Digest(7));
    EXPECT_NE(first, Digest(8));
}

// The clock's reading as the test sets it, and how often it was read.
cube3d::ClockReading now;
int readings = 0;
cube3d::ClockReading Scripted() {
    ++readings;
    return now;
}

TEST(FrameRate, FiftyPassesOverTheElapsedSecondsFromTheClassMarks) {
    struct Step {
        const char* what;
        cube3d::ClockReading reading;  // the clock during these passes
        int passes;
        float rate;
        int counter;
        int clockReads;
    } steps[] = {
        // The first pass takes its second as the start and its
        // milliseconds as the mark.
        {"first pass", {100, 250}, 1, 0.0f, 1, 1},
        {"49 passes", {101, 0}, 48, 0.0f, 49, 1},
        {"50th pass after 2 s", {102, 250}, 1, 25.0f, 0, 2},
        {"next 50 after 1 s", {103, 250}, 50, 50.0f, 0, 3},
        {"next 50 after 0.8 s across a second", {104, 50}, 50, 62.5f, 0, 4},
        {"no time at all keeps the rate", {104, 50}, 50, 62.5f, 0, 5},
    };
    cube3d::FrameRateMarks marks;
    int counter = 0;
    float rate = 0;
    readings = 0;
    for (const Step& step : steps) {
        now = step.reading;
        for (int i = 0; i < step.passes; ++i)
            cube3d::FrameRateStep(marks, counter, rate, Scripted);
        EXPECT_FLOAT_EQ(step.rate, rate) << step.what;
        EXPECT_EQ(step.counter, counter) << step.what;
        EXPECT_EQ(step.clockReads, readings) << step.what;
        EXPECT_EQ(100, marks.startSecond) << step.what;
    }
    EXPECT_EQ(4050, marks.lastMark);
    // A second window of the class measures its first 50 passes from the
    // first window's last mark.
    int secondCounter = 0;
    float secondRate = 0;
    now = {108, 50};
    for (int i = 0; i < 50; ++i)
        cube3d::FrameRateStep(marks, secondCounter, secondRate, Scripted);
    EXPECT_FLOAT_EQ(12.5f, secondRate);
    EXPECT_EQ(6, readings);
    EXPECT_EQ(8050, marks.lastMark);
}

}  // namespace
