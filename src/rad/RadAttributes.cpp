// RadAttributes: releasing the shared mesh arrays.
#include "rad/RadAttributes.h"

void RadAttributes::ReleaseAttributes() {
    colors.reset();
    positions.reset();
    normals.reset();
    texCoords.reset();
}
