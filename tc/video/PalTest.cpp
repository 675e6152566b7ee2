// The palette window and its test.
#include "tc/video/PalTest.h"

#include "xml/PersistentClassRegistry.h"
#include "xml/Translator.h"
#include "tc/video/videoxml.h"

#include <GL/freeglut.h>

#include <new>

static ClassRegistrar<PalTest> PalTestClassRegistrar;

namespace {

// The colour of a tile from the running tile count h, ten times it in g,
// and the term that sets its green: h in the top row, the cycling row
// counter below it.
PaletteTile Tile(int x, int y, int g, int h, int greenTerm) {
    int green = (17 * g + 53 * greenTerm) % 255;
    return PaletteTile{x, y, static_cast<unsigned char>((g % 55 + 8 * h) % 255), static_cast<unsigned char>(green),
                       static_cast<unsigned char>((green + 23 * g) % 255)};
}

}  // namespace

std::vector<PaletteTile> PaletteTiles(int windowWidth, int windowHeight) {
    const int border = PalGlutTest::border, width = PalGlutTest::tileWidth, height = PalGlutTest::tileHeight;
    std::vector<PaletteTile> tiles;
    int lastColumn = windowWidth - border - width;
    int g = 0, h = 0;
    int y = windowHeight - border - height;
    // A top row below the window's bottom edge has no place to be drawn.
    for (int x = border; y >= 0 && x <= lastColumn; x += width, ++h, g += 10)
        tiles.push_back(Tile(x, y, g, h, h));
    int k = 0;
    for (y -= height; y >= border; y -= height)
        for (int x = border; x <= lastColumn; x += width, ++h, g += 10) {
            if (++k > 15)
                k = 0;
            tiles.push_back(Tile(x, y, g, h, k));
        }
    return tiles;
}

PalGlutTest::PalGlutTest() = default;
PalGlutTest::~PalGlutTest() = default;

const char* PalGlutTest::GetWindowTitle() { return "Graphics Blitter Test"; }

void PalGlutTest::GetInitWindowSize(int* width, int* height) {
    *width = 2 * border + 7 * tileWidth;
    *height = 4 * tileHeight + 2 * border;
}

int PalGlutTest::GetInitTimeout() { return 30; }

void PalGlutTest::GetInitBackgroundColor(gluttest::fcolor& color) { color = gluttest::fcolor(1, 1, 1); }

void PalGlutTest::ReshapeFunc(int width, int height) {
    gluttest::PixelProjection(width, height);
    FullScreen();
    glutPostRedisplay();
}

bool PalGlutTest::TimerFunc() {
    glutPostRedisplay();
    return true;
}

std::unique_ptr<unsigned char[]> PalGlutTest::TileBuffer() {
    // Zero-filled by the value initialisation.
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[tileWidth * tileHeight * 3]());
}

void PalGlutTest::DisplayFunc() {
    glClear(GL_COLOR_BUFFER_BIT);
    // Without memory for the tiles the frame stays blank: nothing may leave
    // a GLUT callback.
    std::unique_ptr<unsigned char[]> pixels = TileBuffer();
    std::vector<PaletteTile> tiles;
    try {
        tiles = PaletteTiles(GetWindowWidth(), GetWindowHeight());
    } catch (const std::bad_alloc&) {
        pixels.reset();
    }
    if (pixels) {
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_COPY);
        glPixelZoom(1, 1);
        for (const PaletteTile& tile : tiles) {
            for (int i = 0; i < tileWidth * tileHeight; ++i) {
                pixels[3 * i] = tile.red;
                pixels[3 * i + 1] = tile.green;
                pixels[3 * i + 2] = tile.blue;
            }
            glRasterPos2i(tile.x, tile.y);
            glDrawPixels(tileWidth, tileHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.get());
        }
    }
    glFlush();
    glLogicOp(GL_COPY);
    glutPopWindow();
}

const char* const PalTest::failureCaption = "Video Palette hardware";

PalTest::PalTest(Device* device)
    : PlainGraphicsTest(videoxml::PalTest, "Palette Test", "This test verifies the color Palette", device) {}

bool PalTest::DoRun(const XmlObject&) {
    // The window is made first: without a display the run fails before the
    // operator is asked anything.
    return RunTestWindow<PalGlutTest>(*this, failureCaption, [this] {
        PromptUser(Translate("Press the displayed number on next video window to pass, or any other key to fail"),
                   Translate("OK"), "", "", "");
    });
}
