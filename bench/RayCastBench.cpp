// Ray-casting speed of the two visibility engines, the nested grids and Embree, side by side on a
// room holding many boxes (about 100,000 triangles): blocked-segment queries between points just
// off two surfaces that face each other, as the solver casts them, and first-hit queries along the
// same segments. Same rays, one thread. Reports rays per second of each engine, the ratio
// grid / Embree, and how many of the segments the two engines answer differently; then the
// Embree engine beside a plain Embree call on the same triangles (no filters, no rules), which
// is what the engine's sidedness, exclusion and segment-end rules cost.
//
//   RayCastBench                 the table
//   RayCastBench --benchmark     the Google Benchmark cases (per engine and query)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#ifdef ORVANTH_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include "geom/SceneBuilders.h"
#include "geom/VisibilityEngine.h"

namespace {

constexpr int kBoxes = 8300;  // 12 triangles each, plus the room
// 65536 segments. The count must stay a power of two, because the benchmark loops below wrap their
// index with & (kSegments - 1).
constexpr int kSegments = 1 << 16;

// Built once on first use and shared by the table and the benchmark cases. Both engines answer
// queries over the same object and bounds, and every query reads from the same from/to pairs, so
// the rates can be compared.
struct Bench {
    scenes::TriangleSoup soup;
    RT_Object object;
    std::unique_ptr<VisibilityEngine> grid, embree;
    std::vector<Vec3d> from, to;
    double gridBuildSeconds = 0.0, embreeBuildSeconds = 0.0;

    Bench() {
        soup = scenes::RoomOfBoxes(kBoxes, 17, 0.003, 0.02);
        scenes::FillObject(soup, object, kTriTwoSidedOccl);
        // Each build is timed on its own. When Embree is not built in, embreeBuildSeconds still
        // gets measured, but it covers only the EmbreeBuiltIn check.
        auto start = std::chrono::steady_clock::now();
        grid = Make(VisibilityEngineKind::Grid);
        gridBuildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        if (VisibilityEngine::EmbreeBuiltIn()) embree = Make(VisibilityEngineKind::Embree);
        embreeBuildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A fixed seed makes std::mt19937 produce the same point sequence on every run, so runs
        // see the same segments.
        std::mt19937 rng(99);
        // This is rejection sampling: a pair that fails the facing test is dropped and two new
        // points are drawn. The loop ends only once kSegments pairs have been accepted.
        while (static_cast<int>(from.size()) < kSegments) {
            const scenes::SurfacePoint p = scenes::RandomSurfacePoint(soup, rng);
            const scenes::SurfacePoint q = scenes::RandomSurfacePoint(soup, rng);
            // The solver only asks about surfaces that face each other.
            if (Dot(q.p - p.p, p.normal) <= 0.0 || Dot(p.p - q.p, q.normal) <= 0.0) continue;
            // The facing test has passed, so each end is lifted 1e-6 along its own normal, toward
            // the other point's side. The segment then starts and ends just off the surfaces
            // rather than on them.
            from.push_back(p.p + p.normal * 1e-6);
            to.push_back(q.p + q.normal * 1e-6);
        }
        // Nested grids prepare on first use: reach them all before timing.
        for (int i = 0; i < kSegments; ++i) {
            RT_Hit h;
            grid->Occluded(from[i], to[i]);
            grid->FirstHit(from[i], to[i] - from[i], h);
        }
    }

    // The engine's extent is the soup's bounding box, from Bounds.
    std::unique_ptr<VisibilityEngine> Make(VisibilityEngineKind kind) {
        Vec3d lo, hi;
        soup.Bounds(lo, hi);
        return VisibilityEngine::Create(kind, object, lo, hi);
    }
};

// A function-local static, so the costly set-up runs on the first call only, before any timing in
// Table, Rate or the benchmark cases.
Bench& Scene() {
    static Bench bench;
    return bench;
}

// Rays per second of one engine and query over all segments, best of `repeats` passes.
double Rate(const VisibilityEngine& e, bool firstHit, int repeats, long& count) {
    Bench& b = Scene();
    // Each pass keeps the shortest time seen. For example, passes of 0.06, 0.05 and 0.055 s over
    // 65536 segments give 65536 / 0.05 ≈ 1.31e6 rays/s.
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        long n = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSegments; ++i) {
            if (firstHit) {
                RT_Hit h;
                // FirstHit gets the unnormalised direction to - from. Occluded gets the two end
                // points instead.
                n += e.FirstHit(b.from[i], b.to[i] - b.from[i], h);
            } else {
                n += e.Occluded(b.from[i], b.to[i]);
            }
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // count holds the number of true answers from the last pass. Every pass asks the same
        // queries.
        count = n;
    }
    return kSegments / best;
}

int Table() {
    Bench& b = Scene();
    std::printf("%d triangles, %d segments, one thread\n", b.soup.TriangleCount(), kSegments);
    std::printf("build: grid %.3f s, embree %.3f s\n", b.gridBuildSeconds, b.embreeBuildSeconds);
    if (!b.embree) {
        std::printf("Embree is not built in: grid only\n");
    }
    // Agreement on every segment.
    int differ = 0, differHit = 0;
    // Agreement is checked only when both engines exist. differ counts segments where the blocked
    // answers disagree. differHit counts segments where the first-hit triangle indices disagree.
    if (b.embree) {
        for (int i = 0; i < kSegments; ++i) {
            differ += b.grid->Occluded(b.from[i], b.to[i]) != b.embree->Occluded(b.from[i], b.to[i]);
            RT_Hit g, e;
            b.grid->FirstHit(b.from[i], b.to[i] - b.from[i], g);
            b.embree->FirstHit(b.from[i], b.to[i] - b.from[i], e);
            differHit += g.triangle != e.triangle;
        }
    }
    std::printf("%-10s %14s %14s %8s %10s\n", "query", "grid rays/s", "embree rays/s", "ratio", "grid share");
    for (int q = 0; q < 2; ++q) {
        long gridCount = 0, embreeCount = 0;
        const double g = Rate(*b.grid, q == 1, 3, gridCount);
        const double e = b.embree ? Rate(*b.embree, q == 1, 3, embreeCount) : 0.0;
        // A ratio above 1 means the grid is faster, and 0 is printed without Embree. The last
        // column is the grid's share of true answers: 20000 of 65536 segments prints 30.5%.
        std::printf("%-10s %14.3e %14.3e %8.3f %9.1f%%\n", q == 0 ? "blocked" : "first hit", g, e,
                    e > 0 ? g / e : 0.0, 100.0 * gridCount / kSegments);
    }
    if (b.embree)
        std::printf("answers that differ: blocked %d of %d, first-hit triangle %d of %d\n", differ, kSegments,
                    differHit, kSegments);
#ifdef ORVANTH_HAVE_EMBREE
    if (b.embree) {
        // Plain Embree: one scene of the same triangles, rtcOccluded1 over t in [0, 1].
        RTCDevice device = rtcNewDevice(nullptr);
        RTCScene scene = rtcNewScene(device);
        // The plain scene is built robust and at high quality, with one triangle geometry holding
        // the soup's vertices and indices.
        rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Vertex and index buffers are allocated by Embree. The soup's double positions are
        // narrowed to float on copy.
        auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                               3 * sizeof(float), b.soup.positions.size()));
        auto* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                  3 * sizeof(unsigned), b.soup.triangles.size()));
        for (std::size_t v = 0; v < b.soup.positions.size(); ++v)
            for (int a = 0; a < 3; ++a) vb[3 * v + a] = static_cast<float>(b.soup.positions[v][a]);
        for (std::size_t t = 0; t < b.soup.triangles.size(); ++t)
            for (int a = 0; a < 3; ++a) ib[3 * t + a] = static_cast<unsigned>(b.soup.triangles[t][a]);
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        // After it is attached, the scene keeps its own reference to the geometry, so releasing
        // this handle here leaves the geometry alive until rtcReleaseScene.
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);
        double best = 1e300;
        long blocked = 0;
        for (int r = 0; r < 3; ++r) {
            blocked = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kSegments; ++i) {
                RTCIntersectContext ctx;
                rtcInitIntersectContext(&ctx);
                RTCRay ray{};
                const Vec3d d = b.to[i] - b.from[i];
                ray.org_x = static_cast<float>(b.from[i].x);
                ray.org_y = static_cast<float>(b.from[i].y);
                ray.org_z = static_cast<float>(b.from[i].z);
                ray.dir_x = static_cast<float>(d.x);
                ray.dir_y = static_cast<float>(d.y);
                ray.dir_z = static_cast<float>(d.z);
                ray.tnear = 0.0f;
                // The direction is to - from, so tfar = 1 places the ray's end at the far point
                // and tests just the segment.
                ray.tfar = 1.0f;
                ray.mask = 0xffffffffu;
                rtcOccluded1(scene, &ctx, &ray);
                // rtcOccluded1 marks an occluded ray by setting tfar to negative infinity, so tfar
                // < 0 counts a blocked segment.
                blocked += ray.tfar < 0.0f;
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        long engineCount = 0;
        const double engineRate = Rate(*b.embree, false, 3, engineCount);
        // Ratio of the plain call's rate to the engine's rate. A plain 4e6 rays/s against an
        // engine 2e6 rays/s prints 2.00 x.
        const double rawRate = kSegments / best;
        std::printf("plain rtcOccluded1 %.3e rays/s (%.1f%% blocked); engine %.3e rays/s: the engine costs %.2f x "
                    "the plain call\n",
                    rawRate, 100.0 * blocked / kSegments, engineRate, rawRate / engineRate);
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
#endif
    return 0;
}

// The benchmark argument picks the engine: 0 is the grid, 1 is Embree. Embree is skipped with an
// error when it is not built in.
void BM_Occluded(benchmark::State& state) {
    Bench& b = Scene();
    const VisibilityEngine* e = state.range(0) == 0 ? b.grid.get() : b.embree.get();
    if (e == nullptr) {
        state.SkipWithError("Embree is not built in");
        return;
    }
    int i = 0;
    std::int64_t blocked = 0;
    for (auto _ : state) {
        blocked += e->Occluded(b.from[i], b.to[i]);
        // The index wraps through the mask: at i = 65535, (65535 + 1) & 65535 = 0, so the segments
        // repeat in order.
        i = (i + 1) & (kSegments - 1);
    }
    state.SetLabel(e->Name());
    // kIsRate divides the iteration count by elapsed time. The blocked counter is the fraction of
    // queries answered true.
    state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["blocked"] = static_cast<double>(blocked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Occluded)->Arg(0)->Arg(1);

void BM_FirstHit(benchmark::State& state) {
    Bench& b = Scene();
    const VisibilityEngine* e = state.range(0) == 0 ? b.grid.get() : b.embree.get();
    if (e == nullptr) {
        state.SkipWithError("Embree is not built in");
        return;
    }
    int i = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        RT_Hit h;
        hits += e->FirstHit(b.from[i], b.to[i] - b.from[i], h);
        i = (i + 1) & (kSegments - 1);
    }
    state.SetLabel(e->Name());
    state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // hit is the fraction of first-hit queries that returned true.
    state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstHit)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    // The --benchmark flag is removed before Google Benchmark parses arguments. The program name
    // is copied into its slot and argv is advanced, so Initialize sees the program name first and
    // then only the remaining flags.
    if (argc > 1 && std::strcmp(argv[1], "--benchmark") == 0) {
        argv[1] = argv[0];
        --argc;
        ++argv;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    return Table();
}
