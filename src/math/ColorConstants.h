// Colour constants: named colours, grey levels, the luminance and video-luma channel weights
// and the fixed 3 x 3 colour-space matrices (NTSC chromaticities, YIQ).
#pragma once

#include "math/Color.h"
#include "math/Mat3d.h"

inline constexpr Color kBlack{0.0f, 0.0f, 0.0f};
inline constexpr Color kWhite{1.0f, 1.0f, 1.0f};

inline constexpr Color kGrey05{0.05f, 0.05f, 0.05f};
inline constexpr Color kGrey10{0.1f, 0.1f, 0.1f};
inline constexpr Color kGrey25{0.25f, 0.25f, 0.25f};
inline constexpr Color kGrey50{0.5f, 0.5f, 0.5f};
inline constexpr Color kGrey75{0.75f, 0.75f, 0.75f};
inline constexpr Color kGrey90{0.9f, 0.9f, 0.9f};
inline constexpr Color kGrey95{0.95f, 0.95f, 0.95f};

inline constexpr Color kRed{1.0f, 0.0f, 0.0f};
inline constexpr Color kOrange{1.0f, 0.5f, 0.0f};
inline constexpr Color kYellow{1.0f, 1.0f, 0.0f};
inline constexpr Color kGreen{0.0f, 1.0f, 0.0f};
inline constexpr Color kCyan{0.0f, 1.0f, 1.0f};
inline constexpr Color kBlue{0.0f, 0.0f, 1.0f};
inline constexpr Color kMagenta{1.0f, 0.0f, 1.0f};

// Brightness of a linear RGB colour: the weights of the three channels, which sum to 1.
inline constexpr Color kLuminanceWeights{0.3086f, 0.6094f, 0.0820f};
// The luma weights of television video signals (gamma-encoded RGB).
inline constexpr Color kVideoLumaWeights{0.299f, 0.587f, 0.114f};

inline constexpr float Luminance(const Color& c) {
    return kLuminanceWeights.r * c.r + kLuminanceWeights.g * c.g + kLuminanceWeights.b * c.b;
}
inline constexpr float VideoLuma(const Color& c) {
    return kVideoLumaWeights.r * c.r + kVideoLumaWeights.g * c.g + kVideoLumaWeights.b * c.b;
}

// Chromaticities of the NTSC primaries: rows x, y, z; columns red, green, blue.
inline constexpr Mat3f kNtscChromaticity{0.67f, 0.21f, 0.14f,
                                         0.33f, 0.71f, 0.08f,
                                         0.0f, 0.08f, 0.78f};
// Its inverse, to three significant digits.
inline constexpr Mat3f kNtscChromaticityInverse{1.73f, -0.482f, -0.261f,
                                                -0.814f, 1.652f, -0.023f,
                                                0.083f, -0.169f, 1.284f};
// RGB to the YIQ video components (luma, in-phase, quadrature) and back.
inline constexpr Mat3f kRgbToYiq{0.299f, 0.587f, 0.114f,
                                 0.596f, -0.275f, -0.321f,
                                 0.212f, -0.523f, 0.311f};
inline constexpr Mat3f kYiqToRgb{1.0f, 0.956f, 0.621f,
                                 1.0f, -0.272f, -0.647f,
                                 1.0f, -1.105f, 1.702f};
