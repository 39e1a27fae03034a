// DialogUnits: base units from font metrics; the dialogs' font.
#include "app/window/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>

DialogUnits DialogUnits::ForFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    // letters / 26 is twice the average width over the 52 letters; (x + 1) / 2 halves it, rounding
    // up: 312 pixels gives 12, then 6; 338 gives 13, then 7.
    units.baseX = (letters / 26 + 1) / 2;
    // baseY is the font's full line height in pixels.
    units.baseY = metrics.height();
    return units;
}

QFont DialogFont(int pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The style hint asks for a sans-serif face.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}
