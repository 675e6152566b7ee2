// The 128 × 128 RGBA pictures of the 3D windows: two noise levels per texel
// (P and Q, from five-octave noise sums) and the rule of each textured face
// that turns a texel's place and levels into its colour. Every colour value
// keeps only its low 8 bits; alpha is always 255.
#pragma once

#include <vector>

namespace noisetexture {

const int size = 128;

// The levels of every texel, row by row: P at (r / 32, c / 32) and Q at
// (r / 32 + 7, c / 32), each the integer part of (sum + 1) × 128.
struct Levels {
    std::vector<int> p, q;
    int P(int row, int column) const { return p[row * size + column]; }
    int Q(int row, int column) const { return q[row * size + column]; }
};
Levels ComputeLevels();

// The textured faces, in the order their textures are built.
enum class Face { front, back, right, left, top };
const Face buildOrder[] = {Face::front, Face::back, Face::right, Face::left, Face::top};

struct Texel {
    unsigned char r, g, b, a;
};

// The colour of the face's texel at (row, column) with levels p and q.
Texel FaceTexel(Face face, int row, int column, int p, int q);

// The face's whole picture, 4 bytes a texel, row by row.
std::vector<unsigned char> FaceImage(Face face, const Levels& levels);

}  // namespace noisetexture
