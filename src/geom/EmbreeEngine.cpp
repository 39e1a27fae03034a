// EmbreeEngine: the visibility queries through Embree. All usable triangles go into one scene as
// one triangle mesh; sidedness, the excluded triangle and the open ends of a segment are applied
// by an intersection filter given with each query, so that the answers follow the same rules as
// the grid's.
#ifdef ORVANTH_HAVE_EMBREE

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "geom/VisibilityEngine.h"
#include "report/ErrorLog.h"

namespace {

constexpr std::uint8_t kFront = 1;
constexpr std::uint8_t kBack = 2;

// What a filter needs of one triangle of the scene, by Embree primitive number.
struct Prim {
    double n[3];             // the triangle's (unnormalised) normal; its sign decides the side
    std::uint8_t hitSides;   // kFront / kBack accepted by first-hit queries
    std::uint8_t occlSides;  // the same for blocked-segment queries
};

// The context of one query: Embree's context first, so that a filter can reach the rest.
struct QueryContext {
    RTCIntersectContext base;
    const std::vector<Prim>* prims;
    std::int32_t exclude;  // primitive never hit, -1 for none
    double dir[3];         // the query direction in double precision
    double tLow;           // crossings at or below this do not count
    double tHigh;          // crossings at or above this do not count
    bool occlusion;
};

bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Filter(const RTCFilterFunctionNArguments* args) {
    const auto* ctx = reinterpret_cast<const QueryContext*>(args->context);
    for (unsigned int i = 0; i < args->N; ++i) {
        if (args->valid[i] != -1) continue;
        const unsigned int prim = RTCHitN_primID(args->hit, args->N, i);
        const double t = RTCRayN_tfar(args->ray, args->N, i);
        bool accept = static_cast<std::int32_t>(prim) != ctx->exclude && t > ctx->tLow && t < ctx->tHigh;
        if (accept) {
            const Prim& p = (*ctx->prims)[prim];
            const double denom = p.n[0] * ctx->dir[0] + p.n[1] * ctx->dir[1] + p.n[2] * ctx->dir[2];
            const std::uint8_t sides = ctx->occlusion ? p.occlSides : p.hitSides;
            accept = (sides & (denom < 0.0 ? kFront : (denom > 0.0 ? kBack : 0))) != 0;
        }
        if (!accept) args->valid[i] = 0;
    }
}

class EmbreeEngine : public VisibilityEngine {
public:
    ~EmbreeEngine() override {
        if (scene_ != nullptr) rtcReleaseScene(scene_);
        if (device_ != nullptr) rtcReleaseDevice(device_);
    }

    bool Build(RT_Object& object) {
        device_ = rtcNewDevice(nullptr);
        if (device_ == nullptr) return false;
        scene_ = rtcNewScene(device_);
        // Filters are set per query: the common blocked-segment query (every occluder two-sided,
        // nothing excluded) runs without one.
        rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
        rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);
        const int count = object.TriangleCount();
        std::vector<std::uint32_t> kept;
        kept.reserve(static_cast<std::size_t>(count));
        primOf_.assign(static_cast<std::size_t>(count), -1);
        const bool objectOn = (object.mask & 1u) != 0;
        const int vertexCount = object.VertexCount();
        for (int i = 0; i < count && objectOn; ++i) {
            const RT_Triangle& t = object.Triangle(i);
            if (t.kind != 0 || (t.flags & kTriIgnore) != 0) continue;
            const bool inRange = t.i0 >= 0 && t.i0 < vertexCount && t.i1 >= 0 && t.i1 < vertexCount &&
                                 t.i2 >= 0 && t.i2 < vertexCount;
            if (!inRange || !Finite(object.Position(t.i0)) || !Finite(object.Position(t.i1)) ||
                !Finite(object.Position(t.i2)) || !Finite(t.normal) || !std::isfinite(t.offset))
                continue;
            primOf_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(kept.size());
            kept.push_back(static_cast<std::uint32_t>(i));
        }
        triangles_.clear();
        prims_.clear();
        triangles_.reserve(kept.size());
        prims_.reserve(kept.size());
        for (std::uint32_t i : kept) {
            const RT_Triangle& t = object.Triangle(static_cast<int>(i));
            triangles_.push_back(&t);
            Prim p{};
            p.n[0] = t.normal.x;
            p.n[1] = t.normal.y;
            p.n[2] = t.normal.z;
            p.hitSides = kFront | ((t.flags & kTriTwoSidedHit) ? kBack : 0);
            p.occlSides = kFront | ((t.flags & kTriTwoSidedOccl) ? kBack : 0);
            if ((t.flags & kTriTwoSidedOccl) == 0) oneSidedOccluders_ = true;
            prims_.push_back(p);
        }
        if (!kept.empty()) {
            RTCGeometry geom = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
            auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                   3 * sizeof(float), static_cast<std::size_t>(vertexCount)));
            auto* ib = static_cast<std::uint32_t*>(rtcSetNewGeometryBuffer(
                geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(std::uint32_t), kept.size()));
            if (vb == nullptr || ib == nullptr) {
                rtcReleaseGeometry(geom);
                return false;
            }
            for (int v = 0; v < vertexCount; ++v) {
                const Vec3d& p = object.Position(v);
                // Positions that are not finite belong to no kept triangle; Embree gets zero.
                const bool ok = Finite(p);
                vb[3 * v + 0] = ok ? static_cast<float>(p.x) : 0.0f;
                vb[3 * v + 1] = ok ? static_cast<float>(p.y) : 0.0f;
                vb[3 * v + 2] = ok ? static_cast<float>(p.z) : 0.0f;
            }
            for (std::size_t k = 0; k < kept.size(); ++k) {
                const RT_Triangle& t = object.Triangle(static_cast<int>(kept[k]));
                ib[3 * k + 0] = static_cast<std::uint32_t>(t.i0);
                ib[3 * k + 1] = static_cast<std::uint32_t>(t.i1);
                ib[3 * k + 2] = static_cast<std::uint32_t>(t.i2);
            }
            rtcCommitGeometry(geom);
            rtcAttachGeometry(scene_, geom);
            rtcReleaseGeometry(geom);
        }
        rtcCommitScene(scene_);
        object_ = &object;
        return rtcGetDeviceError(device_) == RTC_ERROR_NONE;
    }

    VisibilityEngineKind Kind() const override { return VisibilityEngineKind::Embree; }

    bool Occluded(const Vec3d& from, const Vec3d& to, const RT_Triangle* exclude) const override {
        const Vec3d d = to - from;
        if (!(d.LengthSquared() >= 1e-15)) return false;  // as the grid: also not finite
        QueryContext ctx;
        Start(ctx, d, exclude, true);
        ctx.tLow = kRayEpsilon;
        ctx.tHigh = 1.0 - kRayEpsilon;
        RTCRay ray = MakeRay(from, d, 1.0f);
        if (ctx.exclude < 0 && !oneSidedOccluders_) {
            // No rule to apply but the open ends: the segment's parameter range, short of both
            // ends by the smallest steps single precision has there.
            ctx.base.filter = nullptr;
            ray.tnear = std::numeric_limits<float>::denorm_min();
            ray.tfar = std::nextafter(1.0f, 0.0f);
        }
        rtcOccluded1(scene_, &ctx.base, &ray);
        return ray.tfar < 0.0f;
    }

    bool FirstHit(const Vec3d& origin, const Vec3d& direction, RT_Hit& hit, const RT_Triangle* exclude) const override {
        hit = RT_Hit{};
        if (!Finite(origin) || !Finite(direction)) return false;
        if (direction.x == 0.0 && direction.y == 0.0 && direction.z == 0.0) return false;
        QueryContext ctx;
        Start(ctx, direction, exclude, false);
        ctx.tLow = std::nextafter(kRayEpsilon, 0.0);  // t >= 1e-15
        ctx.tHigh = std::numeric_limits<double>::infinity();
        RTCRayHit rh;
        rh.ray = MakeRay(origin, direction, std::numeric_limits<float>::infinity());
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene_, &ctx.base, &rh);
        if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
        hit.triangle = triangles_[rh.hit.primID];
        hit.distance = rh.ray.tfar;
        hit.slot = static_cast<int>(rh.hit.primID);
        return true;
    }

private:
    void Start(QueryContext& ctx, const Vec3d& d, const RT_Triangle* exclude, bool occlusion) const {
        rtcInitIntersectContext(&ctx.base);
        ctx.base.filter = Filter;
        ctx.prims = &prims_;
        ctx.exclude = -1;
        if (exclude != nullptr && exclude->owner == object_ && exclude->index >= 0 &&
            static_cast<std::size_t>(exclude->index) < primOf_.size())
            ctx.exclude = primOf_[static_cast<std::size_t>(exclude->index)];
        ctx.dir[0] = d.x;
        ctx.dir[1] = d.y;
        ctx.dir[2] = d.z;
        ctx.occlusion = occlusion;
    }

    static RTCRay MakeRay(const Vec3d& o, const Vec3d& d, float tfar) {
        RTCRay ray{};
        ray.org_x = static_cast<float>(o.x);
        ray.org_y = static_cast<float>(o.y);
        ray.org_z = static_cast<float>(o.z);
        ray.dir_x = static_cast<float>(d.x);
        ray.dir_y = static_cast<float>(d.y);
        ray.dir_z = static_cast<float>(d.z);
        ray.tnear = 0.0f;
        ray.tfar = tfar;
        ray.mask = 0xffffffffu;
        ray.flags = 0;
        return ray;
    }

    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
    const RT_Object* object_ = nullptr;
    std::vector<Prim> prims_;                     // by primitive
    std::vector<const RT_Triangle*> triangles_;   // by primitive
    std::vector<std::int32_t> primOf_;            // object triangle index -> primitive, -1 left out
    bool oneSidedOccluders_ = false;              // some triangle blocks from its front only
};

}  // namespace

std::unique_ptr<VisibilityEngine> MakeEmbreeEngine(RT_Object& object) {
    auto engine = std::make_unique<EmbreeEngine>();
    if (!engine->Build(object)) return nullptr;
    return engine;
}

#endif  // ORVANTH_HAVE_EMBREE
