// AboutBox: 235 x 55 dialog units at 8 points.
#include "app/window/AboutBox.h"

#include <QLabel>
#include <QPushButton>

#include "app/window/AppIcon.h"
#include "app/window/DialogUnits.h"

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("About Orvanth"));
    setModal(true);
    setFont(DialogFont(8));
    // The units come from the font just set, so the fixed 235 x 55 size grows and shrinks with
    // that font.
    const DialogUnits du = DialogUnits::ForFont(font());
    setFixedSize(du.X(235), du.Y(55));

    // The icon at the size of a standard window icon.
    constexpr int kIconSize = 32;
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("aboutIcon"));
    const qreal ratio = devicePixelRatioF();
    // The picture is drawn in device pixels and rounded: at ratio 1.5 it is 32 * 1.5 + 0.5 = 48.5,
    // truncated to 48 pixels. Tagging it with the ratio makes it show at 32 logical pixels.
    QPixmap picture = AppIconPixmap(static_cast<int>(kIconSize * ratio + 0.5));
    picture.setDevicePixelRatio(ratio);
    icon_->setPixmap(picture);
    // Only the position is in dialog units; width and height stay kIconSize pixels, so the icon
    // keeps its size whatever the font.
    icon_->setGeometry(du.X(11), du.Y(17), kIconSize, kIconSize);

    version_ = new QLabel(QString::fromLatin1(kVersionText), this);
    version_->setObjectName(QStringLiteral("aboutVersion"));
    version_->setGeometry(du.Rect(40, 10, 119, 8));

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("aboutOk"));
    ok_->setGeometry(du.Rect(178, 7, 50, 14));
    // As the default button, OK answers Enter; its click accepts, which ends the modal box.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}
