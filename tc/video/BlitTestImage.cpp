// The blit tests' picture, painted when the library loads: flowers with
// petals and hearts of different colours on a ground of leaves, so that
// every colour channel varies and red and blue differ almost everywhere.
#include "tc/video/BlitTestImage.h"

#include <cmath>
#include <utility>

unsigned char BlitTestImage::Image[BlitTestImage::width * BlitTestImage::height * 3];

namespace {

struct Flower {
    float x, y;    // centre, pixels from the lower left
    float radius;  // petal tips
    int petals;
    unsigned char petal[3];
    unsigned char heart[3];
};

const Flower flowers[] = {
    {34, 92, 26, 6, {226, 48, 92}, {250, 206, 40}},
    {94, 86, 22, 5, {150, 70, 214}, {246, 232, 120}},
    {58, 36, 24, 8, {250, 150, 30}, {120, 50, 20}},
    {108, 24, 16, 5, {236, 236, 250}, {230, 180, 20}},
};

// The ground: leaves in shades of green with darker veins.
void Ground(int x, int y, unsigned char* pixel) {
    float vein = std::fabs(std::sin((x + y) * 0.19f)) * std::fabs(std::cos((x - y) * 0.11f));
    pixel[0] = static_cast<unsigned char>(28 + x / 4 + 30 * vein);
    pixel[1] = static_cast<unsigned char>(92 + y / 2 + 40 * vein);
    pixel[2] = static_cast<unsigned char>(18 + (x * y) % 23);
}

// Paints the flower's pixel when (x, y) lies on it.
void Bloom(const Flower& f, int x, int y, unsigned char* pixel) {
    float dx = x - f.x, dy = y - f.y;
    float r = std::sqrt(dx * dx + dy * dy);
    float angle = std::atan2(dy, dx);
    float reach = f.radius * (0.55f + 0.45f * std::fabs(std::cos(angle * f.petals / 2.0f)));
    if (r > reach)
        return;
    const unsigned char* colour = r < f.radius * 0.28f ? f.heart : f.petal;
    float shade = 1.0f - 0.35f * r / f.radius;
    for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<unsigned char>(colour[c] * shade);
}

struct Painter {
    Painter() {
        for (int y = 0; y < BlitTestImage::height; ++y)
            for (int x = 0; x < BlitTestImage::width; ++x) {
                unsigned char* pixel = BlitTestImage::Image + (y * BlitTestImage::width + x) * 3;
                Ground(x, y, pixel);
                for (const Flower& f : flowers)
                    Bloom(f, x, y, pixel);
            }
    }
};

const Painter painter;

}  // namespace

void BlitTestImage::SwapColorGuns(int a, int b) {
    for (int i = 0; i < width * height; ++i)
        std::swap(Image[i * 3 + a], Image[i * 3 + b]);
}
