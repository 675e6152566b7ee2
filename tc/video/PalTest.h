// The palette test: a full-screen window tiled with 128 × 128 blocks, each
// of one colour of a fixed arithmetic series, judged by the operator. It
// runs once, in the video mode that is current.
#pragma once

#include "tc/video/GlutTest.h"
#include "tc/video/GraphicsTest.h"

#include <memory>
#include <vector>

// One tile of the palette picture: its lower left corner in window pixels
// and its colour.
struct PaletteTile {
    int x, y;
    unsigned char red, green, blue;
};

// The tiles drawn in a window of this size, top row first, each row from
// the left: none in a window narrower than two borders and a tile, nor in
// one lower than a border and a tile.
std::vector<PaletteTile> PaletteTiles(int windowWidth, int windowHeight);

class PalGlutTest : public gluttest::GlutTest {
public:
    static const int border = 5;
    static const int tileWidth = 128;
    static const int tileHeight = 128;

    PalGlutTest();
    ~PalGlutTest() override;

    const char* GetWindowTitle() override;
    void GetInitWindowSize(int* width, int* height) override;
    int GetInitTimeout() override;
    void GetInitBackgroundColor(gluttest::fcolor& color) override;
    void DisplayFunc() override;
    void ReshapeFunc(int width, int height) override;
    bool TimerFunc() override;

protected:
    // The pixels of one tile, zero-filled, for one redraw; null when there
    // is no memory for it, and that frame stays blank.
    virtual std::unique_ptr<unsigned char[]> TileBuffer();
};

class PalTest : public PlainGraphicsTest<PalTest> {
public:
    static const char* const failureCaption;

    PalTest() = default;
    PalTest(const PalTest&) = default;
    explicit PalTest(Device* device);
    const char* GetRealClassName() const override { return "PalTest"; }

    // Opens the window once, whatever modes the device lists, after the
    // operator has read the instruction. True when the shown digit was
    // pressed, false when the run was cancelled; raises JvrError
    // ("Video Palette hardware") otherwise.
    bool DoRun(const XmlObject& request) override;
};
