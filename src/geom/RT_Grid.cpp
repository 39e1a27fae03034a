// RT_Grid: cell layout, entering triangles, lazy nesting and the two ray-casting queries.
//
// Cell lists are chains of entries in a per-grid pool; once a grid is complete they are laid out
// one after another in list order, each entry carrying its triangle's plane, so that a walk reads a
// cell as one block. The rest of what the queries need of a triangle (sidedness, vertices projected
// along the dominant axis) sits in one table shared by a grid and all its nested grids.
#include "geom/RT_Grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include "math/BoxMath.h"
#include "report/ErrorLog.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A blocked-segment walk stops once the cell it is in reaches beyond the segment's end (t = 1);
// the margin covers the rounding accumulated in the walk's crossing parameters.
constexpr double kSegmentEndMargin = 1e-9;
// A cell's triangles are tested only for crossings within the stretch of the ray inside the cell,
// widened by this share of a cell crossing so that rounding in the walk and in the cell entry
// cannot lose a crossing that lies on a cell face. A triangle crossed farther along also lies in
// the cell that holds the crossing and is found there.
constexpr double kWindowSlack = 1e-9;
// A segment is blocked only by crossings with 1e-15 < t < 1 - 1e-15: the smallest and the largest
// such doubles.
const double kSegmentLow = std::nextafter(kRayEpsilon, kInf);
const double kSegmentHigh = std::nextafter(1.0 - kRayEpsilon, -kInf);
// Merging a crowded cell into an existing nested grid: volume ratio to beat, and the largest side
// of the merged box in units of this grid's side.
constexpr double kMergeRatioStart = 3.0;
constexpr double kMergeSideLimit = 0.2;
// A nested grid is kept when its triangles per estimated cell reach this, scaled by level.
constexpr double kSparseLimit = 0.05;
// Most entries passed over to place a new large triangle in its cell's order.
constexpr int kMaxOrderSteps = 64;

// Sides a triangle is accepted from: bit 0 when the ray meets its front (normal . d < 0), bit 1
// its back (normal . d > 0). 0 leaves it out of the query.
constexpr std::uint8_t kFront = 1;
constexpr std::uint8_t kBack = 2;

// Projection axes by dominant axis: 0 -> (y, z), 1 -> (z, x), 2 -> (x, y).
constexpr int kProjU[3] = {1, 2, 0};
constexpr int kProjV[3] = {2, 0, 1};

bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double MaxSide(const Vec3d& lo, const Vec3d& hi) {
    return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

double Volume(const Vec3d& lo, const Vec3d& hi) { return (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z); }

}  // namespace

// A triangle's plane: copied into every cell entry of the triangle, since every test reads it and
// most tests end with it.
struct PlaneTri {
    double n[3];
    double offset;
};

// The rest of a triangle, read only when its plane is crossed within the cell's window.
struct ShapeTri {
    double nd;                 // the normal's dominant component
    double b[2], e1[2];        // projected p1 and p2 - p1
    double c[2], e2[2];        // projected p2 and p0 - p2
    std::uint8_t axis;
    std::uint8_t hitSides;     // kFront / kBack accepted by FindHit; 0 leaves it out
    std::uint8_t occlSides;    // the same for IsOccluded
};

// Build-time data of a triangle: bounding box and area.
struct BuildTri {
    Vec3d lo, hi;
    float area;
    bool usable;  // kind 0 with finite vertices; only these are entered into cells
};

// Triangles are numbered ("slots") along a space-filling curve through their centres, so that
// triangles met one after another in neighbouring cells sit close together in memory.
struct RT_Grid::Shared {
    std::vector<PlaneTri> planes;      // by slot
    std::vector<ShapeTri> shapes;      // by slot
    std::vector<RT_Triangle*> source;  // slot -> record
    std::vector<BuildTri> build;       // by slot
    std::vector<std::int32_t> stamp;   // by slot: last nesting pass that entered it
    std::vector<std::int32_t> slotOf;  // record (object base + index) -> slot
    std::vector<std::pair<const RT_Object*, int>> bases;  // first record of each object
    std::mutex prepareLock;  // held while a nested grid is prepared by a query
    std::int32_t pass = 0;
    std::size_t budget = 0;
    bool budgetReported = false;  // code 29 for the budget is recorded once per grid
    std::size_t bytes = 0;

    std::size_t TableBytes() const {
        return planes.capacity() * sizeof(PlaneTri) + shapes.capacity() * sizeof(ShapeTri) +
               source.capacity() * sizeof(RT_Triangle*) + build.capacity() * sizeof(BuildTri) +
               stamp.capacity() * sizeof(std::int32_t) + slotOf.capacity() * sizeof(std::int32_t);
    }
};

struct RT_Grid::Walk {
    int cell[3];
    int step[3];
    int exit[3];
    int stride[3];  // step * index stride of the axis
    double tMax[3];
    double tDelta[3];
    double margin;  // slack of a cell's parameter window: 1e-9 of the shortest cell crossing
    int index;
};

// ---------------------------------------------------------------------------------------------
// Construction and objects

RT_Grid::RT_Grid() : ownShared_(std::make_unique<Shared>()), shared_(ownShared_.get()) {
    const Vec3d inf(kInf, kInf, kInf);
    boxMin_ = inf;
    boxMax_ = -inf;
    min_ = boxMin_;
    max_ = boxMax_;
    entries_.push_back(CellEntry{});
}

RT_Grid::RT_Grid(RT_Grid* parent, Shared* shared) : shared_(shared) {
    const Vec3d inf(kInf, kInf, kInf);
    boxMin_ = inf;
    boxMax_ = -inf;
    min_ = boxMin_;
    max_ = boxMax_;
    entries_.push_back(CellEntry{});
    parent_ = parent;
    level_ = parent->level_ + 1;
    dirty_ = true;
}

RT_Grid::~RT_Grid() {
    children_.clear();  // before the shared tables go, since they read them
    if (parent_ != nullptr) shared_->bytes -= std::min(shared_->bytes, accounted_);
}

bool RT_Grid::AddObject(RT_Object* object) {
    if (object == nullptr) return ErrorLog::Report(167);
    try {
        pending_.push_back(object);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(167);
        throw;
    }
    for (const Vec3d& p : object->Positions()) ExtendBounds(p, boxMin_, boxMax_);
    dirty_ = true;
    return true;
}

void RT_Grid::SetBounds(const Vec3d& boxMin, const Vec3d& boxMax) {
    boxMin_ = boxMin;
    boxMax_ = boxMax;
    rebuild_ = true;
    dirty_ = true;
}

void RT_Grid::SetMemoryBudget(std::size_t bytes) { shared_->budget = bytes; }

std::size_t RT_Grid::BytesUsed() const { return shared_->bytes + shared_->TableBytes(); }

std::size_t RT_Grid::OwnBytes() const {
    return sizeof(RT_Grid) + cells_.Bytes() + entries_.capacity() * sizeof(CellEntry) +
           taken_.capacity() * sizeof(int) + children_.capacity() * sizeof(children_[0]);
}

void RT_Grid::Account() {
    const std::size_t now = OwnBytes();
    shared_->bytes = shared_->bytes - std::min(shared_->bytes, accounted_) + now;
    accounted_ = now;
}

int RT_Grid::SlotOf(const RT_Triangle* triangle) const {
    if (triangle == nullptr) return -1;
    const Shared& s = *shared_;
    for (const auto& [object, base] : s.bases) {
        if (object != triangle->owner) continue;
        const long record = static_cast<long>(base) + triangle->index;
        if (record < 0 || record >= static_cast<long>(s.slotOf.size())) continue;
        const int slot = s.slotOf[static_cast<std::size_t>(record)];
        if (s.source[static_cast<std::size_t>(slot)] == triangle) return slot;
    }
    return -1;
}

std::vector<RT_Grid::CellItem> RT_Grid::CellItems(int cell) const {
    std::vector<CellItem> items;
    if (cell < 0 || cell >= cellTotal_) return items;
    for (std::int32_t e = cells_.Head(cell); e != 0;) {
        const CellEntry& ce = entries_[static_cast<std::size_t>(e)];
        if (ce.next == kNestedMark) {
            items.push_back({nullptr, children_[static_cast<std::size_t>(ce.item)].get()});
            break;
        }
        items.push_back({shared_->source[static_cast<std::size_t>(ce.item)], nullptr});
        e = ce.next;
    }
    return items;
}

// ---------------------------------------------------------------------------------------------
// Preparation

void RT_Grid::ReleaseCells() {
    cells_.Clear();
    entries_.assign(1, CellEntry{});
    cellSize_ = largeThreshold_ = 0.0;
    nx_ = ny_ = nz_ = 0;
    xStride_ = yStride_ = cellTotal_ = 0;
}

bool RT_Grid::SetupCells(const Vec3d& boxMin, const Vec3d& boxMax) {
    ReleaseCells();
    const Vec3d pad(kBoxPadding, kBoxPadding, kBoxPadding);
    const Vec3d lo = boxMin - pad;
    const Vec3d hi = boxMax + pad;
    if (!Finite(lo) || !Finite(hi) || !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return false;
    const Vec3d e = hi - lo;
    const double m = std::max({e.x, e.y, e.z});
    if (!(m > 0.0) || !std::isfinite(m)) return false;
    const double cs = m / resolution_;
    if (!(cs > 0.0)) return false;
    int n[3];
    for (int a = 0; a < 3; ++a) {
        // 40 * e / m never exceeds 40, so every axis has 1 to 40 cells.
        const double count = std::ceil(resolution_ * e[a] / m);
        n[a] = std::clamp(static_cast<int>(count), 1, resolution_);
    }
    cellSize_ = cs;
    largeThreshold_ = 0.05 * cs * cs;
    nx_ = n[0];
    ny_ = n[1];
    nz_ = n[2];
    min_ = lo;
    max_ = Vec3d(lo.x + nx_ * cs, lo.y + ny_ * cs, lo.z + nz_ * cs);
    yStride_ = nz_;
    xStride_ = ny_ * nz_;
    cellTotal_ = nx_ * ny_ * nz_;
    cells_.Init(cellTotal_);
    return true;
}

namespace {

// Spreads the low 10 bits of v so that two zero bits follow each one.
std::uint32_t SpreadBits(std::uint32_t v) {
    v &= 0x3ffu;
    v = (v | (v << 16)) & 0x030000ffu;
    v = (v | (v << 8)) & 0x0300f00fu;
    v = (v | (v << 4)) & 0x030c30c3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

}  // namespace

void RT_Grid::Rebuild() {
    children_.clear();
    nested_ = false;
    taken_.clear();
    processed_.insert(processed_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    rebuild_ = false;

    Shared& s = *shared_;
    std::size_t total = 0;
    for (const RT_Object* object : processed_) total += static_cast<std::size_t>(object->TriangleCount());
    int unusable = 0;
    try {
        s.planes.clear();
        s.shapes.clear();
        s.source.clear();
        s.build.clear();
        s.bases.clear();
        s.stamp.assign(total, 0);
        s.slotOf.assign(total, 0);

        // Records in object order, with their build data and the curve position of their centre.
        std::vector<RT_Triangle*> records;
        std::vector<BuildTri> build;
        records.reserve(total);
        build.reserve(total);
        Vec3d lo(kInf, kInf, kInf), hi(-kInf, -kInf, -kInf);
        for (RT_Object* object : processed_) {
            s.bases.emplace_back(object, static_cast<int>(records.size()));
            const int vertexCount = object->VertexCount();
            for (int i = 0; i < object->TriangleCount(); ++i) {
                RT_Triangle& t = object->Triangle(i);
                BuildTri bt{};
                const bool inRange = t.i0 >= 0 && t.i0 < vertexCount && t.i1 >= 0 && t.i1 < vertexCount &&
                                     t.i2 >= 0 && t.i2 < vertexCount;
                if (inRange) {
                    const Vec3d& p0 = object->Position(t.i0);
                    const Vec3d& p1 = object->Position(t.i1);
                    const Vec3d& p2 = object->Position(t.i2);
                    bt.lo = bt.hi = p0;
                    ExtendBounds(p1, bt.lo, bt.hi);
                    ExtendBounds(p2, bt.lo, bt.hi);
                    bt.area = t.area;
                    bt.usable = t.kind == 0 && Finite(p0) && Finite(p1) && Finite(p2) && Finite(t.normal) &&
                                std::isfinite(t.offset);
                }
                if (bt.usable) {
                    ExtendBounds(bt.lo, lo, hi);
                    ExtendBounds(bt.hi, lo, hi);
                } else {
                    ++unusable;
                }
                records.push_back(&t);
                build.push_back(bt);
            }
        }
        std::vector<std::pair<std::uint32_t, std::int32_t>> order(total);
        for (std::size_t r = 0; r < total; ++r) {
            std::uint32_t code = 0;
            if (build[r].usable) {
                std::uint32_t q[3];
                for (int a = 0; a < 3; ++a) {
                    const double extent = hi[a] - lo[a];
                    const double centre = 0.5 * (build[r].lo[a] + build[r].hi[a]);
                    const double f = extent > 0.0 ? (centre - lo[a]) / extent : 0.0;
                    q[a] = static_cast<std::uint32_t>(std::clamp(f, 0.0, 1.0) * 1023.0);
                }
                code = SpreadBits(q[0]) | (SpreadBits(q[1]) << 1) | (SpreadBits(q[2]) << 2);
            }
            order[r] = {code, static_cast<std::int32_t>(r)};
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });

        s.planes.resize(total);
        s.shapes.resize(total);
        s.source.resize(total);
        s.build.resize(total);
        for (std::size_t slot = 0; slot < total; ++slot) {
            const auto r = static_cast<std::size_t>(order[slot].second);
            s.slotOf[r] = static_cast<std::int32_t>(slot);
            RT_Triangle& t = *records[r];
            s.source[slot] = &t;
            s.build[slot] = build[r];
            PlaneTri& pl = s.planes[slot];
            ShapeTri& sh = s.shapes[slot];
            pl = PlaneTri{};
            sh = ShapeTri{};
            if (!build[r].usable) continue;
            const RT_Object& object = *t.owner;
            const Vec3d& p0 = object.Position(t.i0);
            const Vec3d& p1 = object.Position(t.i1);
            const Vec3d& p2 = object.Position(t.i2);
            const int ax = t.axis <= 2 ? t.axis : 2;
            const int u = kProjU[ax], v = kProjV[ax];
            pl.n[0] = t.normal.x;
            pl.n[1] = t.normal.y;
            pl.n[2] = t.normal.z;
            pl.offset = t.offset;
            sh.nd = t.normal[ax];
            sh.axis = static_cast<std::uint8_t>(ax);
            sh.b[0] = p1[u];
            sh.b[1] = p1[v];
            sh.e1[0] = p2[u] - p1[u];
            sh.e1[1] = p2[v] - p1[v];
            sh.c[0] = p2[u];
            sh.c[1] = p2[v];
            sh.e2[0] = p0[u] - p2[u];
            sh.e2[1] = p0[v] - p2[v];
            const bool skip = (t.flags & kTriIgnore) != 0 || (object.mask & 1u) == 0;
            if (!skip) {
                sh.hitSides = kFront | ((t.flags & kTriTwoSidedHit) ? kBack : 0);
                sh.occlSides = kFront | ((t.flags & kTriTwoSidedOccl) ? kBack : 0);
            }
        }
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(168);
        throw;
    }
    triangleCount_ = static_cast<int>(total);
    if (parent_ == nullptr) {
        const double usable = static_cast<double>(total - static_cast<std::size_t>(unusable));
        const double wanted = std::round(kTopResolutionFactor * std::cbrt(usable));
        resolution_ = static_cast<int>(std::clamp(wanted, double{kGridResolution}, double{kMaxTopResolution}));
    }

    if (!SetupCells(boxMin_, boxMax_)) {
        // No usable box (nothing added, or a position that is not finite): the grid stays empty
        // and every query misses.
        if (total > 0) ErrorLog::Report(29);
        return;
    }
    // Entered in object order, which fixes the order of the small triangles in every cell.
    for (std::size_t r = 0; r < total; ++r) {
        const std::int32_t slot = s.slotOf[r];
        if (s.build[static_cast<std::size_t>(slot)].usable) AddTriangle(slot);
    }
    if (unusable > 0) ErrorLog::Report(29);
}

void RT_Grid::AddTriangle(int slot) {
    dirty_ = true;
    const BuildTri& bt = shared_->build[static_cast<std::size_t>(slot)];
    const PlaneTri& pk = shared_->planes[static_cast<std::size_t>(slot)];
    const int n[3] = {nx_, ny_, nz_};
    int first[3], last[3];
    for (int a = 0; a < 3; ++a) {
        // Clamp before converting so that far-away boxes cannot overflow the index.
        const double top = n[a] - 1;
        first[a] = static_cast<int>(std::clamp(std::trunc((bt.lo[a] - min_[a]) / cellSize_), 0.0, top));
        last[a] = static_cast<int>(std::clamp(std::trunc((bt.hi[a] - min_[a]) / cellSize_), 0.0, top));
    }
    // Plane value at a point, classified as -1, 0 (within the tolerance) or +1.
    auto classify = [&](double x, double y, double z) {
        const double v = pk.n[0] * x + pk.n[1] * y + pk.n[2] * z + pk.offset;
        return v > kRayEpsilon ? 1 : (v < -kRayEpsilon ? -1 : 0);
    };
    const float area = bt.area;
    for (int ix = first[0]; ix <= last[0]; ++ix) {
        const double x0 = min_.x + ix * cellSize_, x1 = min_.x + (ix + 1) * cellSize_;
        for (int iy = first[1]; iy <= last[1]; ++iy) {
            const double y0 = min_.y + iy * cellSize_, y1 = min_.y + (iy + 1) * cellSize_;
            for (int iz = first[2]; iz <= last[2]; ++iz) {
                const double z0 = min_.z + iz * cellSize_, z1 = min_.z + (iz + 1) * cellSize_;
                // The cell is taken unless all eight corners lie strictly on one side of the plane.
                const int c0 = classify(x0, y0, z0);
                bool taken = c0 == 0;
                if (!taken) {
                    taken = classify(x0, y0, z1) != c0 || classify(x0, y1, z0) != c0 ||
                            classify(x0, y1, z1) != c0 || classify(x1, y0, z0) != c0 ||
                            classify(x1, y0, z1) != c0 || classify(x1, y1, z0) != c0 ||
                            classify(x1, y1, z1) != c0;
                }
                if (!taken) continue;
                const int cell = CellIndex(ix, iy, iz);
                const auto entry = static_cast<std::int32_t>(entries_.size());
                try {
                    entries_.push_back(CellEntry{slot, 0, {}, 0.0});
                } catch (const std::bad_alloc&) {
                    ErrorLog::Report(168);
                    throw;
                }
                // Large triangles first in decreasing area; a new small one goes before the other
                // small ones. The order only speeds up queries (the nearest hit is found whatever
                // it is), so the search for the place is bounded: a cell crowded with large
                // triangles of different areas would otherwise make filling it quadratic.
                std::int32_t* link = &cells_.Head(cell);
                for (int steps = 0; *link != 0 && steps < kMaxOrderSteps; ++steps) {
                    const CellEntry& cur = entries_[static_cast<std::size_t>(*link)];
                    if (cur.next == kNestedMark) break;
                    const float other = shared_->build[static_cast<std::size_t>(cur.item)].area;
                    if (!(other > area) || other < largeThreshold_) break;
                    link = &entries_[static_cast<std::size_t>(*link)].next;
                }
                entries_[static_cast<std::size_t>(entry)].next = *link;
                *link = entry;
            }
        }
    }
}

bool RT_Grid::PrepareGrid() {
    if (!dirty_.load(std::memory_order_acquire)) return true;
    try {
        if (rebuild_ || !pending_.empty()) Rebuild();
        if (shared_->budget > 0 && BytesUsed() >= shared_->budget) {
            if (!shared_->budgetReported) ErrorLog::Report(29);
            shared_->budgetReported = true;
        } else if (!nested_) {
            CreateNestedGrids();
            nested_ = true;
        }
        Compact();
        Account();
        // Last, so that a query on another thread sees the grid only once it is complete.
        dirty_.store(false, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        // Release what was built; the next preparation starts over.
        children_.clear();
        ReleaseCells();
        Account();
        if (parent_ == nullptr) rebuild_ = true;
        dirty_ = true;
        throw;
    }
    return true;
}

void RT_Grid::CreateNestedGrids() {
    if (cellTotal_ <= 0) return;
    const int limit = kNestThreshold * (level_ + 1);
    const auto& build = shared_->build;
    for (int ix = 0; ix < nx_; ++ix) {
        for (int iy = 0; iy < ny_; ++iy) {
            for (int iz = 0; iz < nz_; ++iz) {
                const int cell = CellIndex(ix, iy, iz);
                // Skip the large entries; count the small ones and take their box.
                std::int32_t e = cells_.Head(cell);
                while (e != 0 && entries_[static_cast<std::size_t>(e)].next != kNestedMark &&
                       !(build[static_cast<std::size_t>(entries_[static_cast<std::size_t>(e)].item)].area <
                         largeThreshold_))
                    e = entries_[static_cast<std::size_t>(e)].next;
                int count = 0;
                Vec3d lo(kInf, kInf, kInf), hi(-kInf, -kInf, -kInf);
                for (; e != 0 && entries_[static_cast<std::size_t>(e)].next != kNestedMark;
                     e = entries_[static_cast<std::size_t>(e)].next) {
                    const BuildTri& bt = build[static_cast<std::size_t>(entries_[static_cast<std::size_t>(e)].item)];
                    ExtendBounds(bt.lo, lo, hi);
                    ExtendBounds(bt.hi, lo, hi);
                    ++count;
                }
                if (count <= limit) continue;
                // Clip to the cell; rounding may leave an axis empty, which collapses onto the cell.
                const Vec3d cellLo(min_.x + ix * cellSize_, min_.y + iy * cellSize_, min_.z + iz * cellSize_);
                const Vec3d cellHi(cellLo.x + cellSize_, cellLo.y + cellSize_, cellLo.z + cellSize_);
                Vec3d bLo, bHi;
                for (int a = 0; a < 3; ++a) {
                    bLo[a] = std::max(lo[a], cellLo[a]);
                    bHi[a] = std::min(hi[a], cellHi[a]);
                    if (bLo[a] > bHi[a]) bLo[a] = bHi[a] = std::clamp(lo[a], cellLo[a], cellHi[a]);
                }
                // Merge with the nested grid whose box grows least, if any grows little enough.
                RT_Grid* target = nullptr;
                double best = kMergeRatioStart;
                const double bVolume = Volume(bLo, bHi);
                for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
                    RT_Grid& child = **it;
                    Vec3d uLo = child.boxMin_, uHi = child.boxMax_;
                    ExtendBounds(bLo, uLo, uHi);
                    ExtendBounds(bHi, uLo, uHi);
                    const double side = MaxSide(uLo, uHi) / (resolution_ * cellSize_);
                    const double ratio = Volume(uLo, uHi) / (Volume(child.boxMin_, child.boxMax_) + bVolume);
                    if (ratio < best && side < kMergeSideLimit) {
                        best = ratio;
                        target = &child;
                    }
                }
                if (target == nullptr) {
                    try {
                        children_.push_back(std::unique_ptr<RT_Grid>(new RT_Grid(this, shared_)));
                    } catch (const std::bad_alloc&) {
                        ErrorLog::Report(169);
                        throw;
                    }
                    target = children_.back().get();
                }
                try {
                    target->taken_.push_back(cell);
                } catch (const std::bad_alloc&) {
                    ErrorLog::Report(170);
                    throw;
                }
                ExtendBounds(bLo, target->boxMin_, target->boxMax_);
                ExtendBounds(bHi, target->boxMin_, target->boxMax_);
                target->triangleCount_ += count;
            }
        }
    }

    // Drop the nested grids that would be too sparse to pay off; their cells stay here.
    const double keep = kSparseLimit * (1.0 - 0.5 * level_);
    std::erase_if(children_, [keep](const std::unique_ptr<RT_Grid>& child) {
        const Vec3d ext = child->boxMax_ - child->boxMin_;
        const double side = std::max({ext.x, ext.y, ext.z});
        const double perSide = kGridResolution / side;
        const double estimate = std::trunc(perSide * perSide * perSide * ext.x * ext.y * ext.z);
        return !(child->triangleCount_ / estimate >= keep);
    });
    for (int i = static_cast<int>(children_.size()) - 1; i >= 0; --i) {
        // Nested grids not yet filled when the memory budget is reached stay empty: no cell
        // points to them, and their cells keep their triangles.
        if (OverBudget(0)) break;
        PushPrimitives(i);
    }
}

bool RT_Grid::OverBudget(std::size_t pending) {
    if (shared_->budget == 0 || BytesUsed() + pending < shared_->budget) return false;
    if (!shared_->budgetReported) {
        shared_->budgetReported = true;
        ErrorLog::Report(29);
    }
    return true;
}

void RT_Grid::PushPrimitives(int childIndex) {
    RT_Grid& child = *children_[static_cast<std::size_t>(childIndex)];
    try {
        // The box is a union of clipped cell pieces, so it is finite; should it not be, the
        // cells simply keep their triangles.
        if (!child.SetupCells(child.boxMin_, child.boxMax_)) return;
        const std::int32_t pass = ++shared_->pass;
        auto& stamp = shared_->stamp;
        const auto& build = shared_->build;
        for (const int cell : child.taken_) {
            // A budget reached while filling stops here: the cells passed on so far point to
            // the nested grid, which holds all their small triangles; the rest keep theirs.
            if (OverBudget(child.OwnBytes())) break;
            // The link that starts the small entries: the head, or the last large entry's next.
            std::int32_t linkOwner = 0;  // 0 = the cell head, else the entry whose next it is
            std::int32_t e = cells_.Head(cell);
            while (e != 0 && entries_[static_cast<std::size_t>(e)].next != kNestedMark &&
                   !(build[static_cast<std::size_t>(entries_[static_cast<std::size_t>(e)].item)].area <
                     largeThreshold_)) {
                linkOwner = e;
                e = entries_[static_cast<std::size_t>(e)].next;
            }
            for (; e != 0 && entries_[static_cast<std::size_t>(e)].next != kNestedMark;
                 e = entries_[static_cast<std::size_t>(e)].next) {
                const std::int32_t slot = entries_[static_cast<std::size_t>(e)].item;
                if (stamp[static_cast<std::size_t>(slot)] == pass) continue;
                stamp[static_cast<std::size_t>(slot)] = pass;
                child.AddTriangle(slot);
            }
            // The small entries give way to one nested-grid entry, always the last of the cell.
            const auto marker = static_cast<std::int32_t>(entries_.size());
            entries_.push_back(CellEntry{childIndex, kNestedMark, {}, 0.0});
            if (linkOwner == 0)
                cells_.Head(cell) = marker;
            else
                entries_[static_cast<std::size_t>(linkOwner)].next = marker;
        }
        child.Compact();
        child.Account();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(171);
        throw;
    }
}

void RT_Grid::Compact() {
    std::size_t live = 1;
    for (int cell = 0; cell < cellTotal_; ++cell)
        for (std::int32_t e = cells_.Head(cell); e != 0;) {
            ++live;
            const CellEntry& ce = entries_[static_cast<std::size_t>(e)];
            e = ce.next == kNestedMark ? 0 : ce.next;
        }
    const PlaneTri* planes = shared_->planes.data();
    std::vector<CellEntry> packed;
    packed.reserve(live);
    packed.push_back(CellEntry{});
    for (int cell = 0; cell < cellTotal_; ++cell) {
        std::int32_t e = cells_.Head(cell);
        if (e == 0) continue;
        cells_.Head(cell) = static_cast<std::int32_t>(packed.size());
        while (e != 0) {
            CellEntry ce = entries_[static_cast<std::size_t>(e)];
            const auto at = static_cast<std::int32_t>(packed.size());
            if (ce.next == kNestedMark) {
                packed.push_back(ce);
                break;
            }
            const PlaneTri& plane = planes[ce.item];
            e = ce.next;
            ce.next = e == 0 ? 0 : at + 1;
            ce.n[0] = plane.n[0];
            ce.n[1] = plane.n[1];
            ce.n[2] = plane.n[2];
            ce.offset = plane.offset;
            packed.push_back(ce);
        }
    }
    entries_.swap(packed);
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace {

// Point-in-triangle test of origin + t * dir: barycentric weights from the projected signed areas
// of (p, b, c) and (p, c, a) divided by the projected area; edges count as inside.
inline bool InsideAt(const ShapeTri& T, const double* o, const double* d, double t) {
    const int u = kProjU[T.axis], v = kProjV[T.axis];
    const double pu = o[u] + t * d[u];
    const double pv = o[v] + t * d[v];
    const double wa = (T.e1[0] * (pv - T.b[1]) - T.e1[1] * (pu - T.b[0])) / T.nd;
    if (!(wa >= 0.0)) return false;
    const double wb = (T.e2[0] * (pv - T.c[1]) - T.e2[1] * (pu - T.c[0])) / T.nd;
    return wb >= 0.0 && 1.0 - wa - wb >= 0.0;
}

// The axis whose next crossing comes first; ties go to z over y and x, and to y over x.
inline int NextAxis(const double* tMax) {
    if (tMax[0] < tMax[1] && tMax[0] < tMax[2]) return 0;
    return tMax[1] < tMax[2] ? 1 : 2;
}

}  // namespace

bool RT_Grid::StartWalk(const Vec3d& origin, const Vec3d& dir, Walk& w) const {
    if (cellTotal_ <= 0) return false;
    if (!Finite(origin) || !Finite(dir)) return false;
    if (dir.x == 0.0 && dir.y == 0.0 && dir.z == 0.0) return false;
    const int n[3] = {nx_, ny_, nz_};
    double coord[3];
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
        coord[a] = (origin[a] - min_[a]) / cellSize_;
        if (!(coord[a] >= 0.0 && coord[a] <= n[a])) inside = false;
    }
    double entry = 0.0;
    double cellAt[3];
    if (inside) {
        for (int a = 0; a < 3; ++a) cellAt[a] = std::floor(coord[a]);
    } else {
        // Clip the ray against the box slab by slab.
        double nearT[3], farT[3];
        bool swapped[3];
        for (int a = 0; a < 3; ++a) {
            swapped[a] = false;
            if (dir[a] == 0.0) {
                if (!(coord[a] >= 0.0 && coord[a] <= n[a])) return false;  // parallel and outside
                nearT[a] = -kInf;
                farT[a] = kInf;
                continue;
            }
            nearT[a] = (min_[a] - origin[a]) / dir[a];
            farT[a] = (max_[a] - origin[a]) / dir[a];
            if (farT[a] < nearT[a]) {
                std::swap(nearT[a], farT[a]);
                swapped[a] = true;
            }
        }
        entry = std::max({nearT[0], nearT[1], nearT[2]});
        const double leave = std::min({farT[0], farT[1], farT[2]});
        // The ray passes beside the box, or the box lies behind the origin.
        if (!(entry <= leave) || leave < 0.0) return false;
        if (entry > 0.0) {
            for (int a = 0; a < 3; ++a) {
                coord[a] = (origin[a] + entry * dir[a] - min_[a]) / cellSize_;
                cellAt[a] = std::floor(coord[a]);
                if (nearT[a] == entry) cellAt[a] = swapped[a] ? n[a] - 1 : 0;
            }
        } else {
            // Rounding put an origin that the slabs hold inside just outside the box: start there.
            entry = 0.0;
            for (int a = 0; a < 3; ++a) cellAt[a] = std::floor(coord[a]);
        }
    }
    const int strides[3] = {xStride_, yStride_, 1};
    for (int a = 0; a < 3; ++a) {
        // Points on a face (or a rounding step past it) belong to the boundary cell.
        if (std::isnan(cellAt[a])) return false;
        const int c = static_cast<int>(std::clamp(cellAt[a], 0.0, static_cast<double>(n[a] - 1)));
        w.cell[a] = c;
        if (dir[a] > 0.0) {
            w.step[a] = 1;
            w.exit[a] = n[a];
        } else if (dir[a] < 0.0) {
            w.step[a] = -1;
            w.exit[a] = -1;
        } else {
            w.step[a] = 0;
            w.exit[a] = n[a];
        }
        w.stride[a] = w.step[a] * strides[a];
        if (w.step[a] == 0) {
            w.tDelta[a] = 0.0;
            w.tMax[a] = kInf;
            continue;
        }
        w.tDelta[a] = cellSize_ / std::fabs(dir[a]);
        // Distance, in cells, from the entry point to the face the ray leaves this cell by.
        const double cells = w.step[a] > 0 ? (c + 1) - coord[a] : coord[a] - c;
        w.tMax[a] = std::isfinite(w.tDelta[a]) ? entry + std::max(0.0, cells) * w.tDelta[a] : kInf;
    }
    double crossing = kInf;
    for (int a = 0; a < 3; ++a)
        if (w.step[a] != 0) crossing = std::min(crossing, w.tDelta[a]);
    w.margin = std::isfinite(crossing) ? kWindowSlack * crossing : 0.0;
    w.index = CellIndex(w.cell[0], w.cell[1], w.cell[2]);
    return true;
}

// Nested grids already answered within one query. A nested grid can take over several cells
// along a ray; its answer covers the whole ray, so it is asked once. When the memo is full a grid
// is simply asked again, which costs time but not correctness.
struct RT_Grid::Memo {
    static constexpr int kSize = 32;
    const RT_Grid* grid[kSize];
    RT_Hit hit[kSize];
    int count = 0;

    const RT_Hit* Find(const RT_Grid* g) const {
        for (int i = 0; i < count; ++i)
            if (grid[i] == g) return &hit[i];
        return nullptr;
    }
    void Add(const RT_Grid* g, const RT_Hit& h) {
        if (count == kSize) return;
        grid[count] = g;
        hit[count] = h;
        ++count;
    }
};

void RT_Grid::EnsurePrepared() const {
    if (!dirty_.load(std::memory_order_acquire)) return;
    // Nested grids are prepared by the first query that reaches them; the lock keeps two queries
    // from preparing one grid at once, and the release store of the flag publishes the result.
    std::lock_guard<std::mutex> lock(shared_->prepareLock);
    if (dirty_.load(std::memory_order_relaxed)) const_cast<RT_Grid*>(this)->PrepareGrid();
}

const RT_Triangle* RT_Grid::FindHit(const Vec3d& origin, const Vec3d& direction, const RT_Triangle* exclude) {
    RT_Hit hit;
    FirstHit(origin, direction, hit, exclude);
    hitTriangle_ = hit.triangle;
    if (hit.triangle != nullptr) hitDistance_ = hit.distance;
    return hitTriangle_;
}

bool RT_Grid::FirstHit(const Vec3d& origin, const Vec3d& direction, RT_Hit& hit,
                       const RT_Triangle* exclude) const {
    hit = RT_Hit{};
    EnsurePrepared();
    Memo memo;
    FindHitIn(origin, direction, SlotOf(exclude), memo, hit);
    return hit.triangle != nullptr;
}

void RT_Grid::FindHitIn(const Vec3d& origin, const Vec3d& dir, int excludeSlot, Memo& memo, RT_Hit& out) const {
    EnsurePrepared();
    out = RT_Hit{};
    Walk w;
    if (!StartWalk(origin, dir, w)) return;
    const double o[3] = {origin.x, origin.y, origin.z};
    const double d[3] = {dir.x, dir.y, dir.z};
    const double ox = o[0], oy = o[1], oz = o[2], dx = d[0], dy = d[1], dz = d[2];
    const ShapeTri* shapes = shared_->shapes.data();
    const CellEntry* entries = entries_.data();
    // Every hit found is kept as a candidate, even one just past the cell being scanned; the walk
    // ends once the nearest candidate lies before the end of that cell, since every later cell
    // starts beyond it. The first cell also takes crossings before the ray enters the box.
    double best = kInf;
    int bestSlot = -1;
    double tStart = -kInf;
    for (;;) {
        const int a = NextAxis(w.tMax);
        const bool last = !(w.tMax[a] < kInf) || w.cell[a] + w.step[a] == w.exit[a];
        const double tEnd = last ? kInf : w.tMax[a];
        // Fetch the next cell's entries while this one is scanned.
        if (!last) __builtin_prefetch(&entries[cells_.Head(w.index + w.stride[a])]);
        // Accepted: t >= 1e-15, t < best, and t within the cell's window.
        const double lo = std::max(tStart - w.margin, kRayEpsilon);
        const double hi = tEnd + w.margin;
        for (std::int32_t e = cells_.Head(w.index); e != 0;) {
            const CellEntry& ce = entries[e];
            if (ce.next == kNestedMark) {
                const RT_Grid* child = children_[static_cast<std::size_t>(ce.item)].get();
                RT_Hit childHit;
                if (const RT_Hit* seen = memo.Find(child)) {
                    childHit = *seen;
                } else {
                    child->FindHitIn(origin, dir, excludeSlot, memo, childHit);
                    memo.Add(child, childHit);
                }
                if (childHit.slot >= 0 && childHit.distance < best) {
                    best = childHit.distance;
                    bestSlot = childHit.slot;
                }
                break;
            }
            e = ce.next;
            // A plane the ray runs parallel to gives an infinite or undefined t and drops out here.
            const double denom = ce.n[0] * dx + ce.n[1] * dy + ce.n[2] * dz;
            const double t = -(ce.n[0] * ox + ce.n[1] * oy + ce.n[2] * oz + ce.offset) / denom;
            if (!(t >= lo && t <= hi && t < best)) continue;
            const ShapeTri& T = shapes[ce.item];
            if ((T.hitSides & (denom < 0.0 ? kFront : kBack)) == 0 || ce.item == excludeSlot) continue;
            if (!InsideAt(T, o, d, t)) continue;
            best = t;
            bestSlot = ce.item;
        }
        if (last || (bestSlot >= 0 && best <= tEnd)) break;
        w.cell[a] += w.step[a];
        w.tMax[a] += w.tDelta[a];
        w.index += w.stride[a];
        tStart = tEnd;
    }
    if (bestSlot >= 0) {
        out.slot = bestSlot;
        out.triangle = shared_->source[static_cast<std::size_t>(bestSlot)];
        out.distance = best;
    }
}

bool RT_Grid::IsOccluded(const Vec3d& from, const Vec3d& to, const RT_Triangle* exclude) {
    RT_Hit hit;
    const bool blocked = Occluded(from, to, exclude, &hit);
    hitTriangle_ = hit.triangle;
    if (blocked) hitDistance_ = hit.distance;
    return blocked;
}

bool RT_Grid::Occluded(const Vec3d& from, const Vec3d& to, const RT_Triangle* exclude, RT_Hit* hit) const {
    RT_Hit local;
    RT_Hit& out = hit != nullptr ? *hit : local;
    out = RT_Hit{};
    const Vec3d d = to - from;
    if (!(d.LengthSquared() >= 1e-15)) return false;  // also a segment that is not finite
    EnsurePrepared();
    Memo memo;
    return IsOccludedIn(from, d, SlotOf(exclude), memo, out);
}

bool RT_Grid::IsOccludedIn(const Vec3d& from, const Vec3d& dir, int excludeSlot, Memo& memo, RT_Hit& out) const {
    EnsurePrepared();
    Walk w;
    if (!StartWalk(from, dir, w)) return false;
    const double o[3] = {from.x, from.y, from.z};
    const double d[3] = {dir.x, dir.y, dir.z};
    const double ox = o[0], oy = o[1], oz = o[2], dx = d[0], dy = d[1], dz = d[2];
    const ShapeTri* shapes = shared_->shapes.data();
    const CellEntry* entries = entries_.data();
    double tStart = -kInf;
    for (int visited = 0; visited < kMaxOccludedCells; ++visited) {
        const int a = NextAxis(w.tMax);
        const bool last = !(w.tMax[a] < kInf) || w.cell[a] + w.step[a] == w.exit[a];
        const double tEnd = last ? kInf : w.tMax[a];
        if (!last) __builtin_prefetch(&entries[cells_.Head(w.index + w.stride[a])]);
        const double lo = std::max(tStart - w.margin, kSegmentLow);
        const double hi = std::min(tEnd + w.margin, kSegmentHigh);
        for (std::int32_t e = cells_.Head(w.index); e != 0;) {
            const CellEntry& ce = entries[e];
            if (ce.next == kNestedMark) {
                // A nested grid that was already asked found nothing (else the walk had stopped).
                const RT_Grid* child = children_[static_cast<std::size_t>(ce.item)].get();
                if (memo.Find(child) == nullptr) {
                    if (child->IsOccludedIn(from, dir, excludeSlot, memo, out)) return true;
                    memo.Add(child, RT_Hit{});
                }
                break;
            }
            e = ce.next;
            const double denom = ce.n[0] * dx + ce.n[1] * dy + ce.n[2] * dz;
            const double t = -(ce.n[0] * ox + ce.n[1] * oy + ce.n[2] * oz + ce.offset) / denom;
            if (!(t >= lo && t <= hi)) continue;
            const ShapeTri& T = shapes[ce.item];
            if ((T.occlSides & (denom < 0.0 ? kFront : kBack)) == 0 || ce.item == excludeSlot) continue;
            if (!InsideAt(T, o, d, t)) continue;
            out.slot = ce.item;
            out.triangle = shared_->source[static_cast<std::size_t>(ce.item)];
            out.distance = t;
            return true;
        }
        // The walk leaves the grid, or the segment ends inside this cell: nothing further along
        // can block it.
        if (last || !(tEnd <= 1.0 + kSegmentEndMargin)) return false;
        w.cell[a] += w.step[a];
        w.tMax[a] += w.tDelta[a];
        w.index += w.stride[a];
        tStart = tEnd;
    }
    return false;
}
