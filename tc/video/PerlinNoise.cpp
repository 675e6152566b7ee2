// Gradient noise over a lattice of 256 points per axis, repeated, with
// smoothed interpolation between the gradients of the surrounding corners.
#include "tc/video/PerlinNoise.h"

#include <cmath>
#include <cstdlib>

namespace perlin {

namespace {

// Turns coordinates into smooth pseudo-random values by blending gradients stored at the corners
// of the surrounding lattice cell. A noise call makes sure the shared tables exist, splits each
// coordinate into corners and offsets through Axis, hashes the corners through p to pick
// gradients, and interpolates the products of gradients and offsets. The octave sums call the
// noise functions repeatedly on scaled points. The tables are file-wide state filled once by
// init(), and the order of its random() draws decides which noise a given seed yields.
const int B = 0x100;
const int BM = 0xFF;
const double N = 0x1000;

// Longer than one lattice period so that a hashed value plus a corner, at most 255 + 255 = 510, is
// a valid index without masking.
int p[B + B + 2];
double g1[B + B + 2];
double g2[B + B + 2][2];
double g3[B + B + 2][3];
bool built = false;

// The slope is zero at t = 0 and t = 1, so neighbouring cells join without a crease; the midpoint
// stays put, 0.25 × 2 = 0.5.
inline double SCurve(double t) { return t * t * (3.0 - 2.0 * t); }
inline double Lerp(double t, double a, double b) { return a + t * (b - a); }

// One axis of a point: the lattice cell's two corners and the offsets from
// them.
struct Axis {
    int b0, b1;
    double r0, r1;
    explicit Axis(double coordinate) {
        // The shift by N keeps t positive for coordinates above -4096, where the cast then rounds
        // down: -0.25 gives t = 4095.75, corners 255 and 0, offsets 0.75 and -0.25.
        double t = coordinate + N;
        int whole = static_cast<int>(t);
        b0 = whole & BM;
        b1 = (b0 + 1) & BM;
        r0 = t - whole;
        r1 = r0 - 1.0;
    }
};

// Ranges from -1 to 255/256 in steps of 1/256.
double Gradient() { return static_cast<double>(static_cast<int>(random() % (B + B)) - B) / B; }

void EnsureBuilt() {
    if (!built)
        init();
}

}  // namespace

void normalize2(double v[2]) {
    double s = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (s == 0)
        return;
    v[0] /= s;
    v[1] /= s;
}

void normalize3(double v[3]) {
    double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (s == 0)
        return;
    v[0] /= s;
    v[1] /= s;
    v[2] /= s;
}

void init() {
    if (built)
        return;
    int i = 0;
    for (i = 0; i < B; ++i) {
        p[i] = i;
        g1[i] = Gradient();
        for (int j = 0; j < 2; ++j)
            g2[i][j] = Gradient();
        normalize2(g2[i]);
        for (int j = 0; j < 3; ++j)
            g3[i][j] = Gradient();
        normalize3(g3[i]);
    }
    // i enters as 256, so entries 255 down to 1 are each swapped with a random one; swapping keeps
    // p a permutation of 0 to 255.
    while (--i) {
        int k = p[i];
        int j = static_cast<int>(random() % B);
        p[i] = p[j];
        p[j] = k;
    }
    // Must run upwards: index 512 copies p[256], which the first pass has just set from p[0].
    for (i = 0; i < B + 2; ++i) {
        p[B + i] = p[i];
        g1[B + i] = g1[i];
        for (int j = 0; j < 2; ++j)
            g2[B + i][j] = g2[i][j];
        for (int j = 0; j < 3; ++j)
            g3[B + i][j] = g3[i][j];
    }
    built = true;
}

double noise1(double x) {
    EnsureBuilt();
    Axis a(x);
    double u = a.r0 * g1[p[a.b0]];
    double v = a.r1 * g1[p[a.b1]];
    // At a whole x, r0 is 0 and the result is 0 whatever the gradients.
    return Lerp(SCurve(a.r0), u, v);
}

double noise2(double vec[2]) {
    EnsureBuilt();
    Axis x(vec[0]), y(vec[1]);
    int i = p[x.b0];
    int j = p[x.b1];
    int b00 = p[i + y.b0];
    int b10 = p[j + y.b0];
    int b01 = p[i + y.b1];
    int b11 = p[j + y.b1];
    double sx = SCurve(x.r0);
    double sy = SCurve(y.r0);
    auto at = [](const double* q, double rx, double ry) { return rx * q[0] + ry * q[1]; };
    double a = Lerp(sx, at(g2[b00], x.r0, y.r0), at(g2[b10], x.r1, y.r0));
    double b = Lerp(sx, at(g2[b01], x.r0, y.r1), at(g2[b11], x.r1, y.r1));
    return Lerp(sy, a, b);
}

double noise3(double vec[3]) {
    EnsureBuilt();
    Axis x(vec[0]), y(vec[1]), z(vec[2]);
    int i = p[x.b0];
    int j = p[x.b1];
    int b00 = p[i + y.b0];
    int b10 = p[j + y.b0];
    int b01 = p[i + y.b1];
    int b11 = p[j + y.b1];
    double sx = SCurve(x.r0);
    double sy = SCurve(y.r0);
    double sz = SCurve(z.r0);
    auto at = [](const double* q, double rx, double ry, double rz) { return rx * q[0] + ry * q[1] + rz * q[2]; };
    // z is added to the hash without another lookup in p, so g3 itself is indexed up to 510 and
    // needs its repeated part.
    double a = Lerp(sx, at(g3[b00 + z.b0], x.r0, y.r0, z.r0), at(g3[b10 + z.b0], x.r1, y.r0, z.r0));
    double b = Lerp(sx, at(g3[b01 + z.b0], x.r0, y.r1, z.r0), at(g3[b11 + z.b0], x.r1, y.r1, z.r0));
    double c = Lerp(sy, a, b);
    a = Lerp(sx, at(g3[b00 + z.b1], x.r0, y.r0, z.r1), at(g3[b10 + z.b1], x.r1, y.r0, z.r1));
    b = Lerp(sx, at(g3[b01 + z.b1], x.r0, y.r1, z.r1), at(g3[b11 + z.b1], x.r1, y.r1, z.r1));
    double d = Lerp(sy, a, b);
    return Lerp(sz, c, d);
}

double PerlinNoise1D(double x, double alpha, double beta, int n) {
    double sum = 0, scale = 1;
    // With alpha and beta 2 and n = 3 this gives noise1(x) + noise1(2x) / 2 + noise1(4x) / 4; an n
    // of zero or less gives 0.
    for (int i = 0; i < n; ++i) {
        sum += noise1(x) / scale;
        scale *= alpha;
        x *= beta;
    }
    return sum;
}

double PerlinNoise2D(double x, double y, double alpha, double beta, int n) {
    double sum = 0, scale = 1;
    double point[2] = {x, y};
    for (int i = 0; i < n; ++i) {
        sum += noise2(point) / scale;
        scale *= alpha;
        point[0] *= beta;
        point[1] *= beta;
    }
    return sum;
}

double PerlinNoise3D(double x, double y, double z, double alpha, double beta, int n) {
    double sum = 0, scale = 1;
    double point[3] = {x, y, z};
    for (int i = 0; i < n; ++i) {
        sum += noise3(point) / scale;
        scale *= alpha;
        point[0] *= beta;
        point[1] *= beta;
        point[2] *= beta;
    }
    return sum;
}

}  // namespace perlin
