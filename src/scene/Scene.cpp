// Scene model: the scene's ownership of its objects.
#include "scene/Scene.h"

void SceneObject::ClearGeometry() {
    points.clear();
    normals.clear();
    polygonNormals.clear();
    polygons.clear();
    vertexColors.clear();
    polygonColorIndices.clear();
    polygonColorTable.clear();
    reflectances.clear();
    textureVertices.clear();
    elements.clear();
}

SceneObject& Scene::AddObject(ObjectKind kind) {
    // Each object holds a reference back to this scene.
    auto object = std::make_unique<SceneObject>(*this);
    object->kind = kind;
    // Behind its own unique_ptr the object keeps its address when the vector reallocates, so the
    // returned reference stays valid.
    objects.push_back(std::move(object));
    return *objects.back();
}
