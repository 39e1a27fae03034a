// A small method for link and cluster tests: it owns HaarElem polygons placed by the test
// (each with its own object record, reflectance and emission), builds the real visibility
// grid over them on request, and counts its scheduled steps. Also the analytic form factors
// that the tests compare against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "rad/HaarElem.h"
#include "rad/HRLink.h"
#include "rad/RadControl.h"
#include "rad/RadMethod.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"

class PolygonMethod : public RadMethod {
public:
    static constexpr std::size_t kMaxPolygons = 4096;

    int stageCalls = 0;
    int stopValue = 0;  // what SetStage returns

    PolygonMethod() { records.reserve(kMaxPolygons); }  // elements point into it

    // A polygon of 3 or 4 corners as its own object.
    HaarElem* Add(const std::vector<Vec3d>& corners, Color reflectance = {0.5f, 0.5f, 0.5f},
                  Color emission = {}) {
        if (records.size() >= kMaxPolygons || corners.size() < 3 || corners.size() > 4) return nullptr;
        MeshRecord record;
        record.arrays = &attributes;
        record.emission = emission;
        record.objectIndex = static_cast<std::int32_t>(records.size());
        records.push_back(record);
        auto e = std::make_unique<HaarElem>();
        for (std::size_t i = 0; i < corners.size(); ++i) {
            attributes.positions.push_back(corners[i]);
            attributes.colors.push_back(Color{});
            e->vertex[i] = static_cast<std::int32_t>(attributes.positions.size()) - 1;
            e->colorIndex[i] = e->vertex[i];
        }
        e->mesh = &records.back();
        e->reflectance = reflectance;
        e->objectIndex = record.objectIndex;
        e->ComputeGeometry();
        HaarElem* raw = e.get();
        elements.push_back(std::move(e));
        return raw;
    }

    // An axis-aligned rectangle in the plane `axis` = `at`, spanning [lo, hi] in the other two
    // axes (in cyclic order), facing +axis when up, else -axis.
    HaarElem* AddRect(int axis, double at, double lo1, double hi1, double lo2, double hi2, bool up,
                      Color reflectance = {0.5f, 0.5f, 0.5f}, Color emission = {}) {
        const int a1 = (axis + 1) % 3;
        const int a2 = (axis + 2) % 3;
        auto point = [&](double u, double v) {
            Vec3d p;
            p[axis] = at;
            p[a1] = u;
            p[a2] = v;
            return p;
        };
        // (a1 x a2) = +axis: corners counter-clockwise seen from +axis.
        std::vector<Vec3d> c = {point(lo1, lo2), point(hi1, lo2), point(hi1, hi2), point(lo1, hi2)};
        if (!up) std::swap(c[1], c[3]);
        return Add(c, reflectance, emission);
    }

    // The visibility grid over every polygon added so far.
    bool BuildGrid() {
        ComputeBoundingBox();
        return CreateRTGrid();
    }

    HaarElem* Elem(std::size_t i) { return static_cast<HaarElem*>(elements[i].get()); }
    std::size_t Count() const { return elements.size(); }

    bool CreateElements() override { return true; }
    bool Solve() override { return false; }
    std::unique_ptr<HierElem> NewMesh() override { return std::make_unique<HaarElem>(); }
    const std::vector<HierElem*>* GetElements() override { return nullptr; }
    std::vector<std::unique_ptr<HierElem>> GetFinalElements() override { return {}; }
    int SetStage(int) override {
        ++stageCalls;
        return stopValue;
    }
    void UpdateCounters() override {}
    void ColorSolution() override {}
};

// Installs fresh settings, error log, requests and a PolygonMethod for each test.
class LinkTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        RunRequests::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        ErrorLog::ResetForTesting();
        RadControl::SetInstance(&control);
        HRLink::ResetLinkCounters();
        method = std::make_unique<PolygonMethod>();
    }
    void TearDown() override {
        method.reset();
        HRLink::SetLinkLimitForTesting(0);
        RadControl::SetInstance(nullptr);
        RunRequests::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        HRLink::ResetLinkCounters();
    }
    bool Reported(int code) const {
        const std::string tag = "[" + std::to_string(code) + "]";
        return ErrorLog::ReportText().find(tag) != std::string::npos;
    }

    RadControl control;
    std::unique_ptr<PolygonMethod> method;
};

// The solver's leaves below e (elements whose flag 0x10 is clear), depth first.
inline void SolverLeaves(HRElem& e, std::vector<HRElem*>& out) {
    if (e.IsLeaf()) {
        out.push_back(&e);
        return;
    }
    e.ForEachChildDo([&out](HRElem& c) { SolverLeaves(c, out); });
}

// Area-weighted mean of channel `channel` of the radiosity over the solver's leaves of e.
inline double MeanLeafRadiosity(HRElem& e, int channel = 0) {
    std::vector<HRElem*> leaves;
    SolverLeaves(e, leaves);
    double sum = 0.0;
    double area = 0.0;
    for (HRElem* l : leaves) {
        sum += l->Area() * static_cast<double>(l->Radiosity()[channel]);
        area += l->Area();
    }
    return area > 0.0 ? sum / area : 0.0;
}

// Number of links in the lists of e and everything below it.
inline int LinksBelow(HRElem& e) {
    int n = e.LinkCount();
    e.ForEachChildDo([&n](HRElem& c) { n += LinksBelow(c); });
    return n;
}

namespace analytic {

// Differential area parallel to an a x b rectangle, on the normal through one corner, at
// height h.
inline double PointToRectCorner(double a, double b, double h) {
    const double x = a / h;
    const double y = b / h;
    const double sx = std::sqrt(1.0 + x * x);
    const double sy = std::sqrt(1.0 + y * y);
    return (x / sx * std::atan(y / sx) + y / sy * std::atan(x / sy)) / (2.0 * std::numbers::pi);
}

// Differential area parallel to an a x b rectangle, on the normal through its centre.
inline double PointToRectCenter(double a, double b, double h) { return 4.0 * PointToRectCorner(a / 2, b / 2, h); }

// Directly opposed parallel a x b rectangles at distance c.
inline double ParallelRects(double a, double b, double c) {
    const double x = a / c;
    const double y = b / c;
    const double x2 = x * x;
    const double y2 = y * y;
    const double sum = 0.5 * std::log((1 + x2) * (1 + y2) / (1 + x2 + y2)) +
                       x * std::sqrt(1 + y2) * std::atan(x / std::sqrt(1 + y2)) +
                       y * std::sqrt(1 + x2) * std::atan(y / std::sqrt(1 + x2)) - x * std::atan(x) -
                       y * std::atan(y);
    return 2.0 / (std::numbers::pi * x * y) * sum;
}

// From a w x l rectangle to an h x l rectangle at right angles sharing the edge of length l.
inline double PerpendicularRects(double w, double h, double l) {
    const double W = w / l;
    const double H = h / l;
    const double W2 = W * W;
    const double H2 = H * H;
    const double r = std::sqrt(W2 + H2);
    const double logTerm = std::log((1 + W2) * (1 + H2) / (1 + W2 + H2)) +
                           W2 * std::log(W2 * (1 + W2 + H2) / ((1 + W2) * (W2 + H2))) +
                           H2 * std::log(H2 * (1 + H2 + W2) / ((1 + H2) * (H2 + W2)));
    return (W * std::atan(1 / W) + H * std::atan(1 / H) - r * std::atan(1 / r) + 0.25 * logTerm) /
           (std::numbers::pi * W);
}

}  // namespace analytic
