// StatusDialog: the program's status window. It shows the method, the source counts, the
// solver's counters, the elapsed time, the task and overall bars and the current task; its
// menu pauses, aborts or exits the run and shows the About box. On its first show it starts
// the run on a worker thread and a 500 ms timer, which closes the window once the run is
// finished. Closing it, Exit, Abort, Enter and Escape all go through the quit prompt: the run
// ends at its next check (writing a partial solution when it was solving), and the timer then
// closes the window.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "report/StatusView.h"

class QAction;
class QMenuBar;
class QProgressBar;
class QTimer;
class WindowStatusView;

class StatusDialog : public QDialog {
    Q_OBJECT
public:
    // The run's body, started on the worker thread with the dialog's status view.
    using RunBody = std::function<void(StatusView*)>;

    // Control ids; the value controls are StatusView's.
    static constexpr int kMethodLabel = 1000;
    static constexpr int kGroupsLabel = 1001;
    static constexpr int kPolygonsLabel = 1002;
    static constexpr int kPointsLabel = 1003;
    static constexpr int kRaysLabel = 1004;
    static constexpr int kIterationsLabel = 1006;
    static constexpr int kLinksLabel = 1007;
    static constexpr int kTimeLabel = 1008;
    static constexpr int kTaskBar = 1020;
    static constexpr int kOverallBar = 1021;
    static constexpr int kGroupBox = 1023;
    static constexpr int kVersionText = 1024;
    // Menu commands.
    static constexpr int kCommandAbout = 0x8003;
    static constexpr int kCommandPause = 0x8004;
    static constexpr int kCommandAbort = 0x8005;
    static constexpr int kCommandExit = 0x8006;

    static constexpr int kTimerMs = 500;
    static const char* const kQuitText;
    static const char* const kQuitCaption;
    static const char* const kErrorCaption;

    // `body` defaults to the run driver.
    explicit StatusDialog(RunBody body = {}, QWidget* parent = nullptr);
    ~StatusDialog() override;

    // The controls and commands, by id (nullptr for an unknown id).
    QWidget* Control(int id) const;
    QString ControlText(int id) const;
    QProgressBar* BarWidget(StatusView::Bar bar) const;
    QAction* Command(int id) const;
    QMenuBar* Menu() const { return menu_; }
    StatusView* View() const;

    // How many times the worker was started (once at most), and whether it has returned.
    int WorkerStarts() const { return workerStarts_; }
    bool WorkerDone() const { return workerDone_.load(); }
    bool Paused() const { return paused_; }
    bool QuitRequested() const { return quitRequested_; }

    // Display updates, on the user-interface thread (the status view brings them here).
    void SetControlText(int id, const QString& text);
    void SetBarRange(StatusView::Bar bar, int low, int high);
    void SetBarStep(StatusView::Bar bar, int step);
    void SetBarPosition(StatusView::Bar bar, int position);
    void StepBar(StatusView::Bar bar);
    // A modal error box owned by the dialog; returns when the user has dismissed it.
    void ShowErrorBox(const QString& message);

    // With `force`, closes the window (and any box still open on it) and returns 1. Else the
    // quit prompt: on OK the quit request is set; the window stays until the run is finished.
    // Returns 0.
    int RequestQuit(bool force);
    // Holds the run at its next pause check until the pause dialog is continued.
    void Pause();
    void ShowAbout();

signals:
    // A control's text changed (after it changed); for observers such as tests.
    void controlTextChanged(int id, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    // Escape and the window manager's close reach here: the quit prompt.
    void reject() override;

private:
    struct BarState {
        int low = 0;
        int high = 100;
        int step = 10;
        int position = 0;
    };
    void BuildControls();
    void BuildMenu();
    void OnTimer();
    // Runs a modal box owned by the dialog; the timer closes it when the run finishes.
    int RunModal(QDialog& box);
    BarState& Bar(StatusView::Bar bar) { return bar == StatusView::Bar::Task ? taskBar_ : overallBar_; }
    void ShowBar(StatusView::Bar bar);

    RunBody body_;
    std::unique_ptr<WindowStatusView> view_;
    std::thread worker_;
    std::atomic<bool> workerDone_{false};
    int workerStarts_ = 0;

    // Start pending, paused, quit requested; the finished flag is the view's.
    bool startPending_ = true;
    bool paused_ = false;
    bool quitRequested_ = false;
    bool closing_ = false;

    QWidget* client_ = nullptr;
    QMenuBar* menu_ = nullptr;
    QTimer* timer_ = nullptr;
    std::map<int, QWidget*> controls_;
    std::map<int, QAction*> commands_;
    BarState taskBar_, overallBar_;
    // Boxes open on the dialog, innermost last.
    std::vector<QPointer<QDialog>> modals_;
};
