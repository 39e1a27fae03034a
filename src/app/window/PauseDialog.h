// PauseDialog: the small modal box shown while the run is paused: "Paused." and a Continue
// button (also Enter or Escape). It has no close box, so Continue is the way out.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class PauseDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPausedText = 1;  // the static "Paused."

    explicit PauseDialog(QWidget* parent = nullptr);

    QLabel* PausedLabel() const { return label_; }
    QPushButton* ContinueButton() const { return button_; }

private:
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
};
