// AppIcon: the room drawn with polygons and gradients, at any size.
#include "app/window/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

QPixmap AppIconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // at maps unit-square coordinates to pixels; at size 32, at(0.5, 0.22) is (16, 7.04).
    auto at = [s](double x, double y) { return QPointF(x * s, y * s); };

    // The frame: a dark rounded square.
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.02 * s, 0.02 * s, 0.96 * s, 0.96 * s), 0.16 * s, 0.16 * s);
    p.fillPath(frame, QColor(38, 42, 54));
    // Everything drawn after this is clipped to the rounded square, so the room's corners cannot
    // spill past the frame.
    p.setClipPath(frame);

    // The room: outer corners on the frame, inner corners on the back wall.
    const QPointF o0 = at(0.10, 0.10), o1 = at(0.90, 0.10), o2 = at(0.90, 0.90), o3 = at(0.10, 0.90);
    // The inner square from 0.32 to 0.68 is the back wall; each side face below joins one outer
    // edge to the matching inner edge.
    const QPointF i0 = at(0.32, 0.32), i1 = at(0.68, 0.32), i2 = at(0.68, 0.68), i3 = at(0.32, 0.68);
    // Faces are filled without outlines, so neighbouring faces meet edge to edge with no drawn
    // line.
    p.setPen(Qt::NoPen);

    // Each side gradient runs from its outer edge towards the back wall: the ceiling is darker at
    // the frame and lighter at the back wall.
    QLinearGradient ceiling(at(0.5, 0.10), at(0.5, 0.32));
    ceiling.setColorAt(0.0, QColor(150, 146, 138));
    ceiling.setColorAt(1.0, QColor(214, 208, 196));
    p.setBrush(ceiling);
    p.drawPolygon(QPolygonF({o0, o1, i1, i0}));

    QLinearGradient left(at(0.10, 0.5), at(0.32, 0.5));
    left.setColorAt(0.0, QColor(120, 20, 16));
    left.setColorAt(1.0, QColor(200, 44, 34));
    p.setBrush(left);
    p.drawPolygon(QPolygonF({o0, i0, i3, o3}));

    // This gradient runs right to left, from 0.90 in to 0.68, so the green wall is also darkest at
    // the frame like the red one.
    QLinearGradient right(at(0.90, 0.5), at(0.68, 0.5));
    right.setColorAt(0.0, QColor(22, 100, 30));
    right.setColorAt(1.0, QColor(50, 170, 60));
    p.setBrush(right);
    p.drawPolygon(QPolygonF({o1, o2, i2, i1}));

    // The floor's gradient runs the other way from the ceiling's: light at the back wall, darker
    // towards the frame.
    QLinearGradient floor(at(0.5, 0.68), at(0.5, 0.90));
    floor.setColorAt(0.0, QColor(222, 216, 204));
    floor.setColorAt(1.0, QColor(160, 154, 144));
    p.setBrush(floor);
    p.drawPolygon(QPolygonF({i3, i2, o2, o3}));

    // The back wall, brightest under the light.
    QRadialGradient back(at(0.5, 0.36), 0.42 * s);
    back.setColorAt(0.0, QColor(246, 240, 226));
    back.setColorAt(1.0, QColor(186, 180, 168));
    p.setBrush(back);
    // The back wall is drawn after the four side faces, so it covers their inner edges.
    p.drawPolygon(QPolygonF({i0, i1, i2, i3}));

    // The light under the ceiling, with its glow.
    QRadialGradient glow(at(0.5, 0.22), 0.20 * s);
    glow.setColorAt(0.0, QColor(255, 236, 160, 230));
    glow.setColorAt(1.0, QColor(255, 236, 160, 0));
    p.setBrush(glow);
    // The glow's radial gradient fades to alpha 0 at 0.20 * s, the ellipse's horizontal radius, so
    // its edge blends into the walls.
    p.drawEllipse(at(0.5, 0.22), 0.20 * s, 0.12 * s);
    p.setBrush(QColor(255, 250, 222));
    // The lamp is drawn over its glow.
    p.drawPolygon(QPolygonF({at(0.40, 0.17), at(0.60, 0.17), at(0.56, 0.23), at(0.44, 0.23)}));

    // A block on the floor.
    p.setBrush(QColor(200, 194, 182));
    // The block's front face; the next two polygons are its right side and its top, each in a
    // different shade.
    p.drawPolygon(QPolygonF({at(0.40, 0.56), at(0.52, 0.56), at(0.52, 0.74), at(0.40, 0.74)}));
    p.setBrush(QColor(150, 144, 134));
    p.drawPolygon(QPolygonF({at(0.52, 0.56), at(0.57, 0.53), at(0.57, 0.70), at(0.52, 0.74)}));
    p.setBrush(QColor(232, 226, 214));
    p.drawPolygon(QPolygonF({at(0.40, 0.56), at(0.45, 0.53), at(0.57, 0.53), at(0.52, 0.56)}));
    // Painting is ended before the pixmap is returned, so the painter no longer holds it.
    p.end();
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    // Each size is painted by AppIconPixmap at that size.
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(AppIconPixmap(size));
    return icon;
}
