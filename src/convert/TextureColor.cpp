// TextureColor: decoding through libpng's simplified interface and libjpeg's scanline reader.
#include "convert/TextureColor.h"

#include <jpeglib.h>
#include <png.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Linear value of each 8-bit sRGB code.
const std::array<double, 256>& SrgbToLinear() {
    // The function-local static builds the table once, on the first call. Codes up to 0.04045 use
    // the linear segment and the rest use the 2.4 power curve, as in the sRGB decoding.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[std::size_t(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

bool PngMean(const std::uint8_t* bytes, std::size_t size, Color& mean, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        error = std::string("damaged PNG: ") + image.message;
        return false;
    }
    // The product is formed in 64 bits so that width times height cannot wrap. Zero sizes are
    // refused, so the later division by n never divides by zero.
    if (std::uint64_t(image.width) * image.height > kMaxTexturePixels || image.width == 0 || image.height == 0) {
        png_image_free(&image);
        error = "PNG of " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels is too large";
        return false;
    }
    // Requesting PNG_FORMAT_RGB makes libpng convert any input to three 8-bit channels per pixel,
    // so i % 3 names the channel. A row stride of 0 lets libpng compute it.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = std::string("damaged PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    const auto& linear = SrgbToLinear();
    double sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < pixels.size(); ++i) sum[i % 3] += linear[pixels[i]];
    // n is the pixel count, one third of the byte count: a 2 x 2 image gives 12 bytes and n = 4.
    const double n = double(pixels.size() / 3);
    mean = Color(float(sum[0] / n), float(sum[1] / n), float(sum[2] / n));
    return true;
}

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back.
struct JpegError {
    // The manager must be the first member, so that the info->err pointer can be cast back to the
    // whole JpegError in JpegErrorExit.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    // Jumps back to the setjmp in JpegSums, where setjmp now returns 1 and the error branch runs.
    std::longjmp(e->back, 1);
}

// Only plain data lives in this function, so the jump back skips no destructor.
bool JpegSums(const std::uint8_t* bytes, std::size_t size, double (&sum)[3], std::uint64_t& texels, char* why,
              std::size_t whySize) {
    jpeg_decompress_struct info;
    JpegError e;
    info.err = jpeg_std_error(&e.manager);
    e.manager.error_exit = JpegErrorExit;
    // setjmp returns 0 on the first pass. After a fatal libjpeg error it returns nonzero with
    // e.message already filled in, and the message goes into the char buffer rather than a
    // std::string.
    if (setjmp(e.back)) {
        std::snprintf(why, whySize, "damaged JPEG: %s", e.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The header has been read, so the size is known before any decompression buffers are
    // allocated.
    if (std::uint64_t(info.image_width) * info.image_height > kMaxTexturePixels) {
        std::snprintf(why, whySize, "JPEG of %u x %u pixels is too large", info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t(info.output_width) * std::size_t(info.output_components);
    // The one-row buffer comes from libjpeg's image pool, which libjpeg frees itself.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, JDIMENSION(stride), 1);
    const auto& linear = SrgbToLinear();
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, row, 1);
        for (std::size_t i = 0; i < stride; ++i) sum[i % 3] += linear[row[0][i]];
    }
    // Only the sums and the texel count are returned; the caller divides.
    texels = std::uint64_t(info.output_width) * info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool TextureMeanColor(const std::uint8_t* bytes, std::size_t size, Color& mean, std::string& error) {
    static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    // The format is chosen by the leading bytes: the PNG signature here, or the JPEG start marker
    // FF D8 followed by FF below.
    if (size >= 4 && std::memcmp(bytes, kPng, 4) == 0) return PngMean(bytes, size, mean, error);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        double sum[3] = {0, 0, 0};
        std::uint64_t texels = 0;
        char why[JMSG_LENGTH_MAX + 32] = "";
        // A zero texel count is refused to avoid dividing by zero. In that case why is still
        // empty, so the message becomes "empty JPEG".
        if (!JpegSums(bytes, size, sum, texels, why, sizeof why) || texels == 0) {
            error = why[0] ? why : "empty JPEG";
            return false;
        }
        mean = Color(float(sum[0] / double(texels)), float(sum[1] / double(texels)), float(sum[2] / double(texels)));
        return true;
    }
    error = "not a PNG or JPEG image";
    return false;
}
