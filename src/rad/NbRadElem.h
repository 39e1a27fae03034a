// NbRadElem: a RadElem that knows the same-level element across each of its edges.
#pragma once

#include <cstdint>

#include "rad/RadElem.h"

class NbRadElem : public RadElem {
public:
    static constexpr std::uint8_t kNoEdge = 0xFF;

    NbRadElem() = default;
    // A copy takes the geometry but no neighbours: neighbour relations are mutual and
    // belong to the element that was linked.
    NbRadElem(const NbRadElem& o) : RadElem(o) {}
    NbRadElem& operator=(const NbRadElem& o) {
        RadElem::operator=(o);
        return *this;
    }
    // Clears the back pointers of the neighbours that point at this element, so that no
    // element is left pointing at a deleted one.
    ~NbRadElem() override;

    // The element as a quadtree element, or null when it is not one.
    virtual HierElem* AsHierElem() { return nullptr; }
    virtual const HierElem* AsHierElem() const { return nullptr; }

    // Links edge e of this element with edge f of other, both ways.
    void LinkNeighbor(int e, NbRadElem* other, int f);
    // Forgets the neighbour across edge e, on both sides when it points back.
    void UnlinkNeighbor(int e);
    // True when the neighbour across edge e points back at this element across the
    // recorded edge: a real, mutual neighbour relation.
    bool HasMutualNeighbor(int e) const;

    // neighbor[i]: the same-level element across edge i (corner i to corner i + 1), or null;
    // neighborEdge[i]: the index of that edge in the neighbour, kNoEdge when none.
    NbRadElem* neighbor[4] = {nullptr, nullptr, nullptr, nullptr};
    std::uint8_t neighborEdge[4] = {kNoEdge, kNoEdge, kNoEdge, kNoEdge};
};
