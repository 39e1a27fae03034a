// NbRadElem: keeping neighbour relations mutual.
#include "rad/NbRadElem.h"

// Unlinking all four edges clears only back pointers that really point here, so a neighbour since
// relinked elsewhere keeps its own link.
NbRadElem::~NbRadElem() {
    for (int e = 0; e < 4; ++e) UnlinkNeighbor(e);
}

// This overwrites edge e without clearing the back pointer of its previous neighbour; with a null
// other only this side changes.
void NbRadElem::LinkNeighbor(int e, NbRadElem* other, int f) {
    neighbor[e] = other;
    neighborEdge[e] = other != nullptr ? static_cast<std::uint8_t>(f) : kNoEdge;
    if (other != nullptr) {
        other->neighbor[f] = this;
        other->neighborEdge[f] = static_cast<std::uint8_t>(e);
    }
}

bool NbRadElem::HasMutualNeighbor(int e) const {
    const NbRadElem* n = neighbor[e];
    const std::uint8_t f = neighborEdge[e];
    return n != nullptr && f < 4 && n->neighbor[f] == this && n->neighborEdge[f] == e;
}

void NbRadElem::UnlinkNeighbor(int e) {
    if (HasMutualNeighbor(e)) {
        NbRadElem* n = neighbor[e];
        const std::uint8_t f = neighborEdge[e];
        n->neighbor[f] = nullptr;
        n->neighborEdge[f] = kNoEdge;
    }
    neighbor[e] = nullptr;
    neighborEdge[e] = kNoEdge;
}
