// MeshJoin: edge matching through per-vertex chains of waiting edges, and the colour index
// split between separate fans around a vertex.
#include "rad/MeshJoin.h"

#include <algorithm>
#include <new>

#include "report/ErrorLog.h"

namespace {
constexpr int kCodeInit = 149;
}

void MeshJoin::Init(std::int32_t count) {
    vertexCount = count > 0 ? count : 0;
    nextColor = vertexCount;
    edgesEntered = 0;
    try {
        heads.assign(static_cast<std::size_t>(vertexCount), nullptr);
        slots.assign(static_cast<std::size_t>(vertexCount), 0);
    } catch (const std::bad_alloc&) {
        heads = {};
        slots = {};
        ErrorLog::Report(kCodeInit);
        throw;
    }
}

void MeshJoin::Clear() {
    std::fill(heads.begin(), heads.end(), nullptr);
    std::fill(slots.begin(), slots.end(), 0);
}

bool MeshJoin::JoinElement(NbRadElem& e) {
    const int n = e.CornerCount();
    for (int i = 0; i < n; ++i) {
        if (e.vertex[i] < 0 || e.vertex[i] >= vertexCount) return false;
    }
    for (int i = 0; i < n; ++i) e.colorIndex[i] = e.vertex[i];

    bool matched[4] = {false, false, false, false};
    for (int i = 0; i < n; ++i) {
        const int edge = e.Next(i);
        const std::int32_t a = e.vertex[edge];
        const std::int32_t b = e.vertex[e.Next(edge)];
        // Waiting edges that end at a; a partner runs from b to a.
        NbRadElem* prev = nullptr;
        std::uint8_t prevSlot = 0;
        NbRadElem* f = heads[static_cast<std::size_t>(a)];
        std::uint8_t j = slots[static_cast<std::size_t>(a)];
        while (f != nullptr) {
            NbRadElem* nextF = f->neighbor[j];
            const std::uint8_t nextSlot = f->neighborEdge[j];
            if (f->vertex[j] == b && Dot(e.normal, f->normal) > kMinNormalDot &&
                e.reflectance == f->reflectance) {
                if (prev != nullptr) {
                    prev->neighbor[prevSlot] = nextF;
                    prev->neighborEdge[prevSlot] = nextSlot;
                } else {
                    heads[static_cast<std::size_t>(a)] = nextF;
                    slots[static_cast<std::size_t>(a)] = nextF != nullptr ? nextSlot : 0;
                }
                e.neighbor[edge] = f;
                e.neighborEdge[edge] = j;
                f->neighbor[j] = &e;
                f->neighborEdge[j] = static_cast<std::uint8_t>(edge);
                matched[edge] = true;
                break;
            }
            prev = f;
            prevSlot = j;
            f = nextF;
            j = nextSlot;
        }
    }

    for (int k = 0; k < n; ++k) {
        if (matched[k]) continue;
        const auto end = static_cast<std::size_t>(e.vertex[e.Next(k)]);
        e.neighbor[k] = heads[end];
        e.neighborEdge[k] = slots[end];
        heads[end] = &e;
        slots[end] = static_cast<std::uint8_t>(k);
    }
    edgesEntered += n;
    return true;
}

void MeshJoin::Finish() {
    for (std::int32_t v = 0; v < vertexCount; ++v) {
        NbRadElem* f = heads[static_cast<std::size_t>(v)];
        std::uint8_t j = slots[static_cast<std::size_t>(v)];
        bool first = true;
        while (f != nullptr) {
            NbRadElem* nextF = f->neighbor[j];
            const std::uint8_t nextSlot = f->neighborEdge[j];
            f->neighbor[j] = nullptr;
            f->neighborEdge[j] = NbRadElem::kNoEdge;
            if (!first) {
                // A further fan meets at v: walk it from this boundary edge across the
                // joined edges around v and give its corners at v a colour index of their own.
                // The walk stops at an edge without a mutual neighbour: a boundary edge, or
                // one still waiting in the chain of a later vertex.
                const std::int32_t c = nextColor++;
                NbRadElem* x = f;
                int corner = x->Next(j);
                for (std::int64_t steps = 0; steps <= edgesEntered; ++steps) {
                    x->colorIndex[corner] = c;
                    if (!x->HasMutualNeighbor(corner)) break;
                    NbRadElem* y = x->neighbor[corner];
                    const int g = x->neighborEdge[corner];
                    x = y;
                    corner = y->Next(g);
                }
            }
            first = false;
            f = nextF;
            j = nextSlot;
        }
        heads[static_cast<std::size_t>(v)] = nullptr;
        slots[static_cast<std::size_t>(v)] = 0;
    }
}

std::int32_t MeshJoin::Release() {
    heads = {};
    slots = {};
    return nextColor;
}
