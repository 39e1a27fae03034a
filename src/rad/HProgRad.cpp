// HProgRad: patches and receivers, the shooter choice, the transfer into the receivers, the
// unshot bookkeeping, the ambient term, adaptive splitting of the receivers against the same
// shot, and the eight scheduled steps of each iteration.
#include "rad/HProgRad.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "rad/HRLink.h"
#include "rad/HierElem.h"
#include "rad/HierGrid.h"
#include "rad/RadControl.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"

namespace {

constexpr int kCodeNewMesh = 139;
constexpr int kCodeGridMesh = 153;

// A receiver whose reflectance vector is shorter than this gathers nothing.
constexpr double kMinReflectance = 0.0001;
// Visibility a receiver must exceed to gather in the full transfer (children made by
// splitting gather at any visibility above 0).
constexpr double kMinVisibility = 0.0001;

// Largest unshot energy shown before the first iteration, so that the first is shown.
constexpr double kFirstShownEnergy = 1'000'000.0;

// Leaves the initial quadtree meshing of an element of this area makes at this density.
double QuadtreeLeaves(double area, double density) {
    const double threshold = 1.0 / (density * density);
    double leaves = 1.0;
    for (int depth = 0; area >= threshold && depth < HierElem::kMaxMeshDepth; ++depth) {
        area /= 4.0;
        leaves *= 4.0;
    }
    return leaves;
}

}  // namespace

HProgRad::HProgRad() = default;

HProgRad::~HProgRad() {
    display.clear();
    displayPolygons.clear();
    receivers.clear();
}

std::unique_ptr<HierElem> HProgRad::NewMesh() {
    try {
        if (control->hierElements) return std::make_unique<HierElem>();
        return std::make_unique<HierGrid>();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeNewMesh);
        throw;
    }
}

double HProgRad::Energy(std::size_t p) const {
    const Color& u = unshot[p];
    return patches[p]->area * (static_cast<double>(u.r) + u.g + u.b) / 3.0;
}

double HProgRad::PredictReceivers() const {
    const double patchDensity = control->patchSubdivisions == 0.0 ? 1e-32 : control->patchSubdivisions;
    const double elementDensity = control->elementSubdivisions;
    double total = 0.0;
    for (const auto& element : elements) {
        const auto* cells = dynamic_cast<const GridBase*>(element.get());
        const double count = cells != nullptr ? cells->PredictCells(patchDensity)
                                             : QuadtreeLeaves(element->area, patchDensity);
        total += count * QuadtreeLeaves(element->area / count, elementDensity);
        if (!(total <= static_cast<double>(kMaxReceivers))) return total;
    }
    return total;
}

bool HProgRad::CreateElements() {
    ProgressMonitor::SetTask(40);
    display.clear();
    displayPolygons.clear();
    // A density that would mesh the scene into more receivers than the memory holds is
    // refused before anything is made.
    if (!(PredictReceivers() <= static_cast<double>(kMaxReceivers))) {
        ErrorLog::Report(control->hierElements ? kCodeNewMesh : kCodeGridMesh);
        throw std::bad_alloc();
    }
    FillPatchList();

    receivers.clear();
    receiverPatch.clear();
    ProgressMonitor::SetTask(41);
    std::vector<HierElem*> list;
    for (std::size_t p = 0; p < patches.size(); ++p) {
        list.clear();
        patches[p]->MeshToDensity(list, control->elementSubdivisions);
        for (HierElem* e : list) {
            receivers.push_back(e);
            receiverPatch.push_back(static_cast<std::int32_t>(p));
        }
    }

    ProgressMonitor::SetTask(42);
    SetStartColors();
    for (HierElem* r : receivers) r->color = r->reflectance + r->ObjectEmission();
    ColorSolution();
    return true;
}

int HProgRad::SetStage(int step) {
    if (TimeLimitExceeded()) return kStop;
    control->currentStage = step;
    UpdateCounters();
    return QuitRequested() ? kStop : kGoOn;
}

void HProgRad::SetDisplayRadiosity() {
    const std::size_t n = std::min(receivers.size(), radiosity.size());
    for (std::size_t i = 0; i < n; ++i) receivers[i]->color = radiosity[i] + ambient * receivers[i]->reflectance;
}

void HProgRad::UpdateCounters() {
    const std::size_t count = std::min<std::size_t>(receivers.size(), 0x7FFFFFFF);
    ProgressMonitor::SetCounters(control->RaysForDisplay(), static_cast<int>(count), iteration);
}

void HProgRad::ColorSolution() {
    for (HierElem* r : receivers) r->CopyColorToDescendants();
    ColorVertices();
}

void HProgRad::ComputeAmbient() {
    ambient = Color{};
    if (!control->ambient || !(patchArea > 0.0)) return;
    // The light not yet shot, spread evenly over the scene and reflected on and on: a
    // guess at what the remaining iterations will add.
    Color sum;
    for (std::size_t p = 0; p < patches.size(); ++p) sum += unshot[p] * static_cast<float>(patches[p]->area);
    ambient = interreflection * sum / static_cast<float>(patchArea);
}

Color HProgRad::Transfer(const HierElem& source, const HierElem& receiver, const Color& shot,
                         double minVisibility, float& error) const {
    error = 0.0f;
    const Color& rho = receiver.reflectance;
    const double rhoLength = std::sqrt(static_cast<double>(rho.r) * rho.r + static_cast<double>(rho.g) * rho.g +
                                       static_cast<double>(rho.b) * rho.b);
    if (rhoLength < kMinReflectance) return Color{};
    double f = 0.0;
    double fError = 0.0;
    if (!HaarLink::ElementTransport(source, receiver, f, fError) || !(f > 0.0)) return Color{};
    const double v = HaarLink::MeshVisibility(source, receiver);

    // How much the received light varies over the receiver: the spread of the point form
    // factor over its corners and centre where the source is seen, and where it is partly
    // hidden (a shadow border crosses the receiver) the whole transfer. As the hierarchical
    // method's radiosity-weighted error, it is weighted by the light the shot brings and the
    // receiver reflects (channel weights 1/3) and by the receiver's area, so that weak
    // shots and small receivers are not refined further.
    double lo = source.PointFormFactor(receiver.center, receiver.normal);
    double hi = lo;
    for (int i = 0; i < receiver.CornerCount(); ++i) {
        const double p = source.PointFormFactor(receiver.Position(i), receiver.normal);
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    hi = std::max(hi, f);
    const double variation = v * (hi - lo) + 4.0 * v * (1.0 - v) * hi;
    const double reflected = (static_cast<double>(rho.r) * shot.r + static_cast<double>(rho.g) * shot.g +
                              static_cast<double>(rho.b) * shot.b) / 3.0;
    const double e = reflected * variation * receiver.area;
    error = std::isfinite(e) && e > 0.0 ? static_cast<float>(e) : 0.0f;

    if (!(v > minVisibility)) return Color{};
    return rho * static_cast<float>(f * v);
}

bool HProgRad::SplitReceiver(std::size_t i, const Color& shot) {
    HierElem* r = receivers[i];
    if (!r->HasChildren()) r->Subdivide();
    if (!r->HasChildren()) return false;
    const HierElem& source = *patches[static_cast<std::size_t>(shooter)];
    const std::int32_t p = receiverPatch[i];
    const double area = patches[static_cast<std::size_t>(p)]->area;
    const Color old = coefficients[i];
    const Color base = radiosity[i];

    Color c[4];
    float e[4];
    Color gathered;
    for (int k = 0; k < 4; ++k) {
        c[k] = Transfer(source, *r->Child(k), shot, 0.0, e[k]);
        gathered += c[k] * static_cast<float>(r->Child(k)->area);
    }
    // The patch's unshot light held the receiver's share of this shot; the children's
    // shares replace it.
    if (area > 0.0) {
        unshot[static_cast<std::size_t>(p)] +=
            shot * (gathered - old * static_cast<float>(r->area)) / static_cast<float>(area);
    }
    for (int k = 0; k < 4; ++k) {
        const Color b = base + (c[k] - old) * shot;
        if (k == 0) {
            receivers[i] = r->Child(0);
            coefficients[i] = c[0];
            errors[i] = e[0];
            radiosity[i] = b;
            continue;
        }
        receivers.push_back(r->Child(k));
        receiverPatch.push_back(p);
        coefficients.push_back(c[k]);
        errors.push_back(e[k]);
        radiosity.push_back(b);
    }
    return true;
}

bool HProgRad::Solve() {
    ProgressMonitor::SetTask(38);
    ProgressMonitor::BeginSteps(0, 100, 1);
    ProgressMonitor::SetStepPosition(1);
    ResetStatistics();
    display.clear();
    displayPolygons.clear();
    iteration = 0;
    firstMaxEnergy = 0.0;
    maxEnergy = 0.0;
    shooter = 0;

    unshot.resize(patches.size());
    for (std::size_t p = 0; p < patches.size(); ++p) unshot[p] = patches[p]->ObjectEmission();
    radiosity.resize(receivers.size());
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        radiosity[i] = unshot[static_cast<std::size_t>(receiverPatch[i])];
    }
    coefficients.assign(receivers.size(), Color{});
    errors.assign(receivers.size(), 0.0f);
    ambient = Color{};
    if (SetStage(1) != kGoOn) return false;

    // The mean reflectance of the scene and the factor 1 / (1 - mean) by which light keeps
    // being reflected in a closed scene of that reflectance.
    patchArea = 0.0;
    double rhoSum[3] = {0.0, 0.0, 0.0};
    for (const HierElem* patch : patches) {
        patchArea += patch->area;
        for (int ch = 0; ch < 3; ++ch) rhoSum[ch] += patch->reflectance[ch] * patch->area;
    }
    for (int ch = 0; ch < 3; ++ch) {
        double mean = patchArea > 0.0 ? rhoSum[ch] / patchArea : 0.0;
        mean = std::clamp(std::isfinite(mean) ? mean : 0.0, 0.0, kMaxMeanReflectance);
        interreflection[ch] = static_cast<float>(1.0 / (1.0 - mean));
    }
    ComputeAmbient();

    ProgressMonitor::BeginSteps(0, 100, 1);
    ProgressMonitor::SetStepPosition(0);
    double lastShown = kFirstShownEnergy;
    if (patches.empty()) return SetStage(8) == kGoOn;

    for (;;) {
        if (SetStage(2) != kGoOn) return false;
        // The patch with the most unshot energy; ties keep the earlier patch.
        shooter = 0;
        maxEnergy = Energy(0);
        for (std::size_t p = 1; p < patches.size(); ++p) {
            const double e = Energy(p);
            if (e > maxEnergy) {
                maxEnergy = e;
                shooter = static_cast<std::int32_t>(p);
            }
        }
        const Color shot = unshot[static_cast<std::size_t>(shooter)] * static_cast<float>(control->errorDivisor);
        // With nothing left to shoot (a scene whose lights are all dark) the transfers would
        // all be zero: no rays are cast for them.
        const bool shooting = maxEnergy > 0.0;
        if (SetStage(3) != kGoOn) return false;

        const HierElem& source = *patches[static_cast<std::size_t>(shooter)];
        coefficients.resize(receivers.size());
        errors.resize(receivers.size());
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            coefficients[i] = shooting ? Transfer(source, *receivers[i], shot, kMinVisibility, errors[i]) : Color{};
            if (!shooting) errors[i] = 0.0f;
        }
        if (SetStage(4) != kGoOn) return false;

        unshot[static_cast<std::size_t>(shooter)] -= shot;
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            const Color d = coefficients[i] * shot;
            radiosity[i] += d;
            const auto p = static_cast<std::size_t>(receiverPatch[i]);
            const double area = patches[p]->area;
            if (area > 0.0) unshot[p] += d * static_cast<float>(receivers[i]->area / area);
        }
        ComputeAmbient();

        // Refine against the same shot until no receiver needs splitting.
        for (;;) {
            SetDisplayRadiosity();
            if (SetStage(5) != kGoOn) return false;
            bool split = false;
            if (shooting) {
                const std::size_t n = receivers.size();
                for (std::size_t i = 0; i < n && receivers.size() + 3 <= kMaxReceivers; ++i) {
                    if (receivers[i]->area >= control->kAError && errors[i] > control->kFError) {
                        split = SplitReceiver(i, shot) || split;
                    }
                }
            }
            if (SetStage(6) != kGoOn) return false;
            if (!split) break;
        }

        ++iteration;
        bool done = false;
        if (iteration == 1) {
            firstMaxEnergy = maxEnergy;
        } else {
            const bool capped = control->iterationCap > 0 && iteration >= control->iterationCap;
            done = capped || control->error * firstMaxEnergy > maxEnergy || QuitRequested();
        }
        if (!shooting) done = true;

        if (maxEnergy < lastShown) {
            double percent = maxEnergy > 0.0 ? control->error * firstMaxEnergy / maxEnergy * 100.0 : 100.0;
            percent = std::clamp(std::isfinite(percent) ? percent : 100.0, 0.0, 100.0);
            ProgressMonitor::SetStepPosition(static_cast<int>(percent));
            ProgressMonitor::SetTaskText("Solved: %3.2f%%", percent);
            lastShown = maxEnergy;
        }
        if (SetStage(7) != kGoOn) return false;
        if (done) return SetStage(8) == kGoOn;
    }
}

const std::vector<HierElem*>* HProgRad::GetElements() {
    display.clear();
    displayPolygons.clear();
    SetDisplayRadiosity();
    ColorSolution();
    if (!control->expand) {
        display = receivers;
        return &display;
    }
    std::vector<HierElem*> leaves;
    for (HierElem* r : receivers) r->CollectLeaves(leaves, r->objectIndex);
    displayPolygons = FinalPolygonsOf(leaves);
    display.reserve(displayPolygons.size());
    for (const auto& p : displayPolygons) display.push_back(p.get());
    return &display;
}

std::vector<std::unique_ptr<HierElem>> HProgRad::GetFinalElements() {
    SetDisplayRadiosity();
    ColorSolution();
    std::vector<HierElem*> leaves;
    for (HierElem* r : receivers) r->CollectLeaves(leaves, r->objectIndex);
    return FinalPolygonsOf(leaves);
}
