// MeshJoin: links every element edge with the element across it (an edge running the other
// way between the same two vertices, on an element facing the same way within about 84°
// and with the same reflectance), then gives each separately connected fan of elements
// around a vertex its own colour index, so that colours are averaged only across real
// neighbours.
//
// While joining runs, each edge still looking for its partner waits in a chain attached to
// the vertex where the edge ends; the chain's links are kept in the waiting edges' own
// neighbour fields. Finish walks these chains and leaves every boundary edge without
// neighbour.
#pragma once

#include <cstdint>
#include <vector>

#include "rad/NbRadElem.h"

class MeshJoin {
public:
    // Two elements are joined only when the dot product of their normals exceeds this.
    static constexpr double kMinNormalDot = 0.1;

    // Sizes the chain heads for vertexCount vertices, all empty, and sets the next free
    // colour index to vertexCount. An allocation failure records code 149 and passes the
    // out-of-memory condition on.
    void Init(std::int32_t vertexCount);
    // Empties every chain.
    void Clear();

    // Enters one element: its colour indices become its vertex indices, each edge is
    // linked with a matching waiting edge, and the edges that found none start waiting.
    // An element with a corner outside the vertex range is left out (false).
    bool JoinElement(NbRadElem& element);

    // Splits colour indices: at every vertex, each fan bounded by a waiting edge beyond the
    // first gets a new colour index. Boundary edges end without neighbour.
    void Finish();

    // The number of colour indices in use (the vertex count plus those Finish added);
    // frees the chains.
    std::int32_t Release();

    std::int32_t NextColorIndex() const { return nextColor; }

private:
    std::vector<NbRadElem*> heads;   // per vertex: the element of the first waiting edge
    std::vector<std::uint8_t> slots; // per vertex: that edge's number in its element
    std::int32_t vertexCount = 0;
    std::int32_t nextColor = 0;
    std::int64_t edgesEntered = 0;   // bounds the walk around a fan
};
