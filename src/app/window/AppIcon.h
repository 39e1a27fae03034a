// AppIcon: the program's icon, drawn in code: a small lit room seen through its open front,
// with a red left wall, a green right wall and a light under the ceiling.
#pragma once

#include <QIcon>
#include <QPixmap>

// One picture of the icon, `size` pixels square.
QPixmap AppIconPixmap(int size);
// The icon at the usual sizes.
QIcon AppIcon();
