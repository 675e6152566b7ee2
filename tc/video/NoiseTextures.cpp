// The noise levels and the texel rules of the textured faces.
#include "tc/video/NoiseTextures.h"

#include "tc/video/PerlinNoise.h"

namespace noisetexture {

namespace {

const double alpha = 2.102;
const double beta = 1.948;
const int octaves = 5;
const double qOffset = 7;

int Level(double x, double y) {
    return static_cast<int>((perlin::PerlinNoise2D(x, y, alpha, beta, octaves) + 1) * 128);
}

Texel Rgb(int red, int green, int blue) {
    return Texel{static_cast<unsigned char>(red), static_cast<unsigned char>(green), static_cast<unsigned char>(blue),
                 255};
}

// Below the diagonal one colour, on and above it another.
Texel Front(int r, int c, int p, int q) {
    if (r < c)
        return Rgb(192 - q / 4, 192 - q / 4, 64);
    return Rgb(128, 128, 255 - p / 2);
}

// Two diagonal quadrants in one colour, the others and the one-texel cross
// between them (row 64, column 64) in another.
Texel Back(int r, int c, int p, int q) {
    if ((r <= 63 && c <= 63) || (r >= 65 && c >= 65))
        return Rgb(128 - q / 4, 128, 128);
    return Rgb(64, 64, 255 - p / 2);
}

Texel Right(int, int, int p, int q) { return Rgb(64, 255 - q, 255 - p); }

// Five round spots on green.
Texel Left(int r, int c, int p, int q) {
    static const int spots[][2] = {{13, 13}, {38, 90}, {64, 38}, {90, 115}, {115, 64}};
    for (const auto& spot : spots) {
        double dr = r - spot[0], dc = c - spot[1];
        if ((dr * dr + dc * dc + 1) / 10 < 20)
            return Rgb(255 - q / 2, 64, 255 - p / 2);
    }
    return Rgb(0, 64, 0);
}

// Bricks in two courses, each 64 texels long, with mortar joints 4 texels
// wide.
Texel Top(int r, int c, int p, int q) {
    bool mortar = c <= 3 || (c >= 64 && c <= 67) || (r >= 32 && r <= 35 && c <= 63) || (r >= 96 && r <= 99 && c >= 68);
    if (mortar)
        return Rgb(192 - p / 8, 192 - p / 8, 192 - p / 8);
    return Rgb(128 - q / 8, 32, 32);
}

using Rule = Texel (*)(int, int, int, int);

// Indexed by Face.
const Rule rules[] = {Front, Back, Right, Left, Top};

}  // namespace

Levels ComputeLevels() {
    Levels levels;
    levels.p.resize(size * size);
    levels.q.resize(size * size);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            double x = r / 32.0, y = c / 32.0;
            levels.p[r * size + c] = Level(x, y);
            levels.q[r * size + c] = Level(x + qOffset, y);
        }
    return levels;
}

Texel FaceTexel(Face face, int row, int column, int p, int q) {
    return rules[static_cast<int>(face)](row, column, p, q);
}

std::vector<unsigned char> FaceImage(Face face, const Levels& levels) {
    std::vector<unsigned char> image(size * size * 4);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            Texel texel = FaceTexel(face, r, c, levels.P(r, c), levels.Q(r, c));
            unsigned char* at = &image[(r * size + c) * 4];
            at[0] = texel.r;
            at[1] = texel.g;
            at[2] = texel.b;
            at[3] = texel.a;
        }
    return image;
}

}  // namespace noisetexture
