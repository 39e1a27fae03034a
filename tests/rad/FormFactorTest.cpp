// Form factors against independent values: closed-form point-to-rectangle and
// rectangle-to-rectangle factors, brute-force integration of the differential kernel, and
// the far-field limit of the point formula.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "LinkTestScene.h"
#include "rad/HRLink.h"

namespace {

class FormFactorTest : public LinkTestBase {};

// Mean of the exact point form factor from `source` over a receiver rectangle
// origin + u * a + v * b (a, b in [0, 1]) with normal n, by an n x n midpoint rule.
double MeanOverRect(const HRMeshElem& source, const Vec3d& origin, const Vec3d& a, const Vec3d& b,
                    const Vec3d& n, int steps) {
    double sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const Vec3d p = origin + a * ((i + 0.5) / steps) + b * ((j + 0.5) / steps);
            sum += source.ExactFormFactor(p, n);
        }
    }
    return sum / (steps * steps);
}

// The differential kernel cos * cos / (pi r^2) integrated over the parallelogram
// p0 + s (p1 - p0) + t (p3 - p0) by brute force, seen from point p with normal n.
double BruteForcePointToParallelogram(const Vec3d& p0, const Vec3d& p1, const Vec3d& p3, const Vec3d& p,
                                      const Vec3d& n, int steps) {
    const Vec3d e1 = p1 - p0;
    const Vec3d e2 = p3 - p0;
    const Vec3d cross = Cross(e1, e2);
    const double area = cross.Length();
    const Vec3d ns = cross / area;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const Vec3d q = p0 + e1 * ((i + 0.5) / steps) + e2 * ((j + 0.5) / steps);
            const Vec3d d = q - p;
            const double r2 = d.LengthSquared();
            const double cr = Dot(n, d);
            const double cs = -Dot(ns, d);
            if (cr > 0.0 && cs > 0.0) sum += cr * cs / (std::numbers::pi * r2 * r2);
        }
    }
    return sum * area / (steps * steps);
}

// The literal reference values of the two classic configurations agree with the closed
// forms that the other tests use.
TEST_F(FormFactorTest, ClosedFormsGiveTheReferenceValues) {
    EXPECT_NEAR(analytic::ParallelRects(1, 1, 1), 0.19982, 5e-6);
    EXPECT_NEAR(analytic::PerpendicularRects(1, 1, 1), 0.20004, 5e-6);
}

// Exact point-to-polygon form factor against the closed form for a point on the normal
// through the centre or a corner of a rectangle.
TEST_F(FormFactorTest, ExactPointToRectangleMatchesClosedForm) {
    struct Case {
        double a, b, h;
        bool atCenter;
    };
    const Case cases[] = {
        {1, 1, 1, true}, {1, 1, 1, false}, {2, 0.5, 0.3, true}, {0.2, 3, 2, false}, {1, 1, 0.01, true},
        {1, 1, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b << " h=" << c.h << " centre=" << c.atCenter);
        PolygonMethod m;
        HaarElem* s = m.AddRect(2, 0.0, 0, c.a, 0, c.b, true);
        const Vec3d p = c.atCenter ? Vec3d{c.a / 2, c.b / 2, c.h} : Vec3d{0, 0, c.h};
        const double expected = c.atCenter ? analytic::PointToRectCenter(c.a, c.b, c.h)
                                           : analytic::PointToRectCorner(c.a, c.b, c.h);
        EXPECT_NEAR(s->ExactFormFactor(p, {0, 0, -1}), expected, 1e-12 + 1e-10 * expected);
    }
}

// A square cut along its diagonal: seen from above the corner on the diagonal, each half
// has half the square's form factor, and the two triangles add up to the square.
TEST_F(FormFactorTest, ExactPointToTrianglesAddUpToTheSquare) {
    for (double h : {0.1, 0.7, 3.0}) {
        SCOPED_TRACE(h);
        PolygonMethod m;
        HaarElem* lower = m.Add({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        HaarElem* upper = m.Add({{0, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        const Vec3d p{0, 0, h};
        const double square = analytic::PointToRectCorner(1, 1, h);
        EXPECT_NEAR(lower->ExactFormFactor(p, {0, 0, -1}), square / 2, 1e-12);
        EXPECT_NEAR(upper->ExactFormFactor(p, {0, 0, -1}), square / 2, 1e-12);
    }
}

// Random tilted configurations (source wholly in front of the receiving point and the
// point in front of the source): the contour formula equals brute-force integration.
TEST_F(FormFactorTest, ExactPointFormFactorMatchesBruteForceInTiltedConfigurations) {
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int tested = 0;
    while (tested < 8) {
        // Source parallelogram around the origin in a random plane.
        Vec3d ns = Vec3d{unit(rng), unit(rng), unit(rng)}.Normalized();
        if (ns.Length() < 0.5) continue;
        Vec3d t1 = Cross(ns, Vec3d{0.3, 0.5, 0.8}).Normalized() * (0.5 + 0.5 * std::fabs(unit(rng)));
        Vec3d t2 = Cross(ns, t1).Normalized() * (0.5 + 0.5 * std::fabs(unit(rng)));
        t2 += t1 * (0.3 * unit(rng));  // a skewed parallelogram
        const Vec3d p0 = t1 * -0.5 - t2 * 0.5;
        const Vec3d p1 = p0 + t1;
        const Vec3d p3 = p0 + t2;
        const Vec3d p2 = p1 + t2;
        if (Dot(Cross(p1 - p0, p2 - p0), ns) < 0.0) continue;  // keep the normal as drawn
        const Vec3d p = ns * (0.3 + 1.5 * std::fabs(unit(rng))) + Vec3d{unit(rng), unit(rng), unit(rng)} * 0.4;
        if (Dot(p, ns) <= 0.1) continue;
        const Vec3d n = Vec3d{unit(rng), unit(rng), unit(rng)}.Normalized();
        bool allInFront = true;
        for (const Vec3d& c : {p0, p1, p2, p3}) allInFront = allInFront && Dot(n, c - p) > 0.05;
        if (!allInFront) continue;
        ++tested;
        PolygonMethod m;
        HaarElem* s = m.Add({p0, p1, p2, p3});
        const double brute = BruteForcePointToParallelogram(p0, p1, p3, p, n, 400);
        EXPECT_NEAR(s->ExactFormFactor(p, n), brute, 2e-4 * brute + 1e-6) << "case " << tested;
    }
}

// Area-to-area factors as the mean of the exact point factor over the receiver.
TEST_F(FormFactorTest, AreaAveragedExactFactorGivesTheClassicPairs) {
    PolygonMethod m;
    HaarElem* floor = m.AddRect(2, 0.0, 0, 1, 0, 1, true);
    // Directly opposed unit squares at distance 1.
    const double opposed = MeanOverRect(*floor, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 120);
    EXPECT_NEAR(opposed, 0.19982, 1e-4);
    // A unit wall standing on the floor's edge x = 0, facing +x.
    const double perpendicular = MeanOverRect(*floor, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 400);
    EXPECT_NEAR(perpendicular, 0.20004, 3e-4);
}

// Far away the point formula A cos cos / (pi r^2) approaches the closed form from above,
// with a relative excess of the order of (size / distance)^2; close by it hands over to the
// exact factor.
TEST_F(FormFactorTest, PointFormulaConvergesToClosedFormWithDistance) {
    PolygonMethod m;
    HaarElem* s = m.AddRect(2, 0.0, -0.5, 0.5, -0.5, 0.5, true);
    control.formFactorMode = 0;  // the point formula everywhere
    double lastExcess = 1e9;
    for (double h : {1.0, 2.0, 4.0, 8.0, 16.0}) {
        SCOPED_TRACE(h);
        const double exact = analytic::PointToRectCenter(1, 1, h);
        const double excess = s->PointFormFactor({0, 0, h}, {0, 0, -1}) / exact - 1.0;
        EXPECT_GT(excess, 0.0);
        EXPECT_LT(excess, 1.0 / (h * h));
        EXPECT_LT(excess, lastExcess);
        lastExcess = excess;
    }
    control.formFactorMode = 1;
    for (double h : {0.05, 0.3, 1.0}) {
        SCOPED_TRACE(h);
        EXPECT_NEAR(s->PointFormFactor({0, 0, h}, {0, 0, -1}), analytic::PointToRectCenter(1, 1, h), 1e-12);
    }
}

// A point on the line of a source edge: that edge's term is 0.5 inside the edge, 0.125 at
// its end and 0 beyond it. The receiving normal lies in the source plane here, so every
// other edge contributes nothing.
TEST_F(FormFactorTest, PointOnAnEdgeLineUsesTheDegenerateTerms) {
    PolygonMethod m;
    HaarElem* s = m.AddRect(2, 0.0, 0, 1, 0, 1, true);
    struct Case {
        Vec3d p, n;
        double expected;
    };
    const Case cases[] = {
        {{0.5, 0, 0}, {0, 1, 0}, 0.5},                                   // inside edge 0
        {{0, 0, 0}, Vec3d{1, 1, 0}.Normalized(), 0.25},                  // a corner: two edges at 0.125
        {{2, 0, 0}, {0, 1, 0}, 0.0},                                     // beyond the edge
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(s->ExactFormFactor(c.p, c.n), c.expected) << c.p.x << "," << c.p.y;
    }
}

// Element-to-element factors by form-factor mode, for opposed unit squares at distance 1
// (near: the exact factor at the centre, the corners, or both) and at distance 10 (far:
// the centre-to-centre formula whatever the mode).
TEST_F(FormFactorTest, ElementFormFactorByMode) {
    PolygonMethod m;
    HaarElem* s = m.AddRect(2, 0.0, 0, 1, 0, 1, true);
    HaarElem* near = m.AddRect(2, 1.0, 0, 1, 0, 1, false);
    HaarElem* far = m.AddRect(2, 10.0, 0, 1, 0, 1, false);
    const double centre = analytic::PointToRectCenter(1, 1, 1);
    const double corner = analytic::PointToRectCorner(1, 1, 1);
    struct Case {
        int mode;
        const HaarElem* receiver;
        double expected;
    };
    const Case cases[] = {
        {0, near, 1.0 / std::numbers::pi},
        {1, near, centre},
        {2, near, corner},
        {3, near, (2 * centre + 4 * corner) / 6},
        {0, far, 1.0 / (100 * std::numbers::pi)},
        {1, far, 1.0 / (100 * std::numbers::pi)},
        {3, far, 1.0 / (100 * std::numbers::pi)},
    };
    for (const Case& c : cases) {
        control.formFactorMode = c.mode;
        EXPECT_NEAR(HaarLink::ElementFormFactor(*s, *c.receiver), c.expected, 1e-12) << "mode " << c.mode;
    }
    // Facing away, or side by side in one plane: nothing.
    control.formFactorMode = 1;
    HaarElem* beside = m.AddRect(2, 0.0, 2, 3, 0, 1, true);
    EXPECT_EQ(HaarLink::ElementFormFactor(*s, *beside), 0.0);
    HaarElem* behind = m.AddRect(2, -1.0, 0, 1, 0, 1, true);
    EXPECT_EQ(HaarLink::ElementFormFactor(*s, *behind), 0.0);
}

// The 8 x 8 sampled factor approximates the area-averaged factor; its error is the spread
// of the samples. A triangular receiver is sampled on the triangle only: with the source
// under the triangle's missing half, sampling the whole parallelogram would overshoot.
TEST_F(FormFactorTest, SampledFormFactorApproximatesTheAreaMean) {
    PolygonMethod m;
    HaarElem* s = m.AddRect(2, 0.0, 0, 1, 0, 1, true);
    HaarElem* r = m.AddRect(2, 1.0, 0, 1, 0, 1, false);
    double transport = 0.0, error = 0.0;
    HaarLink::SampledFormFactor(*s, *r, transport, error);
    EXPECT_NEAR(transport, 0.19982, 0.01 * 0.19982);
    EXPECT_NEAR(error, analytic::PointToRectCenter(1, 1, 1) - analytic::PointToRectCorner(1, 1, 1), 0.03);

    // Triangle over x + y <= 1 at z = 1 facing down; the source square 0.5 below it, under
    // x, y in [0.6, 1].
    HaarElem* tri = m.Add({{1, 0, 1}, {0, 0, 1}, {0, 1, 1}});
    HaarElem* corner = m.AddRect(2, 0.5, 0.6, 1, 0.6, 1, true);
    ASSERT_NEAR(tri->normal.z, -1.0, 1e-12);
    double triMean = 0.0;
    double squareMean = 0.0;
    int inside = 0;
    const int steps = 400;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const double x = (i + 0.5) / steps;
            const double y = (j + 0.5) / steps;
            const double f = corner->ExactFormFactor({x, y, 1}, {0, 0, -1});
            squareMean += f;
            if (x + y < 1.0) {
                triMean += f;
                ++inside;
            }
        }
    }
    triMean /= inside;
    squareMean /= steps * steps;
    ASSERT_GT(squareMean, 1.5 * triMean);  // the case tells the two apart
    HaarLink::SampledFormFactor(*corner, *tri, transport, error);
    // The 8 x 8 rule is a midpoint rule on the triangle; this close to the source its own
    // discretisation error is a few percent.
    EXPECT_NEAR(transport, triMean, 0.06 * triMean);
}

// CalcTransport: transport and error of a HaarLink are the element factor (or the sampled
// pair in mode 4); elements that exchange nothing make no link, for either link class.
TEST_F(FormFactorTest, LinksBetweenElementsThatSeeNothingAreRefused) {
    HaarElem* a = method->AddRect(2, 0.0, 0, 1, 0, 1, true);
    HaarElem* b = method->AddRect(2, 0.0, 2, 3, 0, 1, true);  // same plane
    HaarElem* c = method->AddRect(2, 1.0, 0, 1, 0, 1, false);
    for (int mode : {1, 4}) {
        control.formFactorMode = mode;
        HaarLink side;
        EXPECT_FALSE(side.MakeLink(a, b, nullptr, false));
        EXPECT_EQ(side.transport, 0.0);
        EXPECT_EQ(side.error, 0.0);
        GenLink gen;
        EXPECT_FALSE(gen.MakeLink(a, b, nullptr, false));
        HaarLink facing;
        ASSERT_TRUE(facing.MakeLink(a, c, nullptr, false));
        if (mode == 1) {
            EXPECT_DOUBLE_EQ(facing.transport, HaarLink::ElementFormFactor(*a, *c));
            EXPECT_DOUBLE_EQ(facing.error, facing.transport);
        } else {
            double t = 0.0, e = 0.0;
            HaarLink::SampledFormFactor(*a, *c, t, e);
            EXPECT_DOUBLE_EQ(facing.transport, t);
            EXPECT_DOUBLE_EQ(facing.error, e);
        }
    }
}

}  // namespace
