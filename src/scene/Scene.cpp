// Scene model: the scene's ownership of its objects.
#include "scene/Scene.h"

SceneObject& Scene::AddObject(ObjectKind kind) {
    auto object = std::make_unique<SceneObject>(*this);
    object->kind = kind;
    objects.push_back(std::move(object));
    return *objects.back();
}
