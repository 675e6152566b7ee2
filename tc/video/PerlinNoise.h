// Gradient noise in one, two and three dimensions with octave sums, used to
// fill the 3D windows' textures. The lattice tables are drawn from random()
// on the first noise call of the process and kept for its life, so a
// process that seeds random() with srandom() before that call gets the
// same noise every time.
#pragma once

namespace perlin {

double noise1(double x);
double noise2(double v[2]);
double noise3(double v[3]);

// Scales the vector to unit length; a zero vector stays as it is.
void normalize2(double v[2]);
void normalize3(double v[3]);

// Builds the tables (the first noise call does it; later calls do nothing).
void init();

// The sum of n octaves: each octave's noise divided by alpha to the octave's
// number, the point scaled by beta from one octave to the next.
double PerlinNoise1D(double x, double alpha, double beta, int n);
double PerlinNoise2D(double x, double y, double alpha, double beta, int n);
double PerlinNoise3D(double x, double y, double z, double alpha, double beta, int n);

}  // namespace perlin
