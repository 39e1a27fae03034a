// SolvedElement: the plain record of one solved element that the solver hands back to a scene
// object — 3 or 4 corners, each with position, colour and optional normal and texture
// coordinate, and the element's normal. The solver fills one per final element and moves it
// into the object's `elements`; post-processing turns them into the object's output mesh.
#pragma once

#include <array>

#include "math/Color.h"
#include "math/Vec3d.h"
#include "scene/Scene.h"

struct SolvedCorner {
    Vec3d position;
    Color color;
    Vec3d normal;            // meaningful when hasNormal
    TexCoord texture;        // meaningful when hasTexture
    bool hasNormal = false;
    bool hasTexture = false;
};

class SolvedElement final : public SceneElement {
public:
    SolvedElement() = default;

    int cornerCount = 0;     // 3 for a triangle, 4 for a quadrilateral
    std::array<SolvedCorner, 4> corners{};
    Vec3d normal;            // the element's own unit normal

    int CornerCount() const override { return cornerCount; }
    Vec3d CornerPosition(int corner) const override { return At(corner).position; }
    Color CornerColor(int corner) const override { return At(corner).color; }
    bool CornerNormal(int corner, Vec3d& out) const override {
        const SolvedCorner& c = At(corner);
        if (!c.hasNormal) return false;
        out = c.normal;
        return true;
    }
    bool CornerTexture(int corner, TexCoord& out) const override {
        const SolvedCorner& c = At(corner);
        if (!c.hasTexture) return false;
        out = c.texture;
        return true;
    }
    Vec3d ElementNormal() const override { return normal; }

private:
    // Out-of-range corners read as a blank corner rather than past the array.
    const SolvedCorner& At(int corner) const {
        static const SolvedCorner kBlank{};
        return corner >= 0 && corner < 4 ? corners[static_cast<std::size_t>(corner)] : kBlank;
    }
};
