// The Halton sequence: well-spread, repeatable sample points for sampling elements and
// cluster boxes.
#pragma once

#include <cmath>

// Radical inverse of i in the given base: coordinate i of the Halton sequence in that base.
inline double RadicalInverse(int i, int base) {
    const double inv = 1.0 / base;
    double f = inv;
    double r = 0.0;
    while (i > 0) {
        r += f * (i % base);
        i /= base;
        f *= inv;
    }
    return r;
}

// Sample coordinates are kept to three decimals, so that the point sets are exact tables.
inline double RoundTo3(double x) { return std::round(x * 1000.0) / 1000.0; }
