// DialogUnits: dialog layouts are given in dialog units, a quarter of the font's average
// character width across and an eighth of its height down; this turns them into pixels for a
// given font, and gives the dialogs their font.
#pragma once

#include <QFont>
#include <QRect>

struct DialogUnits {
    int baseX = 4;  // pixels per four horizontal units
    int baseY = 8;  // pixels per eight vertical units

    // The base units of a font: its average character width over the 52 letters, rounded,
    // and its line height.
    static DialogUnits ForFont(const QFont& font);

    int X(int units) const { return Scale(units, baseX, 4); }
    int Y(int units) const { return Scale(units, baseY, 8); }
    // Both corners are converted, so that neighbouring controls meet as they do in units.
    QRect Rect(int x, int y, int width, int height) const {
        return QRect(QPoint(X(x), Y(y)), QPoint(X(x + width) - 1, Y(y + height) - 1));
    }

private:
    // units * base / divisor, rounded half away from zero.
    static int Scale(int units, int base, int divisor) {
        const long long product = static_cast<long long>(units) * base;
        return static_cast<int>(product >= 0 ? (product + divisor / 2) / divisor
                                             : -((-product + divisor / 2) / divisor));
    }
};

// The desktop's sans-serif font at the given point size.
QFont DialogFont(int pointSize);
