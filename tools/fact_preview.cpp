// fact_preview: a quick look at a solution file. Reads every geometry group of a FACT file
// (points, packed vertex colours, polygons), prints per-group statistics, and renders the lit
// mesh from a perspective camera with a z-buffer and perspective-correct Gouraud shading of the
// vertex colours into an RGB PNG (written here: stored deflate blocks, no libraries).
//
//   orv_fact_preview <solution.fact> <out.png> [options]
//     --eye x y z      camera position
//     --at x y z       point looked at
//     --up x y z       up direction (default 0 1 0)
//     --fov degrees    vertical field of view (default 50)
//     --width W        image width in pixels (default 640)
//     --height H       image height in pixels (default 480)
//     --exposure E     colour scale before clamping; default: automatic, so that the 98th
//                      percentile of the surface's largest colour channel, weighted by area
//                      (so a densely meshed surface counts by its size, not its vertices),
//                      maps to white
//     --inside         default camera inside the room instead of outside the box
//     --linear         write the clamped values as they are instead of sRGB-encoded
//     --dump NAME      also list the triangles of the group NAME with their corners' points
//                      and colours
//
// Default camera: it looks along +z at the centre of the scene's bounding box. Outside (the
// default) it stands at the box centre moved back along -z by 1.6 times the box's largest
// extent, which shows a room whose open side is its -z side (and the outside of a closed
// scene from the front). With --inside it looks along +z from the point of the box's back half
// (-z side) that is farthest from every surface among the points enclosed by geometry (rays in
// 14 directions all hit a polygon), so it stands inside a closed room even when geometry sticks
// out of the room; without such a point it stands 2% of the box depth in from the -z side.
// Polygons are drawn two-sided.
//
// Exit status: 0 done, 1 bad command line, 2 cannot read the input, 3 malformed FACT data,
// 4 cannot write the image.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "convert/ToneMap.h"
#include "fact/FACTFileReader.h"
#include "fact/FACTFormat.h"
#include "math/Color.h"
#include "math/Vec3d.h"

namespace {

using namespace FACTFormat;

constexpr int kExitUsage = 1, kExitRead = 2, kExitFormat = 3, kExitWrite = 4;
// Larger inputs and images are refused rather than allocated.
constexpr int kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 26;
// Coordinates beyond this are taken for corrupt data (lengths of such vectors would overflow).
constexpr double kMaxCoordinate = 1e30;

// A failure with its exit status and message.
struct Failure {
    int status;
    std::string message;
};

// ---------------------------------------------------------------------------------------
// The groups to draw: the file's groups, their polygons as triangles

struct Group {
    const FACTGroup* group;
    std::vector<Color> colors;
    std::vector<std::array<std::uint32_t, 3>> triangles;  // 0-based point indices
};

std::vector<Group> DrawableGroups(const FACTFileContents& contents) {
    std::vector<Group> groups;
    for (const FACTGroup& g : contents.groups) {
        Group d{&g, g.colors, {}};
        if (!g.hasColors) {
            std::cerr << "fact_preview: group \"" << g.name << "\" has no vertex colours; drawn mid-grey\n";
            d.colors.assign(g.points.size(), Color(0.5f, 0.5f, 0.5f));
        }
        // A quadrilateral is the triangles (a, b, c), (c, d, a).
        for (const PolygonIndices& p : g.polygons) {
            d.triangles.push_back({std::uint32_t(p[0]), std::uint32_t(p[1]), std::uint32_t(p[2])});
            if (p[3] >= 0) d.triangles.push_back({std::uint32_t(p[2]), std::uint32_t(p[3]), std::uint32_t(p[0])});
        }
        groups.push_back(std::move(d));
    }
    return groups;
}

// ---------------------------------------------------------------------------------------
// Rendering

struct Camera {
    Vec3d eye, right, up, forward;  // orthonormal; the image's x grows along `right`
    double scale = 1.0;             // pixels per unit of x/z at the image centre
    double nearZ = 1e-6;
};

struct Image {
    int width = 0, height = 0;
    std::vector<Color> color;
    std::vector<double> inverseDepth;  // 1/z of the nearest surface, 0 for none
};

struct ClipVertex {
    Vec3d view;  // camera space: x right, y up, z depth
    Color color;
};

// Rasterises one triangle already in front of the near plane, interpolating colour and 1/z
// perspective-correctly. Pixels whose centres lie on a shared edge are drawn by both
// triangles, so adjacent triangles leave no gaps.
void DrawTriangle(const Camera& cam, const ClipVertex (&v)[3], Image& img) {
    double sx[3], sy[3], iz[3];
    for (int k = 0; k < 3; ++k) {
        iz[k] = 1.0 / v[k].view.z;
        sx[k] = 0.5 * img.width + v[k].view.x * iz[k] * cam.scale;
        sy[k] = 0.5 * img.height - v[k].view.y * iz[k] * cam.scale;
    }
    const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
    if (!(std::fabs(area) > 1e-12) || !std::isfinite(area)) return;
    const double lo[2] = {std::min({sx[0], sx[1], sx[2]}), std::min({sy[0], sy[1], sy[2]})};
    const double hi[2] = {std::max({sx[0], sx[1], sx[2]}), std::max({sy[0], sy[1], sy[2]})};
    if (hi[0] < 0 || hi[1] < 0 || lo[0] > img.width || lo[1] > img.height) return;
    // The pixel range, clamped in floating point before the conversion to int.
    const int x0 = int(std::max(0.0, std::floor(lo[0]))), x1 = int(std::min(img.width - 1.0, std::ceil(hi[0])));
    const int y0 = int(std::max(0.0, std::floor(lo[1]))), y1 = int(std::min(img.height - 1.0, std::ceil(hi[1])));
    for (int y = y0; y <= y1; ++y) {
        const double py = y + 0.5;
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5;
            // Barycentric weights from the signed areas opposite each vertex.
            const double w0 = ((sx[1] - px) * (sy[2] - py) - (sy[1] - py) * (sx[2] - px)) / area;
            const double w1 = ((sx[2] - px) * (sy[0] - py) - (sy[2] - py) * (sx[0] - px)) / area;
            const double w2 = 1.0 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < -1e-12) continue;
            const double inv = w0 * iz[0] + w1 * iz[1] + w2 * iz[2];
            const std::size_t i = std::size_t(y) * img.width + x;
            if (!(inv > img.inverseDepth[i])) continue;
            img.inverseDepth[i] = inv;
            const double a = w0 * iz[0] / inv, b = w1 * iz[1] / inv, c = w2 * iz[2] / inv;
            img.color[i] = Color(float(a * v[0].color.r + b * v[1].color.r + c * v[2].color.r),
                                 float(a * v[0].color.g + b * v[1].color.g + c * v[2].color.g),
                                 float(a * v[0].color.b + b * v[1].color.b + c * v[2].color.b));
        }
    }
}

// Clips a triangle to the part in front of the near plane (a polygon of up to four corners)
// and draws it as a fan.
void DrawClipped(const Camera& cam, const ClipVertex (&tri)[3], Image& img) {
    ClipVertex poly[4];
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        const ClipVertex& a = tri[k];
        const ClipVertex& b = tri[(k + 1) % 3];
        const bool aIn = a.view.z >= cam.nearZ, bIn = b.view.z >= cam.nearZ;
        if (aIn) poly[n++] = a;
        if (aIn != bIn) {
            const double t = (cam.nearZ - a.view.z) / (b.view.z - a.view.z);
            poly[n++] = {a.view + (b.view - a.view) * t, a.color + (b.color - a.color) * float(t)};
        }
    }
    for (int k = 1; k + 1 < n; ++k) {
        const ClipVertex fan[3] = {poly[0], poly[k], poly[k + 1]};
        DrawTriangle(cam, fan, img);
    }
}

void Render(const std::vector<Group>& groups, const Camera& cam, Image& img) {
    img.color.assign(std::size_t(img.width) * img.height, Color(0.02f, 0.02f, 0.06f));  // dark blue: no surface
    img.inverseDepth.assign(img.color.size(), 0.0);
    std::vector<ClipVertex> view;
    for (const Group& g : groups) {
        view.resize(g.group->points.size());
        for (std::size_t i = 0; i < view.size(); ++i) {
            const Vec3d d = g.group->points[i] - cam.eye;
            view[i] = {{Dot(d, cam.right), Dot(d, cam.up), Dot(d, cam.forward)}, g.colors[i]};
        }
        for (const auto& t : g.triangles) {
            const ClipVertex tri[3] = {view[t[0]], view[t[1]], view[t[2]]};
            DrawClipped(cam, tri, img);
        }
    }
}

// ---------------------------------------------------------------------------------------
// PNG output

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

void AppendUInt32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    PutUInt(bytes, value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

void AppendChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    AppendUInt32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    AppendUInt32(out, Crc32(&out[typeAt], out.size() - typeAt));
}

// An 8-bit RGB PNG of `rgb` (rows top to bottom), its image data a zlib stream of stored
// (uncompressed) deflate blocks.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> raw;  // each row: filter type 0, then the pixels
    raw.reserve(std::size_t(height) * (1 + 3 * std::size_t(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgb.begin() + std::ptrdiff_t(y) * 3 * width;
        raw.insert(raw.end(), row, row + 3 * width);
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
    constexpr std::size_t kStoredMax = 65535;
    std::size_t at = 0;
    do {
        const std::size_t len = std::min(kStoredMax, raw.size() - at);
        const bool last = at + len == raw.size();
        z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00
        z.push_back(std::uint8_t(len & 0xFF));
        z.push_back(std::uint8_t(len >> 8));
        z.push_back(std::uint8_t(~len & 0xFF));
        z.push_back(std::uint8_t((~len >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + len));
        at += len;
    } while (at < raw.size());
    AppendUInt32(z, Adler32(raw));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    AppendUInt32(header, std::uint32_t(width));
    AppendUInt32(header, std::uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", z);
    AppendChunk(png, "IEND", {});
    return png;
}

std::uint8_t ToByte(float value, double exposure, bool linear) {
    const float v = float(double(value) * exposure);
    if (!linear) return ToneMap::SrgbByte(v);
    return std::uint8_t(std::lround(std::clamp(double(v), 0.0, 1.0) * 255.0));
}

// ---------------------------------------------------------------------------------------
// Command line

struct Options {
    std::string input, output, dump;
    bool haveEye = false, haveAt = false, inside = false, linear = false;
    Vec3d eye, at, up{0, 1, 0};
    double fov = 50.0;
    int width = 640, height = 480;
    double exposure = 0.0;  // 0: automatic
};

double Number(const char* text, const char* option) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value))
        throw Failure{kExitUsage, std::string("bad number \"") + text + "\" for " + option};
    return value;
}

Options ParseArguments(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto need = [&](int n) {
            if (i + n >= argc) throw Failure{kExitUsage, std::string(arg) + " needs " + std::to_string(n) + " value(s)"};
        };
        auto vec = [&](Vec3d& v) {
            need(3);
            for (int k = 0; k < 3; ++k) v[k] = Number(argv[i + 1 + k], argv[i]);
            i += 3;
        };
        auto size = [&](int& v) {
            need(1);
            const double d = Number(argv[i + 1], argv[i]);
            if (d < 1 || d > kMaxImageSide || d != std::floor(d))
                throw Failure{kExitUsage, std::string(arg) + " must be a whole number from 1 to " + std::to_string(kMaxImageSide)};
            v = int(d);
            ++i;
        };
        if (arg == "--eye") { vec(o.eye); o.haveEye = true; }
        else if (arg == "--at") { vec(o.at); o.haveAt = true; }
        else if (arg == "--up") vec(o.up);
        else if (arg == "--width") size(o.width);
        else if (arg == "--height") size(o.height);
        else if (arg == "--fov") {
            need(1);
            o.fov = Number(argv[++i], "--fov");
            if (!(o.fov > 1.0 && o.fov < 179.0)) throw Failure{kExitUsage, "--fov must lie between 1 and 179 degrees"};
        } else if (arg == "--exposure") {
            need(1);
            o.exposure = Number(argv[++i], "--exposure");
            if (!(o.exposure > 0.0)) throw Failure{kExitUsage, "--exposure must be positive"};
        } else if (arg == "--inside") o.inside = true;
        else if (arg == "--linear") o.linear = true;
        else if (arg == "--dump") { need(1); o.dump = argv[++i]; }
        else if (arg.starts_with("--")) throw Failure{kExitUsage, "unknown option " + std::string(arg)};
        else positional.emplace_back(arg);
    }
    if (positional.size() != 2) throw Failure{kExitUsage, "expected an input FACT file and an output PNG file"};
    if (std::uint64_t(o.width) * std::uint64_t(o.height) > kMaxImagePixels)
        throw Failure{kExitUsage, "image of " + std::to_string(o.width) + " x " + std::to_string(o.height) + " pixels is too large"};
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

void PrintStatistics(const std::vector<Group>& groups) {
    std::printf("%-24s %9s %9s  %-28s  %-28s %s\n", "group", "points", "polygons", "mean colour", "max colour", "black points");
    for (const Group& d : groups) {
        const FACTGroup& g = *d.group;
        const FACTColorStatistics s = ColorStatistics(g);
        char meanText[64], maxText[64];
        std::snprintf(meanText, sizeof meanText, "%.4g %.4g %.4g", double(s.mean.r), double(s.mean.g), double(s.mean.b));
        std::snprintf(maxText, sizeof maxText, "%.4g %.4g %.4g", double(s.max.r), double(s.max.g), double(s.max.b));
        std::printf("%-24s %9zu %9zu  %-28s  %-28s %zu%s\n", ("\"" + g.name + "\"").c_str(), g.points.size(),
                    g.polygons.size(), meanText, maxText, s.blackPoints, g.hasColors ? "" : " (no colours)");
    }
}

void DumpGroup(const std::vector<Group>& groups, const std::string& name) {
    bool found = false;
    for (const Group& d : groups) {
        if (d.group->name != name) continue;
        found = true;
        for (std::size_t t = 0; t < d.triangles.size(); ++t) {
            std::printf("triangle %zu:", t);
            for (std::uint32_t i : d.triangles[t]) {
                const Vec3d& p = d.group->points[i];
                const Color& c = d.colors[i];
                std::printf("  (%g %g %g) [%.4g %.4g %.4g]", p.x, p.y, p.z, double(c.r), double(c.g), double(c.b));
            }
            std::printf("\n");
        }
    }
    if (!found) std::fprintf(stderr, "fact_preview: no group named \"%s\"\n", name.c_str());
}

// Distance along the ray to the nearest triangle of any group; infinity when none is hit.
double FirstHit(const std::vector<Group>& groups, const Vec3d& origin, const Vec3d& dir) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const Group& g : groups) {
        const std::vector<Vec3d>& points = g.group->points;
        for (const auto& t : g.triangles) {
            const Vec3d a = points[t[0]], e1 = points[t[1]] - a, e2 = points[t[2]] - a;
            const Vec3d p = Cross(dir, e2);
            const double det = Dot(e1, p);
            if (std::fabs(det) < 1e-300) continue;
            const Vec3d s = origin - a;
            const double u = Dot(s, p) / det;
            if (u < 0.0 || u > 1.0) continue;
            const Vec3d q = Cross(s, e1);
            const double v = Dot(dir, q) / det;
            if (v < 0.0 || u + v > 1.0) continue;
            const double d = Dot(e2, q) / det;
            if (d > 0.0 && d < nearest) nearest = d;
        }
    }
    return nearest;
}

// For --inside: among points of a grid in the box's back half (the back third first), those
// from which rays in 14 directions (the axes and the diagonals) all hit a polygon lie inside a
// closed room; the one farthest from the nearest hit is the eye. False when no grid point is
// enclosed.
bool FindInsideEye(const std::vector<Group>& groups, const Vec3d& lo, const Vec3d& hi, Vec3d& eye) {
    std::vector<Vec3d> directions = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int x : {-1, 1})
        for (int y : {-1, 1})
            for (int z : {-1, 1}) directions.push_back(Vec3d(x, y, z).Normalized());
    constexpr int kSteps = 6;
    double best = 0.0;
    auto search = [&](int kFirst, int kLast) {
        for (int i = 1; i < kSteps; ++i)
            for (int j = 1; j < kSteps; ++j)
                for (int k = kFirst; k <= kLast; ++k) {
                    const Vec3d candidate(lo.x + (hi.x - lo.x) * i / kSteps, lo.y + (hi.y - lo.y) * j / kSteps,
                                          lo.z + (hi.z - lo.z) * k / kSteps);
                    double clearance = std::numeric_limits<double>::infinity();
                    for (const Vec3d& d : directions) {
                        clearance = std::min(clearance, FirstHit(groups, candidate, d));
                        if (!std::isfinite(clearance)) break;  // a way out: not enclosed
                    }
                    if (std::isfinite(clearance) && clearance > best) {
                        best = clearance;
                        eye = candidate;
                    }
                }
    };
    // The back third first, so that most of the room lies ahead; then the middle.
    search(1, 2);
    if (best == 0.0) search(3, 3);
    return best > 0.0;
}

int Run(int argc, char** argv) {
    const Options o = ParseArguments(argc, argv);
    FACTFileContents contents;
    FACTFileReader reader;
    if (!reader.Read(o.input, contents))
        throw Failure{reader.Error().starts_with("cannot") ? kExitRead : kExitFormat, reader.Error()};
    const std::vector<Group> groups = DrawableGroups(contents);

    Vec3d lo(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    Vec3d hi = -lo;
    std::size_t triangles = 0;
    for (const Group& d : groups) {
        const FACTGroup& g = *d.group;
        triangles += d.triangles.size();
        for (const Vec3d& p : g.points)
            for (int k = 0; k < 3; ++k) {
                if (!(std::fabs(p[k]) <= kMaxCoordinate))
                    throw Failure{kExitFormat, "group \"" + g.name + "\" has a point that is not a number or beyond 1e30"};
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
    }
    PrintStatistics(groups);
    if (!o.dump.empty()) DumpGroup(groups, o.dump);
    if (triangles == 0) throw Failure{kExitFormat, o.input + " holds no polygons to draw"};

    const Vec3d centre = (lo + hi) * 0.5, extent = hi - lo;
    const double largest = std::max({extent.x, extent.y, extent.z, 1e-9});
    Camera cam;
    Vec3d insideEye(centre.x, centre.y, lo.z + 0.02 * extent.z);
    if (o.inside && !o.haveEye && !FindInsideEye(groups, lo, hi, insideEye))
        std::fprintf(stderr, "fact_preview: no point of the box is enclosed by polygons; the eye stands "
                             "2%% of the box depth in from its -z side\n");
    cam.eye = o.haveEye ? o.eye : o.inside ? insideEye : centre - Vec3d(0, 0, 1.6 * largest);
    // Without a point to look at, the default view direction is +z (not eye + z, which large
    // coordinates would round back to the eye).
    const bool aimed = o.haveAt || o.haveEye;
    const Vec3d at = o.haveAt ? o.at : o.haveEye ? centre : Vec3d(cam.eye.x, cam.eye.y, o.inside ? hi.z : centre.z);
    const Vec3d view = aimed ? at - cam.eye : Vec3d(0, 0, 1);
    cam.forward = view.Normalized();
    cam.right = Cross(cam.forward, o.up);
    if (!(view.Length() > 0.0) || !(cam.right.Length() > 1e-9 * o.up.Length()) || !(o.up.Length() > 0.0))
        throw Failure{kExitUsage, "the camera's view and up directions must be non-zero and not parallel"};
    cam.right = cam.right.Normalized();
    cam.up = Cross(cam.right, cam.forward);
    cam.scale = 0.5 * o.height / std::tan(0.5 * o.fov * std::numbers::pi / 180.0);
    cam.nearZ = 1e-4 * largest;

    Image img;
    img.width = o.width;
    img.height = o.height;
    Render(groups, cam, img);

    const double exposure = o.exposure > 0.0 ? o.exposure : ToneMap::AutomaticExposure(contents.groups);
    std::printf("box %g %g %g .. %g %g %g; eye %g %g %g looking at %g %g %g; exposure %g\n", lo.x, lo.y, lo.z, hi.x, hi.y,
                hi.z, cam.eye.x, cam.eye.y, cam.eye.z, at.x, at.y, at.z, exposure);

    std::vector<std::uint8_t> rgb(img.color.size() * 3);
    for (std::size_t i = 0; i < img.color.size(); ++i) {
        const bool background = img.inverseDepth[i] == 0.0;  // shown as it is, not exposed
        for (int k = 0; k < 3; ++k)
            rgb[3 * i + k] = ToByte(img.color[i][k], background ? 1.0 : exposure, o.linear);
    }
    const std::vector<std::uint8_t> png = EncodePng(img.width, img.height, rgb);
    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    out.close();
    if (!out) throw Failure{kExitWrite, "cannot write " + o.output};
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Failure& f) {
        std::cerr << "fact_preview: " << f.message << "\n";
        if (f.status == kExitUsage)
            std::cerr << "usage: orv_fact_preview <solution.fact> <out.png> [--eye x y z] [--at x y z] [--up x y z]\n"
                         "       [--fov degrees] [--width W] [--height H] [--exposure E] [--inside] [--linear]\n"
                         "       [--dump group]\n";
        return f.status;
    } catch (const std::bad_alloc&) {
        std::cerr << "fact_preview: out of memory\n";
        return kExitRead;
    }
}
