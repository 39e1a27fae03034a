// PauseDialog: 147 x 58 dialog units at 8 points.
#include "app/window/PauseDialog.h"

#include <QLabel>
#include <QPushButton>

#include "app/window/DialogUnits.h"

PauseDialog::PauseDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Orvanth"));
    setModal(true);
    setFont(DialogFont(8));
    const DialogUnits du = DialogUnits::ForFont(font());
    // The size is in dialog units of the 8-point font set just above.
    setFixedSize(du.X(147), du.Y(58));

    label_ = new QLabel(QStringLiteral("Paused."), this);
    label_->setObjectName(QStringLiteral("pausedText"));
    label_->setGeometry(du.Rect(7, 13, 27, 8));

    button_ = new QPushButton(QStringLiteral("Continue"), this);
    button_->setObjectName(QStringLiteral("continueButton"));
    button_->setGeometry(du.Rect(90, 37, 50, 14));
    // Continue is the default button, so Enter presses it; its click accepts and ends the modal
    // box.
    button_->setDefault(true);
    connect(button_, &QPushButton::clicked, this, &QDialog::accept);
}
