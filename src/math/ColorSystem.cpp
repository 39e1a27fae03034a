// RGB colour systems: the XYZ-to-RGB matrix from the primaries and the white point.
#include "math/ColorSystem.h"

#include <array>

ColorSystem::ColorSystem(Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white,
                         double gammaIn)
    : xRed(red.x), yRed(red.y), xGreen(green.x), yGreen(green.y), xBlue(blue.x), yBlue(blue.y),
      xWhite(white.x), yWhite(white.y), gamma(gammaIn),
      primaries(red.x, green.x, blue.x,
                red.y, green.y, blue.y,
                red.Z(), green.Z(), blue.Z()) {
    // The inverse turns a chromaticity into amounts of the three primaries; scaling each row
    // by the amount the white needs balances the system on its white point.
    const Mat3d inverse = primaries.Inverse();
    const Vec3d intensity = inverse * Vec3d(white.x, white.y, white.Z());
    xyzToRgb = inverse;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) xyzToRgb(r, c) /= intensity[r];
}

Color ColorSystem::XyzToRgb(double x, double y, double z) const {
    const Vec3d rgb = xyzToRgb * Vec3d(x, y, z);
    return {float(rgb.x), float(rgb.y), float(rgb.z)};
}

const ColorSystem* StandardColorSystem(int index) {
    static const std::array<ColorSystem, kColorSystemCount> systems = {
        ColorSystem({0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}, {0.31, 0.316}),
        ColorSystem({0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, {0.313, 0.329}),
        ColorSystem({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}),
        ColorSystem({0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, kWhiteD65),
        ColorSystem({0.61, 0.35}, {0.29, 0.59}, {0.15, 0.063}, kWhiteC),
        ColorSystem({0.62, 0.33}, {0.21, 0.685}, {0.15, 0.063}, kWhiteC),
        ColorSystem({0.625, 0.34}, {0.275, 0.605}, {0.15, 0.065}, kWhiteD65),
    };
    if (index < 0 || index >= kColorSystemCount) return nullptr;
    return &systems[size_t(index)];
}
