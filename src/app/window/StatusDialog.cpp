// StatusDialog: the controls at their dialog-unit places, the menu, the quit prompt, pause and
// About, and the worker thread with its timer.
#include "app/window/StatusDialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "app/window/AboutBox.h"
#include "app/window/AppIcon.h"
#include "app/window/DialogUnits.h"
#include "app/window/PauseDialog.h"
#include "app/window/WindowStatusView.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "run/RadMain.h"

const char* const StatusDialog::kQuitText =
    "Do you really want to quit?\n\nThe system will require a few moments to cleanup before "
    "shutting down.";
const char* const StatusDialog::kQuitCaption = "Quit";
const char* const StatusDialog::kErrorCaption = "Error";

namespace {

// The status dialog's size in dialog units, and its font's point size.
constexpr int kWidthUnits = 268;
constexpr int kHeightUnits = 148;
// The status dialog uses 7 points, against the 8 of the pause and About boxes; every unit place
// below scales with it.
constexpr int kFontPoints = 7;

// One static text control: its id, its text at creation, right or left alignment, and its
// rectangle in dialog units.
struct StaticControl {
    int id;
    const char* text;
    bool rightAligned;
    int x, y, width, height;
};

// Every static of the dialog, with its text at creation and its place in dialog units.
constexpr StaticControl kStatics[] = {
    {StatusDialog::kMethodLabel, "Method:", true, 20, 20, 58, 10},
    {StatusDialog::kGroupsLabel, "Source Groups:", true, 20, 38, 58, 10},
    {StatusDialog::kPolygonsLabel, "Source Polygons:", true, 20, 47, 58, 10},
    {StatusDialog::kPointsLabel, "Source Points:", true, 20, 56, 58, 10},
    {StatusView::kMethodText, "-", false, 80, 20, 40, 10},
    {StatusView::kGroupsText, "-", false, 80, 38, 40, 10},
    {StatusView::kPolygonsText, "-", false, 80, 47, 40, 10},
    {StatusView::kPointsText, "-", false, 80, 56, 40, 10},
    {StatusDialog::kRaysLabel, "Rays:", true, 120, 20, 58, 10},
    {StatusDialog::kIterationsLabel, "Iterations:", true, 120, 29, 58, 10},
    {StatusDialog::kLinksLabel, "Links:", true, 120, 38, 58, 10},
    {StatusDialog::kTimeLabel, "Time:", true, 120, 56, 58, 10},
    {StatusView::kRaysText, "-", false, 180, 20, 60, 10},
    {StatusView::kIterationsText, "-", false, 180, 29, 60, 10},
    {StatusView::kLinksText, "-", false, 180, 38, 60, 10},
    {StatusView::kTimeText, "-", false, 180, 56, 60, 10},
    {StatusView::kCurrentTaskText, "Current Task", false, 20, 104, 228, 16},
    {StatusDialog::kVersionText, "Version 1.02", false, 7, 135, 237, 8},
};

// Control object names use the id in decimal, e.g. "control12"; menu commands use hexadecimal
// instead.
QString ObjectName(int id) { return QStringLiteral("control%1").arg(id); }

}  // namespace

// An empty body falls back to RadMain::RunRadiosity, so the window always has a run to start.
StatusDialog::StatusDialog(RunBody body, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      body_(body ? std::move(body) : RunBody(&RadMain::RunRadiosity)),
      view_(std::make_unique<WindowStatusView>(this)) {
    setWindowTitle(QStringLiteral("Orvanth"));
    setWindowIcon(AppIcon());
    setFont(DialogFont(kFontPoints));
    // BuildMenu must come before BuildControls, which reads the menu bar's height to place the
    // client area below it.
    BuildMenu();
    BuildControls();
    // The timer is only created here; showEvent starts it together with the worker.
    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &StatusDialog::OnTimer);
}

// The timer stops first, so no further timeouts call OnTimer.
StatusDialog::~StatusDialog() {
    timer_->stop();
    if (worker_.joinable()) {
        // Only when the window goes away before the run is over (the program is being ended):
        // the run stops at its next check, and no call of the worker waits for this window.
        if (!view_->IsFinished()) RunRequests::quit.store(true);
        // The pause flag is cleared and the view detached before the join, so a run held by pause
        // can go on to its quit check.
        RunRequests::pause.store(false);
        view_->Detach();
        worker_.join();
    }
    // The view is detached even when no worker ran. The monitor is cleared only if it still points
    // at this view, so a view set by anyone else stays.
    view_->Detach();
    if (ProgressMonitor::View() == view_.get()) ProgressMonitor::SetView(nullptr);
}

void StatusDialog::BuildMenu() {
    menu_ = new QMenuBar(this);
    // The bar stays inside the window instead of going to a platform menu bar, because
    // BuildControls measures and places it there.
    menu_->setNativeMenuBar(false);
    // The menu uses the application's font, not the dialog's 7-point font.
    menu_->setFont(QApplication::font());
    auto add = [this](QMenu* menu, int id, const QString& text, const QKeySequence& shortcut,
                      std::function<void()> handler) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setObjectName(QStringLiteral("command%1").arg(id, 0, 16));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            // With WindowShortcut the shortcut only fires while this window is active.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        connect(action, &QAction::triggered, this, std::move(handler));
        // Commands are stored by id; a repeated id would replace the earlier entry in commands_,
        // though both actions stay in the menu.
        commands_[id] = action;
    };
    QMenu* file = menu_->addMenu(QStringLiteral("&File"));
    add(file, kCommandPause, QStringLiteral("Pause"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { Pause(); });
    // Abort and Exit both go through the quit prompt; neither stops the run without asking.
    add(file, kCommandAbort, QStringLiteral("Abort"), QKeySequence(Qt::CTRL | Qt::Key_A),
        [this] { RequestQuit(false); });
    file->addSeparator();
    add(file, kCommandExit, QStringLiteral("E&xit"), QKeySequence(), [this] { RequestQuit(false); });
    QMenu* help = menu_->addMenu(QStringLiteral("&Help"));
    add(help, kCommandAbout, QStringLiteral("&About Orvanth..."), QKeySequence(), [this] { ShowAbout(); });
    // The shortcuts work wherever the focus is in the window.
    for (const auto& entry : commands_) addAction(entry.second);
}

void StatusDialog::BuildControls() {
    const DialogUnits du = DialogUnits::ForFont(font());
    const int menuHeight = menu_->sizeHint().height();
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    // The client area starts below the menu and takes the full unit size, so the dialog's height
    // is the menu plus 148 units.
    client_->setGeometry(0, menuHeight, du.X(kWidthUnits), du.Y(kHeightUnits));
    menu_->setGeometry(0, 0, du.X(kWidthUnits), menuHeight);
    setFixedSize(du.X(kWidthUnits), menuHeight + du.Y(kHeightUnits));

    // The group box first, so that the controls inside it are drawn over it.
    auto* group = new QGroupBox(QStringLiteral("Orvanth Status"), client_);
    group->setGeometry(du.Rect(7, 7, 254, 127));
    group->setObjectName(ObjectName(kGroupBox));
    controls_[kGroupBox] = group;

    for (const StaticControl& c : kStatics) {
        auto* label = new QLabel(QString::fromLatin1(c.text), client_);
        label->setGeometry(du.Rect(c.x, c.y, c.width, c.height));
        // Captions are right-aligned towards their values; value texts are left-aligned.
        label->setAlignment((c.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        label->setObjectName(ObjectName(c.id));
        controls_[c.id] = label;
    }
    for (int id : {kTaskBar, kOverallBar}) {
        auto* bar = new QProgressBar(client_);
        // The task bar sits at 70 units and the overall bar at 87, both 228 x 14 units.
        const int y = id == kTaskBar ? 70 : 87;
        bar->setGeometry(du.Rect(20, y, 228, 14));
        bar->setTextVisible(false);
        bar->setObjectName(ObjectName(id));
        controls_[id] = bar;
    }
    // Both bars take the range and position held in their BarState.
    ShowBar(StatusView::Bar::Task);
    ShowBar(StatusView::Bar::Overall);
}

QWidget* StatusDialog::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Labels give their text and the group box its title; progress bars and unknown ids give an empty
// string.
QString StatusDialog::ControlText(int id) const {
    QWidget* control = Control(id);
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title();
    return QString();
}

QProgressBar* StatusDialog::BarWidget(StatusView::Bar bar) const {
    return qobject_cast<QProgressBar*>(Control(bar == StatusView::Bar::Task ? kTaskBar : kOverallBar));
}

QAction* StatusDialog::Command(int id) const {
    auto it = commands_.find(id);
    return it == commands_.end() ? nullptr : it->second;
}

StatusView* StatusDialog::View() const { return view_.get(); }

void StatusDialog::SetControlText(int id, const QString& text) {
    QWidget* control = Control(id);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    } else {
        // Nothing is emitted for a progress bar or an unknown id.
        return;  // no text control has this id
    }
    emit controlTextChanged(id, text);
}

void StatusDialog::ShowBar(StatusView::Bar bar) {
    BarState& b = Bar(bar);
    QProgressBar* widget = BarWidget(bar);
    // A range passed high-first is shown in order: (100, 0) is shown as 0..100.
    const int low = std::min(b.low, b.high);
    const int high = std::max(b.low, b.high);
    widget->setRange(low, high);
    widget->setValue(std::clamp(b.position, low, high));
}

void StatusDialog::SetBarRange(StatusView::Bar bar, int low, int high) {
    BarState& b = Bar(bar);
    b.low = low;
    b.high = high;
    // The old position is clamped into the new range: 80 with a new range of 0..50 becomes 50.
    b.position = std::clamp(b.position, std::min(low, high), std::max(low, high));
    ShowBar(bar);
}

// The step is only stored here; StepBar is what applies it.
void StatusDialog::SetBarStep(StatusView::Bar bar, int step) { Bar(bar).step = step; }

void StatusDialog::SetBarPosition(StatusView::Bar bar, int position) {
    BarState& b = Bar(bar);
    b.position = std::clamp(position, std::min(b.low, b.high), std::max(b.low, b.high));
    ShowBar(bar);
}

void StatusDialog::StepBar(StatusView::Bar bar) {
    BarState& b = Bar(bar);
    // A bar stepped past its end stays full instead of starting over.
    const long long next = static_cast<long long>(b.position) + b.step;
    b.position = static_cast<int>(
        std::clamp<long long>(next, std::min(b.low, b.high), std::max(b.low, b.high)));
    ShowBar(bar);
}

int StatusDialog::RunModal(QDialog& box) {
    // Once the window is closing no new box opens, and the caller sees Rejected.
    if (closing_) return QDialog::Rejected;
    // Open boxes are kept so that a forced quit can close them. Each is a QPointer, which becomes
    // null if its box is destroyed.
    modals_.emplace_back(&box);
    const int result = box.exec();
    // The box is removed after exec returns, since callers keep it on their stack and it is gone
    // when they return.
    modals_.erase(std::remove(modals_.begin(), modals_.end(), QPointer<QDialog>(&box)), modals_.end());
    return result;
}

void StatusDialog::ShowErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kErrorCaption), message, QMessageBox::Ok, this);
    RunModal(box);
}

// A forced quit closes the window at once and returns 1. Otherwise the user is asked, and 0 is
// returned whatever the answer.
int StatusDialog::RequestQuit(bool force) {
    if (force) {
        closing_ = true;
        timer_->stop();
        // Boxes still open on the window close with it, innermost first.
        for (auto it = modals_.rbegin(); it != modals_.rend(); ++it) {
            if (*it) (*it)->done(QDialog::Rejected);
        }
        // closing_ is set before this, so calls to RunModal, reject and Pause made while the
        // window goes away do nothing.
        QDialog::done(QDialog::Accepted);
        return 1;
    }
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kQuitCaption), QString::fromLatin1(kQuitText),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // A forced close can come while the prompt is open; closing_ is tested as well as the answer.
    if (RunModal(box) != QMessageBox::Ok || closing_) return 0;
    quitRequested_ = true;
    // Only the flag is set; the window stays open until the run reports finished and OnTimer
    // closes it.
    RunRequests::quit.store(true);
    // A run that has already ended in an error: its report is written again and its message
    // shown again. While the run is still ending, its own box shows the message.
    if (RadMain::ErrorShown() && view_->IsFinished()) {
        ErrorLog::WriteReport();
        ShowErrorBox(QString::fromUtf8(ErrorLog::LastMessage()));
    }
    return 0;
}

void StatusDialog::Pause() {
    // A second pause request while paused, or one while closing, is ignored.
    if (closing_ || paused_) return;
    paused_ = true;
    // The flag is set before the box opens and cleared once it returns, however it ends: Continue,
    // Escape, or a forced close.
    RunRequests::pause.store(true);
    PauseDialog pause(this);
    RunModal(pause);
    RunRequests::pause.store(false);
    paused_ = false;
}

void StatusDialog::ShowAbout() {
    AboutBox about(this);
    RunModal(about);
}

void StatusDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // startPending_ limits the worker to one start, at the first show; later shows do not start
    // another.
    if (!startPending_) return;
    startPending_ = false;
    timer_->start();
    // workerStarts_ counts how many times a worker was started.
    ++workerStarts_;
    worker_ = std::thread([this] {
        // The worker hands the run the view for its reports; workerDone_ is set only after the
        // body returns.
        body_(view_.get());
        workerDone_.store(true);
    });
}

void StatusDialog::closeEvent(QCloseEvent* event) {
    // A close passes only while the window is closing; otherwise it is refused and the quit prompt
    // is shown.
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    RequestQuit(false);
}

void StatusDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Only a bare key or one from the keypad asks to quit; with Shift, Ctrl or another
            // modifier the key goes on to QDialog.
            if (event->modifiers() & ~Qt::KeypadModifier) break;
            event->accept();
            RequestQuit(false);
            return;
        default:
            break;
    }
    // All other keys get QDialog's handling.
    QDialog::keyPressEvent(event);
}

// A reject asks to quit instead of closing the dialog; while closing it does nothing.
void StatusDialog::reject() {
    if (closing_) return;
    RequestQuit(false);
}

void StatusDialog::OnTimer() {
    // Each tick checks the run. Once it reports finished, the window closes without asking.
    if (view_->IsFinished()) RequestQuit(true);
}
