// The pointer test's three pictures (92 × 85, RGB, rows from the bottom up):
// a grey two-button mouse on a white ground, at a slant, its cable running
// to the top left; one with both buttons up, one with the left and one with
// the right button pressed (dark red with a black edge). They are painted
// into the component's own buffers when the library loads.
#include "tc/video/MouseGlutTest.h"

#include <cmath>
#include <cstdint>

namespace {

const int width = MouseGlutTest::pictureWidth;
const int height = MouseGlutTest::pictureHeight;

struct Rgb {
    uint8_t r, g, b;
};
const Rgb white{255, 255, 255}, silver{192, 192, 192}, grey{128, 128, 128}, darkBlue{0, 0, 128}, darkRed{128, 0, 0},
    black{0, 0, 0};

enum class Pressed { None, Left, Right };

using Picture = uint8_t[width * height * 3];

void Put(Picture& picture, int x, int y, Rgb c) {
    if (x < 0 || x >= width || y < 0 || y >= height)
        return;
    uint8_t* p = picture + (y * width + x) * 3;
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
}

void Paint(Picture& picture, Pressed pressed) {
    const double cx = 50, cy = 38;  // centre of the body
    const double a = 24, b = 33;    // half width and half length
    const double slant = 0.35;      // radians, top leaning left
    const double cs = std::cos(slant), sn = std::sin(slant);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Put(picture, x, y, white);
            // Body coordinates: u across, v along the mouse (v > 0 toward the cable).
            double dx = x - cx, dy = y - cy;
            double u = dx * cs - dy * sn, v = dx * sn + dy * cs;
            double e = (u / a) * (u / a) + (v / b) * (v / b);
            if (e > 1.15)
                continue;
            if (e > 1.0) {
                Put(picture, x, y, black);
                continue;
            }
            Rgb c = silver;
            bool buttonArea = v > b * 0.3;
            if (buttonArea) {
                bool left = u<-1.2, right = u> 1.2;
                if (!left && !right)
                    c = black;  // the gap between the buttons
                else {
                    bool down = (left && pressed == Pressed::Left) || (right && pressed == Pressed::Right);
                    c = grey;
                    if (down) {
                        double edge = std::fabs(u) - 1.2;
                        bool rim = edge < 1.5 || v < b * 0.3 + 1.5 || e > 0.9;
                        c = rim ? black : darkRed;
                    }
                }
            } else if (v > b * 0.3 - 1.2) {
                c = black;  // where the buttons meet the body
            } else if (v > -b * 0.15 && v < -b * 0.05 && std::fabs(u) < 6) {
                c = darkBlue;
            }
            Put(picture, x, y, c);
        }
    // The cable: from the top of the body to the top-left corner.
    double topX = cx - b * sn, topY = cy + b * cs;
    for (int i = 0; i <= 100; ++i) {
        double t = i / 100.0;
        double x = topX + (2 - topX) * t;
        double y = topY + (height - 3 - topY) * t + 6 * std::sin(t * 3.14159);
        for (int d = -1; d <= 0; ++d)
            Put(picture, static_cast<int>(x), static_cast<int>(y) + d, grey);
    }
}

Picture upPixels, leftDownPixels, rightDownPixels;

bool Painted() {
    Paint(upPixels, Pressed::None);
    Paint(leftDownPixels, Pressed::Left);
    Paint(rightDownPixels, Pressed::Right);
    return true;
}

const bool painted = Painted();

}  // namespace

GlBitmap MouseGlutTest::bmUp(width, height, upPixels);
GlBitmap MouseGlutTest::bmLeftDown(width, height, leftDownPixels);
GlBitmap MouseGlutTest::bmRightDown(width, height, rightDownPixels);
