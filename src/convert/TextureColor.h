// TextureColor: the mean colour of a texture image, so that a textured material gets the
// colour its surface shows on average. PNG is read with libpng, JPEG with libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "math/Color.h"

// Larger images are refused rather than decoded.
inline constexpr std::uint64_t kMaxTexturePixels = std::uint64_t(1) << 26;

// The mean of the image's texels in linear RGB (each 8-bit sRGB texel decoded first, since
// light adds linearly). False with `error` for an image that is not PNG or JPEG, is damaged,
// or is too large.
bool TextureMeanColor(const std::uint8_t* bytes, std::size_t size, Color& mean, std::string& error);
