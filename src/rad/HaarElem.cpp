// HaarElem: piecewise-constant radiosity on a mesh element — push-pull, leaf radiosity,
// received light, and transport into the element by sampling the source.
#include "rad/HaarElem.h"

#include <algorithm>
#include <new>

#include "rad/RadControl.h"
#include "report/ErrorLog.h"

namespace {
constexpr int kCodeNew = 129;
}

std::unique_ptr<HierElem> HaarElem::New() const {
    try {
        return std::make_unique<HaarElem>();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeNew);
        throw;
    }
}

void HaarElem::InitFromParent(HierElem& p) {
    HierElem::InitFromParent(p);
    if (HRMeshElem* solver = p.AsSolverElem()) B = solver->Radiosity();
}

double HaarElem::RadiosityChange() const {
    const Color d = B - savedB;
    return static_cast<double>(kChannelWeight) * d.r + static_cast<double>(kChannelWeight) * d.g +
           static_cast<double>(kChannelWeight) * d.b;
}

void HaarElem::Push() {
    for (int i = 0; i < 4; ++i) {
        if (HRMeshElem* c = SolverChild(i)) c->Radiosity() = B;
    }
}

void HaarElem::Pull() {
    if (!HasChildren()) return;
    // Four children of equal area: the area-weighted mean is the plain mean.
    Color sum;
    for (int i = 0; i < 4; ++i) {
        if (HRMeshElem* c = SolverChild(i)) sum += c->Radiosity();
    }
    B = sum / 4.0f;
}

void HaarElem::SaveAndClearRadiosity() {
    savedB = B;
    B = Color{};
}

void HaarElem::CalcLeafRadiosity() { B = reflectance * B + ObjectEmission(); }

void HaarElem::ReceiveFromDirection(const Color& value, const Vec3d& direction) {
    const double k = Dot(normal, direction);
    if (k > 0.0) gathered += value * static_cast<float>(k);
}

void HaarElem::Intensity(Color& out, const Vec3d& direction) const {
    out = B * static_cast<float>(EltProjArea(direction));
}

void HaarElem::EltSampleTransport(int count, const Vec3d* points, const Vec3d* normals,
                                  double* out) const {
    for (int k = 0; k < count; ++k) out[k] = PointFormFactor(points[k], normals[k]);
}

double HaarElem::EltCalcTransport(HRElem* source, double& out) {
    if (source == nullptr || source == this) {
        out = 0.0;
        return 0.0;
    }
    const RadControl& rc = RadControl::Instance();
    if (!rc.sampledTransport) {
        source->EltSampleTransport(1, &center, &normal, &out);
        return out;
    }
    // Sample the source's form factor over the receiver: at jittered points, or at the
    // corners and the centre; the spread of the values is the error estimate.
    Vec3d points[kJitteredCount];
    int count = 0;
    if (rc.cornerSampling) {
        for (int i = 0; i < CornerCount(); ++i) points[count++] = Position(i);
        points[count++] = center;
    } else {
        JitteredPoints(source, points);
        count = kJitteredCount;
    }
    Vec3d normals[kJitteredCount];
    std::fill(normals, normals + count, normal);
    double values[kJitteredCount];
    source->EltSampleTransport(count, points, normals, values);
    double sum = 0.0;
    double lo = values[0];
    double hi = values[0];
    for (int k = 0; k < count; ++k) {
        sum += values[k];
        lo = std::min(lo, values[k]);
        hi = std::max(hi, values[k]);
    }
    out = sum / count;
    return hi - lo;
}
