// Scene builders shared by the physics checks, the end-to-end runs and the solve benchmark:
// planar quads, split walls, rooms and boxes, written either straight into a Scene or as
// scene description text; a closed form for the form factor between parallel rectangles;
// and an in-process solve that reports per-object mean radiosity and the solver's counts.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"
#include "rad/HRElem.h"
#include "rad/HaarElem.h"
#include "rad/HierElem.h"
#include "rad/HProgRad.h"
#include "rad/HierRad.h"
#include "rad/RadControl.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"

namespace physics {

// One planar quadrilateral, corners in order; its front faces along (b - a) x (c - a).
struct Quad {
    Vec3d a, b, c, d;

    Vec3d Normal() const { return Cross(b - a, c - a).Normalized(); }
    double Area() const { return 0.5 * (Cross(c - a, d - b)).Length(); }
    Vec3d Centre() const { return (a + b + c + d) * 0.25; }
};

// The parallelogram origin, origin + u, origin + u + v, origin + v; it faces along u x v.
inline Quad Rect(const Vec3d& origin, const Vec3d& u, const Vec3d& v) {
    return {origin, origin + u, origin + u + v, origin + v};
}

// The same quad seen from the other side.
inline Quad Flipped(const Quad& q) { return {q.d, q.c, q.b, q.a}; }

// The quad cut into n x m quads by bilinear interpolation, in row order; each keeps the
// winding (and so the facing) of the whole.
inline std::vector<Quad> Split(const Quad& q, int n, int m) {
    auto at = [&](double s, double t) {
        return q.a * ((1 - s) * (1 - t)) + q.b * (s * (1 - t)) + q.c * (s * t) + q.d * ((1 - s) * t);
    };
    std::vector<Quad> out;
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < n; ++i) {
            const double s0 = double(i) / n, s1 = double(i + 1) / n;
            const double t0 = double(j) / m, t1 = double(j + 1) / m;
            out.push_back({at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1)});
        }
    }
    return out;
}

// Face order of BoxFaces.
enum BoxFace { kXMin = 0, kXMax, kYMin, kYMax, kZMin, kZMax };

// The six faces of the axis-aligned box [lo, hi], facing into the box (a room) or out of it
// (a solid block), in BoxFace order.
inline std::vector<Quad> BoxFaces(const Vec3d& lo, const Vec3d& hi, bool inward) {
    const Vec3d e = hi - lo;
    const Vec3d ex{e.x, 0, 0}, ey{0, e.y, 0}, ez{0, 0, e.z};
    // Each face wound to face outwards; flipped for a room.
    std::vector<Quad> faces = {
        Rect(lo, ez, ey),                 // x = lo.x, faces -x
        Rect(lo + ex, ey, ez),            // x = hi.x, faces +x
        Rect(lo, ex, ez),                 // y = lo.y, faces -y
        Rect(lo + ey, ez, ex),            // y = hi.y, faces +y
        Rect(lo, ey, ex),                 // z = lo.z, faces -z
        Rect(lo + ez, ex, ey),            // z = hi.z, faces +z
    };
    if (inward) {
        for (Quad& q : faces) q = Flipped(q);
    }
    return faces;
}

// One object of a test scene: its polygons and surface. The reflectance of its polygons is
// color x reflectance; emission is the radiosity it emits.
struct Surface {
    std::string name;
    std::vector<Quad> quads;
    Color color{1.0f, 1.0f, 1.0f};
    double reflectance = 0.0;
    Color emission;
    // A light source: emits `emission`, reflects nothing and is not written to the solution.
    bool light = false;
};

struct SceneSpec {
    std::string name = "physics";
    std::vector<Surface> surfaces;

    // Index of the surface with this name; -1 when there is none.
    int Find(const std::string& surfaceName) const {
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            if (surfaces[i].name == surfaceName) return static_cast<int>(i);
        }
        return -1;
    }
    std::size_t PolygonCount() const {
        std::size_t n = 0;
        for (const Surface& s : surfaces) n += s.quads.size();
        return n;
    }
};

// Fills an empty scene with the surfaces, as the parser would have read them from the
// scene description text of ToRCN: version 1000, one object per surface, four points per
// quad (the solver's vertex joining merges shared corners).
inline void BuildScene(const SceneSpec& spec, Scene& scene) {
    scene.name = spec.name;
    scene.version = SceneUtilities::kAcceptedVersion;
    scene.solutionId = 1;
    for (const Surface& s : spec.surfaces) {
        SceneObject& o = scene.AddObject(s.light ? ObjectKind::PolygonLight : ObjectKind::Surface);
        o.name = s.name;
        if (s.light) {
            // A light emits color x lux x intensity and reflects color x reflectance.
            o.color = s.emission;
            o.reflectance = 0.0;
            o.lux = 1.0;
            o.intensity = 1.0;
        } else {
            o.color = s.color;
            o.reflectance = s.reflectance;
            o.luminance = s.emission;
            o.castShadows = true;
            o.solve = true;
        }
        for (const Quad& q : s.quads) {
            const auto base = static_cast<std::int32_t>(o.points.size());
            o.points.insert(o.points.end(), {q.a, q.b, q.c, q.d});
            o.polygons.push_back(PolygonIndices{base, base + 1, base + 2, base + 3});
        }
    }
}

// A room furnished with `boxes` blocks standing on its floor, one per cell of a square grid
// of unit cells, with a light panel under the middle of the ceiling. Block heights vary
// (fixed pattern); the room grows with the number of blocks so the density stays the same.
// Polygons: 6 walls + 1 panel + 5 per block. The blocks form `groups` objects, each holding
// the blocks of a band of rows ("boxes" alone, or "boxes 1", "boxes 2", ...).
inline SceneSpec RoomWithBoxes(int boxes, int groups = 1) {
    int side = 1;
    while (side * side < boxes) ++side;
    const double width = side, height = 2.0;
    SceneSpec spec;
    spec.name = "room with " + std::to_string(boxes) + " boxes";
    const std::vector<Quad> faces = BoxFaces({0, 0, 0}, {width, height, width}, true);
    const char* names[6] = {"wall x0", "wall x1", "floor", "ceiling", "wall z0", "wall z1"};
    const Color colors[6] = {{0.8f, 0.3f, 0.3f}, {0.3f, 0.8f, 0.3f}, {0.6f, 0.6f, 0.6f},
                             {0.8f, 0.8f, 0.8f}, {0.7f, 0.7f, 0.5f}, {0.5f, 0.5f, 0.7f}};
    for (int f = 0; f < 6; ++f) {
        Surface s;
        s.name = names[f];
        s.quads = {faces[f]};
        s.color = colors[f];
        s.reflectance = 1.0;
        spec.surfaces.push_back(s);
    }
    Surface lamp;
    lamp.name = "lamp";
    lamp.light = true;
    lamp.emission = Color{10, 10, 10};
    const double l = 0.25 * width;
    lamp.quads = {Rect({0.5 * width - 0.5 * l, height - 0.01, 0.5 * width - 0.5 * l}, {l, 0, 0}, {0, 0, l})};
    spec.surfaces.push_back(lamp);
    groups = std::max(groups, 1);
    std::vector<Surface> blocks(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        blocks[g].name = groups == 1 ? "boxes" : "boxes " + std::to_string(g + 1);
        blocks[g].color = Color{0.7f, 0.7f, 0.7f};
        blocks[g].reflectance = 1.0;
    }
    for (int i = 0; i < boxes; ++i) {
        const int x = i % side, z = i / side;
        const double h = 0.2 + 0.6 * ((i * 7919) % 13) / 12.0;
        std::vector<Quad> box = BoxFaces({x + 0.25, 0.0, z + 0.25}, {x + 0.75, h, z + 0.75}, false);
        box.erase(box.begin() + kYMin);  // stands on the floor
        Surface& group = blocks[static_cast<std::size_t>(std::min(groups - 1, z * groups / side))];
        group.quads.insert(group.quads.end(), box.begin(), box.end());
    }
    for (Surface& group : blocks) {
        if (!group.quads.empty()) spec.surfaces.push_back(std::move(group));
    }
    return spec;
}

// Options written into the scene description's solution_control block.
struct RcnOptions {
    std::string method = "hierarchical";
    unsigned limitTime = 600;
    double error = 0.01;
    double kFError = 0.01;
    unsigned scheduledIterations = 3;
    unsigned bestLevels = 0;
    double patchSubdivisions = 0.0;  // written only when above 0
};

inline std::string FormatNumber(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The scene description text of the surfaces, naming `solutionFile` as the solution.
inline std::string ToRCN(const SceneSpec& spec, const std::string& solutionFile,
                         const RcnOptions& options = {}) {
    std::string t;
    auto triple = [](const Color& c) {
        return FormatNumber(c.r) + " " + FormatNumber(c.g) + " " + FormatNumber(c.b);
    };
    t += "// Written by the physics scene builder.\n";
    t += "scene {\n";
    t += "  name { \"" + spec.name + "\" }\n";
    t += "  version { 1000 }\n";
    t += "  solution_id { 1 }\n";
    t += "  solution_control {\n";
    t += "    method { " + options.method + " }\n";
    t += "    limit_time { " + std::to_string(options.limitTime) + " }\n";
    t += "    error { " + FormatNumber(options.error) + " }\n";
    t += "    kFError { " + FormatNumber(options.kFError) + " }\n";
    t += "    scheduled_iterations { " + std::to_string(options.scheduledIterations) + " }\n";
    t += "    best_levels { " + std::to_string(options.bestLevels) + " }\n";
    if (options.patchSubdivisions > 0.0) {
        t += "    patch_subdivisions { " + FormatNumber(options.patchSubdivisions) + " }\n";
    }
    t += "  }\n";
    t += "  file { total { 1 } name { \"" + solutionFile + "\" } }\n";
    for (const Surface& s : spec.surfaces) {
        t += s.light ? "  light {\n" : "  object {\n";
        t += "    name { \"" + s.name + "\" }\n";
        if (s.light) {
            t += "    color { " + triple(s.emission) + " }\n";
            t += "    reflectance { 0 }\n    lux { 1 }\n    intensity { 1 }\n";
        } else {
            t += "    color { " + triple(s.color) + " }\n";
            t += "    reflectance { " + FormatNumber(s.reflectance) + " }\n";
            t += "    luminance { " + triple(s.emission) + " }\n";
            t += "    solution_control { cast { true } solve { tesselate } }\n";
        }
        t += "    geometry {\n";
        t += "      vertex_size { " + std::to_string(4 * s.quads.size()) + " }\n";
        t += "      vertex {\n";
        for (const Quad& q : s.quads) {
            for (const Vec3d& p : {q.a, q.b, q.c, q.d}) {
                t += "        " + FormatNumber(p.x) + " " + FormatNumber(p.y) + " " + FormatNumber(p.z) + "\n";
            }
        }
        t += "      }\n";
        t += "      polygon_size { " + std::to_string(s.quads.size()) + " }\n";
        t += "      polygon {\n";
        for (std::size_t i = 0; i < s.quads.size(); ++i) {
            const std::size_t b = 4 * i;
            t += "        4 " + std::to_string(b) + " " + std::to_string(b + 1) + " " +
                 std::to_string(b + 2) + " " + std::to_string(b + 3) + "\n";
        }
        t += "      }\n";
        t += "    }\n";
        t += "  }\n";
    }
    t += "}\n";
    return t;
}

// --- analytic form factors ---

// Form factor between two directly opposed, equal a x b rectangles a distance c apart.
inline double CoaxialRectanglesFormFactor(double a, double b, double c) {
    const double x = a / c, y = b / c;
    const double x2 = 1 + x * x, y2 = 1 + y * y;
    const double sum = 0.5 * std::log(x2 * y2 / (x2 + y2 - 1)) +
                       x * std::sqrt(y2) * std::atan(x / std::sqrt(y2)) +
                       y * std::sqrt(x2) * std::atan(y / std::sqrt(x2)) - x * std::atan(x) -
                       y * std::atan(y);
    return 2.0 / (std::numbers::pi * x * y) * sum;
}

// Form factor from the rectangle [x1, x2] x [y1, y2] in one plane to the rectangle
// [u1, u2] x [v1, v2] in a parallel plane a distance c away (the rectangles facing each
// other), by the closed-form sum over the sixteen corner pairs.
inline double ParallelRectanglesFormFactor(double x1, double x2, double y1, double y2, double u1,
                                           double u2, double v1, double v2, double c) {
    auto g = [c](double x, double y) {
        const double c2 = c * c;
        const double rx = std::sqrt(x * x + c2), ry = std::sqrt(y * y + c2);
        double value = -0.5 * c2 * std::log(x * x + y * y + c2);
        value += y * rx * std::atan(y / rx);
        value += x * ry * std::atan(x / ry);
        return value / (2.0 * std::numbers::pi);
    };
    const double xs[2] = {x1, x2}, ys[2] = {y1, y2}, us[2] = {u1, u2}, vs[2] = {v1, v2};
    double sum = 0.0;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            for (int k = 0; k < 2; ++k) {
                for (int l = 0; l < 2; ++l) {
                    const double sign = ((i + j + k + l) % 2 == 0) ? 1.0 : -1.0;
                    sum += sign * g(xs[i] - us[k], ys[j] - vs[l]);
                }
            }
        }
    }
    return sum / ((x2 - x1) * (y2 - y1));
}

// --- in-process solving ---

// What a solve leaves behind, with the mean radiosity of every surface.
struct SolveResult {
    bool setUp = false;            // processing and SetScene succeeded
    bool solved = false;           // Solve returned true
    std::vector<Color> mean;       // area-weighted mean radiosity per surface (by spec index)
    std::vector<double> area;      // solver area per surface (normalised units)
    // Area-weighted mean colour per surface of the output polygons (GetFinalElements).
    std::vector<Color> outputMean;
    // Mean radiosity of each top element (scene polygon), with the surface it belongs to.
    std::vector<Color> elementMean;
    std::vector<int> elementSurface;
    std::size_t inputPolygons = 0;
    std::size_t leaves = 0;        // solver leaves over all top elements
    std::size_t finalElements = 0; // output polygons
    int links = 0;                 // links held after the solve
    int clusters = 0;
    int iterations = 0;            // shots of the progressive method
    std::int64_t rays = 0;
};

// The leaves of the solver's own hierarchy below an element: an element that the solver
// has not subdivided is a leaf even when the mesh gave it children (balancing splits
// elements for the output without making them solver elements of their own).
inline void CollectSolverLeaves(HierElem& element, std::vector<HierElem*>& out) {
    const HRMeshElem* solver = element.AsSolverElem();
    if (solver == nullptr || solver->IsLeaf() || !element.HasChildren()) {
        out.push_back(&element);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (element.Child(i) != nullptr) CollectSolverLeaves(*element.Child(i), out);
    }
}

// Radiosity of a solver leaf; zero for an element the solver does not own.
inline Color LeafRadiosity(const HierElem& leaf) {
    const HRMeshElem* solver = leaf.AsSolverElem();
    const auto* haar = dynamic_cast<const HaarElem*>(solver);
    return haar != nullptr ? haar->B : Color{};
}

// Area-weighted means per index of (index, colour, area) samples.
class MeanByIndex {
public:
    explicit MeanByIndex(std::size_t n) : sum_(n), area_(n, 0.0) {}
    void Add(int index, const Color& c, double a) {
        if (index < 0 || static_cast<std::size_t>(index) >= area_.size()) return;
        for (int ch = 0; ch < 3; ++ch) sum_[index][ch] += c[ch] * a;
        area_[index] += a;
    }
    std::vector<Color> Means() const {
        std::vector<Color> out(area_.size());
        for (std::size_t i = 0; i < area_.size(); ++i) {
            if (area_[i] > 0) {
                out[i] = Color(float(sum_[i][0] / area_[i]), float(sum_[i][1] / area_[i]),
                               float(sum_[i][2] / area_[i]));
            }
        }
        return out;
    }
    const std::vector<double>& Areas() const { return area_; }

private:
    std::vector<std::array<double, 3>> sum_;
    std::vector<double> area_;
};

// Solves a processed scene of `objects` objects with the hierarchical method and the
// installed settings (the caller installs them with RadControl::SetInstance), then measures
// the solver's leaves and, when asked, the output polygons.
inline SolveResult SolveScene(Scene& scene, std::size_t objects, bool measureOutput = true) {
    SolveResult r;
    HierRad method;
    if (!method.SetScene(scene)) return r;
    r.setUp = true;
    r.inputPolygons = method.Elements().size();
    r.solved = method.Solve();
    const std::size_t n = objects;
    MeanByIndex perSurface(n);
    for (const auto& element : method.Elements()) {
        std::vector<HierElem*> leaves;
        CollectSolverLeaves(*element, leaves);
        r.leaves += leaves.size();
        MeanByIndex own(1);
        for (HierElem* leaf : leaves) {
            const Color b = LeafRadiosity(*leaf);
            own.Add(0, b, leaf->area);
            perSurface.Add(element->objectIndex, b, leaf->area);
        }
        r.elementSurface.push_back(element->objectIndex);
        r.elementMean.push_back(own.Means()[0]);
    }
    r.mean = perSurface.Means();
    r.area = perSurface.Areas();
    int counts[5] = {0, 0, 0, 0, 0};
    for (HRElem* root : method.WorkingSet()) root->CountStats(counts);
    r.links = counts[0];
    r.clusters = counts[2];
    r.rays = method.Control().rayCounter;
    if (measureOutput) {
        const std::vector<std::unique_ptr<HierElem>> finals = method.GetFinalElements();
        r.finalElements = finals.size();
        MeanByIndex output(n);
        for (const auto& f : finals) output.Add(f->objectIndex, f->color, f->area);
        r.outputMean = output.Means();
    }
    return r;
}

// The same with the progressive method: the means are those of the receivers' display
// radiosity (gathered light plus the ambient term); elementMean and elementSurface hold one
// entry per receiver, leaves counts the receivers and iterations the shots.
inline SolveResult SolveSceneProgressive(Scene& scene, std::size_t objects, bool measureOutput = true) {
    SolveResult r;
    HProgRad method;
    if (!method.SetScene(scene)) return r;
    r.setUp = true;
    r.inputPolygons = method.Elements().size();
    r.solved = method.Solve();
    method.GetElements();  // refreshes the display radiosity
    MeanByIndex perSurface(objects);
    for (const HierElem* receiver : method.Receivers()) {
        perSurface.Add(receiver->objectIndex, receiver->color, receiver->area);
        r.elementMean.push_back(receiver->color);
        r.elementSurface.push_back(receiver->objectIndex);
    }
    r.leaves = method.Receivers().size();
    r.iterations = method.Iteration();
    r.mean = perSurface.Means();
    r.area = perSurface.Areas();
    r.rays = method.Control().rayCounter;
    if (measureOutput) {
        const std::vector<std::unique_ptr<HierElem>> finals = method.GetFinalElements();
        r.finalElements = finals.size();
        MeanByIndex output(objects);
        for (const auto& f : finals) output.Add(f->objectIndex, f->color, f->area);
        r.outputMean = output.Means();
    }
    return r;
}

// Processes the scene built from its description and solves it with the hierarchical method,
// or with the progressive one.
inline SolveResult SolveSpec(const SceneSpec& spec, bool measureOutput = true, bool progressive = false) {
    Scene scene;
    BuildScene(spec, scene);
    if (!SceneUtilities::ProcessObjects(scene) || !SceneUtilities::ValidateSceneGeometry(scene)) return {};
    return progressive ? SolveSceneProgressive(scene, spec.surfaces.size(), measureOutput)
                       : SolveScene(scene, spec.surfaces.size(), measureOutput);
}

}  // namespace physics
