// RadAttributes: releasing the shared mesh arrays.
#include "rad/RadAttributes.h"

#include <utility>

void RadAttributes::ReleaseAttributes() {
    MeshArrays empty;
    std::swap(attributes, empty);
}
