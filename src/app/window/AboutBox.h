// AboutBox: the program's name and version beside its icon, closed with OK.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kVersionText = "Orvanth Version 1.02";

    explicit AboutBox(QWidget* parent = nullptr);

    QLabel* IconLabel() const { return icon_; }
    QLabel* VersionLabel() const { return version_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* ok_ = nullptr;
};
