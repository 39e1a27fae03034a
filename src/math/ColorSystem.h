// Standard white points and RGB colour systems: each system converts CIE XYZ to its own
// linear RGB, with its white point mapping to equal red, green and blue.
#pragma once

#include "math/Color.h"
#include "math/Mat3d.h"

// A chromaticity (x, y); z = 1 - x - y.
struct Chromaticity {
    double x = 0.0, y = 0.0;
    constexpr double Z() const { return 1.0 - x - y; }
};

inline constexpr Chromaticity kWhiteA{0.448, 0.407};
inline constexpr Chromaticity kWhiteB{0.348, 0.352};
inline constexpr Chromaticity kWhiteC{0.3101, 0.3162};
inline constexpr Chromaticity kWhiteD55{0.332, 0.348};
inline constexpr Chromaticity kWhiteD65{0.3127, 0.3291};
inline constexpr Chromaticity kWhiteD75{0.299, 0.315};
inline constexpr Chromaticity kWhiteE{1.0 / 3.0, 1.0 / 3.0};

class ColorSystem {
public:
    ColorSystem(Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white,
                double gamma = 0.0);

    // XYZ to this system's linear RGB.
    Color XyzToRgb(double x, double y, double z) const;

    double xRed, yRed, xGreen, yGreen, xBlue, yBlue, xWhite, yWhite;
    // Transfer exponent of the system; 0 when none is given. The conversion does not use it.
    double gamma;
    // Columns: the primaries as (x, y, 1 - x - y), red, green, blue.
    Mat3d primaries;
    // Rows of the inverse of `primaries`, each divided by the intensity the white point needs
    // of that primary: the white chromaticity (x, y, z) maps to RGB (1, 1, 1).
    Mat3d xyzToRgb;
};

// The seven standard systems, in this order.
enum ColorSystemIndex {
    kNtscSystem,              // 1953 television primaries, white near C
    kEbuSystem,               // European television
    kHdtvSystem,              // high-definition television, white D65
    kSmpteSystem,             // studio monitors, white D65
    kShortPersistenceSystem,  // short-persistence phosphors, white C
    kLongPersistenceSystem,   // long-persistence phosphors, white C
    kMonitorSystem,           // a typical computer monitor, white D65
    kColorSystemCount
};

// The standard system `index` (0 .. kColorSystemCount - 1), built on first use; null for
// any other index.
const ColorSystem* StandardColorSystem(int index);
