// Accuracy and cost of the hierarchical method on a furnished room: solves the room of N
// boxes (the blocks in up to sixteen objects, by rows) at the settings given and at a tight reference (small kFError, many passes), and
// prints per-surface mean errors and the area-weighted mean error over the scene polygons
// against the reference, with links, rays and seconds of each solve.
//
//   ClusteringAccuracy 300                 default settings against kFError 1e-5
//   ClusteringAccuracy 300 0.001 1e-6      kFError of the solve, kFError of the reference
//   ClusteringAccuracy 300 0.01 1e-5 classic   the solve with the classic link rules

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rad/PhysicsScenes.h"
#include "rad/RadControl.h"

namespace {

struct Solved {
    physics::SolveResult result;
    double seconds = 0.0;
};

Solved Solve(const physics::SceneSpec& spec, double kFError, int passes, bool classic) {
    RadControl control;
    control.kFError = kFError;
    control.scheduledIterations = passes;
    control.clusterRules = classic ? RadControl::kClusterRulesClassic : RadControl::kClusterRulesBounded;
    RadControl::SetInstance(&control);
    const auto start = std::chrono::steady_clock::now();
    Solved s;
    s.result = physics::SolveSpec(spec, false);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RadControl::SetInstance(nullptr);
    return s;
}

// Reference files: solved flag, links, leaves, rays, seconds, then the per-surface and the
// per-polygon means, one colour per line.
bool ReadReference(const std::string& path, Solved& s) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    int solved = 0;
    std::size_t surfaces = 0, polygons = 0;
    long long rays = 0;
    bool ok = std::fscanf(f, "%d %d %zu %lld %lf %zu %zu", &solved, &s.result.links, &s.result.leaves, &rays,
                          &s.seconds, &surfaces, &polygons) == 7;
    s.result.solved = solved != 0;
    s.result.rays = rays;
    auto readColors = [&](std::size_t n, std::vector<Color>& out) {
        for (std::size_t i = 0; ok && i < n; ++i) {
            Color c;
            ok = std::fscanf(f, "%f %f %f", &c.r, &c.g, &c.b) == 3;
            out.push_back(c);
        }
    };
    if (ok) readColors(surfaces, s.result.mean);
    if (ok) readColors(polygons, s.result.elementMean);
    std::fclose(f);
    return ok;
}

void WriteReference(const std::string& path, const Solved& s) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "%d %d %zu %lld %.3f %zu %zu\n", s.result.solved ? 1 : 0, s.result.links, s.result.leaves,
                 static_cast<long long>(s.result.rays), s.seconds, s.result.mean.size(), s.result.elementMean.size());
    for (const auto* list : {&s.result.mean, &s.result.elementMean}) {
        for (const Color& c : *list) std::fprintf(f, "%.9g %.9g %.9g\n", c.r, c.g, c.b);
    }
    std::fclose(f);
}

double Luminance(const Color& c) { return (static_cast<double>(c.r) + c.g + c.b) / 3.0; }

}  // namespace

int main(int argc, char** argv) {
    const int boxes = argc > 1 ? std::atoi(argv[1]) : 300;
    const double kFError = argc > 2 ? std::atof(argv[2]) : 0.01;
    const double referenceKFError = argc > 3 ? std::atof(argv[3]) : 1e-5;
    const bool classic = argc > 4 && std::string(argv[4]) == "classic";
    const physics::SceneSpec spec = physics::RoomWithBoxes(boxes, 16);

    // The reference takes long: it is kept in a file of the working folder and read back
    // by later runs with the same room and threshold.
    char cache[96];
    std::snprintf(cache, sizeof cache, "ClusteringAccuracy-%d-%g.ref", boxes, referenceKFError);
    Solved reference;
    if (!ReadReference(cache, reference)) {
        reference = Solve(spec, referenceKFError, 3, false);
        WriteReference(cache, reference);
    }
    const Solved test = Solve(spec, kFError, 3, classic);
    if (!reference.result.solved || !test.result.solved) {
        std::printf("a solve failed\n");
        return 1;
    }
    std::printf("%-10s %10s %10s %8s\n", "surface", "reference", "solve", "error %");
    for (std::size_t i = 0; i < spec.surfaces.size(); ++i) {
        const double r = Luminance(reference.result.mean[i]);
        const double t = Luminance(test.result.mean[i]);
        std::printf("%-10s %10.4f %10.4f %8.2f\n", spec.surfaces[i].name.c_str(), r, t,
                    r > 0 ? 100.0 * (t - r) / r : 0.0);
    }
    // Area-weighted mean of |relative error| over the scene polygons, and the worst.
    double sum = 0.0, weight = 0.0, worst = 0.0;
    const auto& ref = reference.result.elementMean;
    const auto& got = test.result.elementMean;
    for (std::size_t i = 0; i < ref.size() && i < got.size(); ++i) {
        const double r = Luminance(ref[i]);
        if (!(r > 1e-6)) continue;
        const double e = std::fabs(Luminance(got[i]) - r) / r;
        // Every polygon counts equally: the boxes' faces are what clustering approximates.
        sum += e;
        weight += 1.0;
        worst = std::max(worst, e);
    }
    // The same with each polygon's error relative to its surface's reference mean, which
    // does not let faces in deep shadow dominate.
    double sumSurface = 0.0, worstSurface = 0.0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < ref.size() && i < got.size(); ++i) {
        const double m = Luminance(reference.result.mean[static_cast<std::size_t>(test.result.elementSurface[i])]);
        if (!(m > 1e-6)) continue;
        const double e = std::fabs(Luminance(got[i]) - Luminance(ref[i])) / m;
        sumSurface += e;
        worstSurface = std::max(worstSurface, e);
        ++counted;
    }
    std::printf("polygons %zu: mean |error| %.2f %%, worst %.2f %%; relative to the surface mean %.2f %%, worst %.2f %%\n",
                ref.size(), 100.0 * sum / weight, 100.0 * worst, 100.0 * sumSurface / static_cast<double>(counted),
                100.0 * worstSurface);
    std::printf("%-10s %10s %10s %12s %8s\n", "solve", "links", "leaves", "rays", "seconds");
    std::printf("%-10s %10d %10zu %12lld %8.2f\n", "reference", reference.result.links, reference.result.leaves,
                static_cast<long long>(reference.result.rays), reference.seconds);
    std::printf("%-10s %10d %10zu %12lld %8.2f\n", classic ? "classic" : "bounded", test.result.links,
                test.result.leaves, static_cast<long long>(test.result.rays), test.seconds);
    return 0;
}
