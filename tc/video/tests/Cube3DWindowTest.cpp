// The 3D tests on the test X server: each passes with the digit read from
// its window and fails with a letter; the cube covers the screen's centre;
// the overlay bar is blended with the black behind it in the transparency
// window only;
// a resize to height 0 takes height 1; and a texture the GL library refuses
// ends the window and fails the run while the process goes on.
// Every X header before the helpers that undo Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tc/video/tests/WindowRun.h"

#include "tc/video/Render3DTests.h"
#include "tc/video/tests/VideoComponentHost.h"

#include "tc/video/GlutTest.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "testsupport/ScratchDir.h"
#include "tc/video/VideoDevice.h"
#include "testsupport/WorkingDirectory.h"
#include "testsupport/XTestKit.h"
#include "testsupport/XvfbDisplay.h"

#include <GL/glu.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using namespace videotest;

namespace {

class Cube3D : public ::testing::Test {
protected:
    void SetUp() override {
        XvfbDisplay::Use();
        srandom(3);
        // GLUT is initialised by the framework before the reference glyphs
        // take a window of their own.
        { gluttest::GlutTest first; }
        glyphs = DigitGlyphs();
    }
    std::vector<std::string> glyphs;
};

// What one run of a 3D test on a graphics device of the host showed.
struct Run3D {
    std::string error;
    bool returned = false;
    int digit = -1;
    Screenshot shot;
};

// Runs the test, the operator answering its window with `key` ("digit":
// the one read from the screen; empty: no key, the window is expected to
// end by itself).
template <class T>
Run3D RunCubeTest(const char* title, const std::string& key) {
    ScratchDir dir;
    WorkingDirectory work(dir.path);
    VideoComponentHost host;
    VideoDevice* device = new VideoDevice("Video");
    host.AddDevice(device);
    T test(device);
    XmlObject request;
    request.SetTag("runTest");
    Run3D run;
    Operator op;
    op.onAbort = [&test] { test.Cancel(); };
    std::atomic<bool> done{false};
    std::vector<std::string> glyphs = DigitGlyphs();
    op.Run(
        [&] {
            try {
                run.returned = test.DoRun(request);
            } catch (const JvrError& error) {
                run.error = error.GetCaption();
            }
            done.store(true);
        },
        [&](XSession& x) {
            if (key.empty()) {
                auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!done.load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                Operator::Require(done.load(), "the run did not end by itself");
                return;
            }
            Window w = 0;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!w && !done.load() && std::chrono::steady_clock::now() < end)
                w = x.WaitFullScreen(title, std::chrono::seconds(1));
            Operator::Require(w != 0, std::string("no full-screen window ") + title);
            x.MoveTo(w, 10, 10);  // focus follows the pointer
            run.digit = ReadShownDigit(x, glyphs, &run.shot);
            Operator::Require(run.digit >= 0, "no digit on the screen");
            x.Key(key == "digit" ? XK_0 + run.digit : XStringToKeysym(key.c_str()));
            Operator::Require(x.WaitGone(title), "the window stayed");
        });
    return run;
}

// Whether the points around the screen's centre, clear of the prompt box,
// show something other than the black background.
bool CentreCovered(const Screenshot& shot, std::string& seen) {
    const int points[][2] = {{512, 270}, {512, 498}, {392, 384}, {632, 300}, {400, 470}};
    bool covered = true;
    for (const auto& p : points) {
        uint32_t pixel = shot.At(p[0], p[1]);
        seen += std::to_string(pixel) + " ";
        covered = covered && pixel != 0 && pixel != 0xFFFFFFFFu;
    }
    return covered;
}

TEST_F(Cube3D, TheShownDigitPassesALetterFailsAndTheCubeCoversTheCentre) {
    struct Case {
        const char* what;
        Run3D (*run)(const char*, const std::string&);
        const char* title;
        const char* key;
        bool passes;
        bool checkCentre;
        int bar;  // grey level of the overlay bar (0.2, or 0.2 × 0.75 over black); 0: not checked
    } cases[] = {
        {"rendering, digit", RunCubeTest<Rendering3DTest>, "Rendering 3d Test", "digit", true, true, 51},
        {"rendering, letter", RunCubeTest<Rendering3DTest>, "Rendering 3d Test", "a", false, false, 0},
        {"texture, digit", RunCubeTest<Texture3DTest>, "Texture 3d Test", "digit", true, true, 51},
        {"texture, letter", RunCubeTest<Texture3DTest>, "Texture 3d Test", "b", false, false, 0},
        {"transparency, digit", RunCubeTest<Transparent3DTest>, "Transparent 3d Test", "digit", true, false, 38},
        {"transparency, letter", RunCubeTest<Transparent3DTest>, "Transparent 3d Test", "z", false, false, 0},
    };
    for (const Case& c : cases) {
        Run3D run = c.run(c.title, c.key);
        EXPECT_EQ(c.passes, run.returned) << c.what;
        EXPECT_EQ(c.passes ? "" : "3D acceleration hardware", run.error) << c.what;
        EXPECT_EQ(randomnum, run.digit) << c.what;
        if (c.checkCentre) {
            std::string seen;
            EXPECT_TRUE(CentreCovered(run.shot, seen)) << c.what << ": " << seen;
            EXPECT_EQ(0u, run.shot.At(20, 20)) << c.what << ": the background";
        }
        if (c.bar) {
            // Left of the frame-rate text, clear of the digit, above the cube.
            uint32_t pixel = run.shot.At(300, run.shot.height - 10);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(c.bar, static_cast<int>(pixel >> shift & 0xFF), 1) << c.what << ": bar " << pixel;
        }
    }
}

// The rendering window that, on its first tick, resizes its scene to
// 800 × 0 and ends itself.
class ZeroHeight : public Rendering3DGlutTest {
public:
    bool TimerFunc() override {
        if (!probed.load()) {
            cbResizeScene(800, 0);
            glGetIntegerv(GL_VIEWPORT, viewport);
            glGetFloatv(GL_PROJECTION_MATRIX, projection);
            glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
            probed.store(true);
            EndTest(true);
        }
        return true;
    }
    std::atomic<bool> probed{false};
    int viewport[4] = {};
    float projection[16] = {};
    int matrixMode = 0;
};

TEST_F(Cube3D, AResizeToHeightZeroTakesHeightOne) {
    ZeroHeight window;
    Operator op;
    window.SetCancelCheck(op.CancelCheck());
    op.Run([&] { window.GlutStart(); },
           [&](XSession&) {
               auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
               while (!window.probed.load() && std::chrono::steady_clock::now() < end)
                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
               Operator::Require(window.probed.load(), "no timer tick");
           });
    EXPECT_EQ(0, window.viewport[0]);
    EXPECT_EQ(0, window.viewport[1]);
    EXPECT_EQ(800, window.viewport[2]);
    EXPECT_EQ(1, window.viewport[3]);
    EXPECT_EQ(800, window.SceneWidth());
    EXPECT_EQ(1, window.SceneHeight());
    // The perspective's aspect is 800 / 1.
    EXPECT_NEAR(800.0f, window.projection[5] / window.projection[0], 0.01f);
    EXPECT_EQ(GL_MODELVIEW, window.matrixMode);
}

// Fails the mipmap build of the given upload (counted from 1) of a run.
int failAt = 0;
int uploads = 0;
int FailingBuild(const unsigned char* image) {
    if (++uploads == failAt)
        return GLU_OUT_OF_MEMORY;
    return cube3d::BuildMipmaps(image);
}

TEST_F(Cube3D, ARefusedTextureEndsTheWindowAndFailsTheRun) {
    struct Case {
        const char* what;
        Run3D (*run)(const char*, const std::string&);
        const char* title;
        int failAt;
    } cases[] = {
        {"rendering, its only texture", RunCubeTest<Rendering3DTest>, "Rendering 3d Test", 1},
        {"texture, the third", RunCubeTest<Texture3DTest>, "Texture 3d Test", 3},
        {"transparency, the fifth", RunCubeTest<Transparent3DTest>, "Transparent 3d Test", 5},
    };
    for (const Case& c : cases) {
        failAt = c.failAt;
        uploads = 0;
        cube3d::mipmapBuilder = FailingBuild;
        testing::internal::CaptureStderr();
        Run3D run = c.run(c.title, "");
        std::string errors = testing::internal::GetCapturedStderr();
        cube3d::mipmapBuilder = cube3d::BuildMipmaps;
        EXPECT_FALSE(run.returned) << c.what;
        EXPECT_EQ("3D acceleration hardware", run.error) << c.what;
        EXPECT_EQ(c.failAt, uploads) << c.what << ": uploads after the refused one";
        EXPECT_NE(std::string::npos, errors.find("GLULibout of memory\n")) << c.what << ": " << errors;
        XSession x;
        EXPECT_EQ(0u, x.FindWindow(c.title)) << c.what << ": the window stayed";
    }
    // The process goes on: the next run shows its window again.
    Run3D after = RunCubeTest<Rendering3DTest>("Rendering 3d Test", "digit");
    EXPECT_TRUE(after.returned);
}

}  // namespace
