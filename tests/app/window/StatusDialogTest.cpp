// The status window driven for real on Qt's offscreen platform: its controls, ids, texts and
// places; the menu and its shortcuts; real runs of the bundled examples behind it (every
// update on the user-interface thread, the window closing by itself); the quit prompt from
// every way in, cancelled and confirmed; pause holding a hierarchical run and not a
// progressive solve; the error box of a failing run; the pause and About dialogs.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

#include "app/ProgramRun.h"
#include "app/window/AboutBox.h"
#include "app/window/PauseDialog.h"
#include "app/window/StatusDialog.h"
#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "run/RadMain.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRunLimitMs = 120000;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The watchers of one test function, removed after it, so that none can answer a box of the
// next one.
QObject* gWatchers = nullptr;

// Calls `answer` with the first modal box that comes up within the limit (checked every 10 ms
// by a timer, so that it also works while a box runs its own loop); `seen` is set when it did.
void WhenModal(std::function<void(QWidget*)> answer, std::shared_ptr<bool> seen = nullptr,
               int limitMs = 30000) {
    auto* timer = new QTimer(gWatchers);
    const Clock::time_point start = Clock::now();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr && MsSince(start) < limitMs) return;
        timer->stop();
        timer->deleteLater();
        if (modal == nullptr) return;
        if (seen) *seen = true;
        QPointer<QWidget> box(modal);
        answer(modal);
        // An answer that failed part-way leaves its box open: closed here, so that the test
        // ends instead of waiting for a click that never comes.
        if (QTest::currentTestFailed() && box) {
            if (auto* dialog = qobject_cast<QDialog*>(box.data())) dialog->reject();
        }
    });
    timer->start(10);
}

void Click(QWidget* modal, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box != nullptr);
    box->button(which)->click();
}

// A run body for tests: waits until the user quits (or `release` is set), then finishes.
struct WaitingBody {
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    void operator()(StatusView* view) const {
        while (!RunRequests::quit.load() && !release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        view->SetFinished();
    }
};

// The places of the status dialog's controls in dialog units.
struct Place {
    int id;
    int x, y, width, height;
};
constexpr Place kPlaces[] = {
    {1023, 7, 7, 254, 127},   {1000, 20, 20, 58, 10},  {1001, 20, 38, 58, 10},
    {1002, 20, 47, 58, 10},   {1003, 20, 56, 58, 10},  {1009, 80, 20, 40, 10},
    {1010, 80, 38, 40, 10},   {1011, 80, 47, 40, 10},  {1012, 80, 56, 40, 10},
    {1004, 120, 20, 58, 10},  {1006, 120, 29, 58, 10}, {1007, 120, 38, 58, 10},
    {1008, 120, 56, 58, 10},  {1013, 180, 20, 60, 10}, {1015, 180, 29, 60, 10},
    {1016, 180, 38, 60, 10},  {1017, 180, 56, 60, 10}, {1020, 20, 70, 228, 14},
    {1021, 20, 87, 228, 14},  {1022, 20, 104, 228, 16}, {1024, 7, 135, 237, 8},
};

}  // namespace

class StatusDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<e2e::TempFolder> folder_;
    fs::path home_;

    // A fresh folder holding a copy of a bundled example (or nothing), entered.
    void EnterExample(const char* name) {
        folder_ = std::make_unique<e2e::TempFolder>();
        if (name != nullptr) {
            fs::copy(fs::path(ORVANTH_SOURCE_DIR) / "examples" / name, folder_->Path(),
                     fs::copy_options::recursive);
        }
        QVERIFY(chdir(folder_->Path().c_str()) == 0);
    }

    // Shows the dialog and waits until it has closed by itself.
    static void ShowAndWaitForClose(StatusDialog& dialog) {
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.WorkerDone(), kRunLimitMs);
    }

private slots:
    void init() {
        home_ = fs::current_path();
        RadMain::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        ErrorLog::ResetForTesting();
        RunRequests::ResetForTesting();
        Diagnostics::ResetForTesting();
        gWatchers = new QObject;
    }
    void cleanup() {
        delete gWatchers;
        gWatchers = nullptr;
        fs::current_path(home_);
        folder_.reset();
        RunRequests::ResetForTesting();
    }

    // Every control with its id, kind, text and place; the texts fit their statics.
    void controlsHaveTheirIdsTextsAndPlaces() {
        StatusDialog dialog([](StatusView* view) { view->SetFinished(); });
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Orvanth"));
        QCOMPARE(dialog.font().pointSize(), 7);
        QVERIFY(!dialog.windowIcon().isNull());
        QVERIFY(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);

        const struct {
            int id;
            const char* text;
            bool rightAligned;
        } texts[] = {
            {1023, "Orvanth Status", false}, {1000, "Method:", true},
            {1001, "Source Groups:", true},  {1002, "Source Polygons:", true},
            {1003, "Source Points:", true},  {1009, "-", false},
            {1010, "-", false},              {1011, "-", false},
            {1012, "-", false},              {1004, "Rays:", true},
            {1006, "Iterations:", true},     {1007, "Links:", true},
            {1008, "Time:", true},           {1013, "-", false},
            {1015, "-", false},              {1016, "-", false},
            {1017, "-", false},              {1022, "Current Task", false},
            {1024, "Version 1.02", false},
        };
        const QFontMetrics metrics(dialog.font());
        for (const auto& t : texts) {
            QWidget* control = dialog.Control(t.id);
            QVERIFY2(control != nullptr, qPrintable(QString::number(t.id)));
            QCOMPARE(dialog.ControlText(t.id), QString::fromLatin1(t.text));
            if (auto* label = qobject_cast<QLabel*>(control)) {
                QCOMPARE(bool(label->alignment() & Qt::AlignRight), t.rightAligned);
                // The text is whole inside its static.
                QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), t.text);
            } else {
                QVERIFY(qobject_cast<QGroupBox*>(control) != nullptr);
            }
        }
        for (int id : {1020, 1021}) {
            auto* bar = qobject_cast<QProgressBar*>(dialog.Control(id));
            QVERIFY(bar != nullptr);
            QVERIFY(!bar->isTextVisible());
        }
        QVERIFY(dialog.Control(1005) == nullptr);  // the fifth counter has no control

        // Places: one dialog unit is the client area's width / 268 across and its height /
        // 148 down; every control sits where its units put it, to the pixel's rounding.
        const QWidget* client = dialog.Control(1023)->parentWidget();
        const double unitX = client->width() / 268.0;
        const double unitY = client->height() / 148.0;
        QVERIFY(unitX > 1.0 && unitY > 1.0);
        for (const Place& p : kPlaces) {
            const QRect r = dialog.Control(p.id)->geometry();
            const QString what = QStringLiteral("control %1: %2,%3 %4x%5")
                                     .arg(p.id).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            QVERIFY2(std::abs(r.x() - p.x * unitX) <= 1.0, qPrintable(what));
            QVERIFY2(std::abs(r.y() - p.y * unitY) <= 1.0, qPrintable(what));
            QVERIFY2(std::abs(r.width() - p.width * unitX) <= 1.5, qPrintable(what));
            QVERIFY2(std::abs(r.height() - p.height * unitY) <= 1.5, qPrintable(what));
        }
        // The menu bar sits above the client area, and the window is just large enough.
        QCOMPARE(client->y(), dialog.Menu()->height());
        QCOMPARE(dialog.size(), QSize(client->width(), client->y() + client->height()));
    }

    // Menu 129: its items, ids and shortcuts; the shortcuts act.
    void menuHasItsCommandsAndShortcutsWork() {
        StatusDialog dialog(WaitingBody{});
        const QList<QAction*> top = dialog.Menu()->actions();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0]->text(), QStringLiteral("&File"));
        QCOMPARE(top[1]->text(), QStringLiteral("&Help"));
        const QList<QAction*> file = top[0]->menu()->actions();
        QCOMPARE(file.size(), 4);
        QCOMPARE(file[0], dialog.Command(0x8004));
        QCOMPARE(file[0]->text(), QStringLiteral("Pause"));
        QCOMPARE(file[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
        QCOMPARE(file[1], dialog.Command(0x8005));
        QCOMPARE(file[1]->text(), QStringLiteral("Abort"));
        QCOMPARE(file[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
        QVERIFY(file[2]->isSeparator());
        QCOMPARE(file[3], dialog.Command(0x8006));
        QCOMPARE(file[3]->text(), QStringLiteral("E&xit"));
        const QList<QAction*> help = top[1]->menu()->actions();
        QCOMPARE(help.size(), 1);
        QCOMPARE(help[0], dialog.Command(0x8003));
        QCOMPARE(help[0]->text(), QStringLiteral("&About Orvanth..."));
        for (int id : {0x8003, 0x8004, 0x8005, 0x8006}) QCOMPARE(dialog.Command(id)->data().toInt(), id);

        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Ctrl+P opens the pause dialog, Ctrl+A the quit prompt.
        auto paused = std::make_shared<bool>(false);
        WhenModal([&](QWidget* modal) {
            auto* pause = qobject_cast<PauseDialog*>(modal);
            QVERIFY(pause != nullptr);
            QVERIFY(RunRequests::pause.load());
            QVERIFY(dialog.Paused());
            pause->ContinueButton()->click();
        }, paused);
        QTest::keyClick(&dialog, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(*paused);
        QVERIFY(!RunRequests::pause.load());
        QVERIFY(!dialog.Paused());
        // The offscreen platform has no window manager to give the window back its focus.
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        auto prompted = std::make_shared<bool>(false);
        WhenModal([](QWidget* modal) { Click(modal, QMessageBox::Cancel); }, prompted);
        QTest::keyClick(&dialog, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(*prompted);
        QVERIFY(!RunRequests::quit.load());
        QVERIFY(dialog.isVisible());
        RunRequests::quit = true;  // ends the waiting body
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunLimitMs);
    }

    // Close, Exit, Abort, Escape and Enter all ask the same question; Cancel leaves the run
    // and the window as they were; OK sets the quit request, and the window then closes by
    // itself once the run has ended, without asking again.
    void everyWayOutGoesThroughTheQuitPrompt() {
        StatusDialog dialog(WaitingBody{});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const std::pair<const char*, std::function<void()>> ways[] = {
            {"close", [&] { dialog.close(); }},
            {"Exit", [&] { dialog.Command(0x8006)->trigger(); }},
            {"Abort", [&] { dialog.Command(0x8005)->trigger(); }},
            {"Escape", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }},
            {"Enter", [&] { QTest::keyClick(&dialog, Qt::Key_Return); }},
            {"keypad Enter", [&] { QTest::keyClick(&dialog, Qt::Key_Enter, Qt::KeypadModifier); }},
        };
        for (const auto& way : ways) {
            auto prompted = std::make_shared<bool>(false);
            WhenModal([&dialog](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box != nullptr);
                QCOMPARE(box->windowTitle(), QStringLiteral("Quit"));
                QCOMPARE(box->text(), QStringLiteral("Do you really want to quit?\n\nThe system will require a "
                                                     "few moments to cleanup before shutting down."));
                QCOMPARE(box->icon(), QMessageBox::Question);
                QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
                QCOMPARE(box->parentWidget(), static_cast<QWidget*>(&dialog));
                box->button(QMessageBox::Cancel)->click();
            }, prompted);
            way.second();
            QVERIFY2(*prompted, way.first);
            QVERIFY2(!RunRequests::quit.load(), way.first);
            QVERIFY2(!dialog.QuitRequested(), way.first);
            QVERIFY2(dialog.isVisible(), way.first);
            QVERIFY2(!dialog.WorkerDone(), way.first);
        }
        // Confirmed: the run sees the request and ends; the window closes by itself.
        auto prompts = std::make_shared<int>(0);
        WhenModal([prompts](QWidget* modal) {
            ++*prompts;
            Click(modal, QMessageBox::Ok);
        });
        dialog.close();
        QVERIFY(RunRequests::quit.load());
        QVERIFY(dialog.QuitRequested());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunLimitMs);
        QCOMPARE(*prompts, 1);
        QCOMPARE(dialog.WorkerStarts(), 1);
    }

    // A clean hierarchical run of the Cornell example: every update reaches the controls on
    // the user-interface thread, the controls end as the run's own record says, and the
    // window closes by itself within its timer's period without any question.
    void cleanRunFillsTheControlsAndClosesByItself() {
        EnterExample("cornell");
        StatusDialog dialog;
        int updates = 0, offThread = 0;
        QObject::connect(&dialog, &StatusDialog::controlTextChanged, &dialog, [&](int, const QString&) {
            ++updates;
            if (QThread::currentThread() != qApp->thread()) ++offThread;
        });
        // When the run is seen finished, and whether any box ever came up.
        Clock::time_point finishedAt{};
        bool boxSeen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
            if (QApplication::activeModalWidget() != nullptr) boxSeen = true;
            if (finishedAt == Clock::time_point{} && dialog.View()->IsFinished()) finishedAt = Clock::now();
        });
        watch.start(5);
        ShowAndWaitForClose(dialog);
        const Clock::time_point closedAt = Clock::now();
        watch.stop();

        QCOMPARE(int(RadMain::LastOutcome()), int(RadMain::Outcome::Clean));
        // The run's task and phase texts at least (about 50 in all on a quiet machine; the
        // counters refresh on a clock, so fewer on a fast one).
        QVERIFY2(updates > 20, qPrintable(QString::number(updates)));
        QCOMPARE(offThread, 0);
        QVERIFY(!boxSeen);
        QVERIFY(finishedAt != Clock::time_point{});
        // A 500 ms timer; the rest is slack for a loaded machine.
        QVERIFY2(closedAt - finishedAt < std::chrono::milliseconds(1500),
                 qPrintable(QString::number(
                     std::chrono::duration_cast<std::chrono::milliseconds>(closedAt - finishedAt).count())));

        using F = ProgressMonitor::Field;
        const std::pair<int, F> fields[] = {
            {1009, F::Method}, {1010, F::Groups}, {1011, F::Polygons}, {1012, F::Points}, {1013, F::Rays},
            {1015, F::Iterations}, {1016, F::Links}, {1017, F::Time}, {1022, F::CurrentTask},
        };
        for (const auto& f : fields) {
            QCOMPARE(dialog.ControlText(f.first), QString::fromStdString(ProgressMonitor::FieldText(f.second)));
        }
        QCOMPARE(dialog.ControlText(1009), QStringLiteral("Hierarchical"));
        QCOMPARE(dialog.ControlText(1022), QStringLiteral("Done."));
        QVERIFY(dialog.ControlText(1013) != QStringLiteral("-"));
        QVERIFY(dialog.ControlText(1017).endsWith(QStringLiteral(" sec")));
        // Both bars as the monitor holds them.
        const std::pair<StatusView::Bar, ProgressMonitor::BarState> bars[] = {
            {StatusView::Bar::Task, ProgressMonitor::TaskBar()},
            {StatusView::Bar::Overall, ProgressMonitor::OverallBar()},
        };
        for (const auto& b : bars) {
            const QProgressBar* widget = dialog.BarWidget(b.first);
            QCOMPARE(widget->minimum(), b.second.minimum);
            QCOMPARE(widget->maximum(), b.second.maximum);
            QCOMPARE(widget->value(), b.second.position);
        }
        QCOMPARE(dialog.BarWidget(StatusView::Bar::Overall)->maximum(), 7);
        QVERIFY(dialog.BarWidget(StatusView::Bar::Overall)->value() > 0);

        QVERIFY(folder_->Has("cornell_solution.fact"));
        QVERIFY(!folder_->Has("Orvanth.rcn"));
        QCOMPARE(dialog.WorkerStarts(), 1);
    }

    // The bars follow the monitor's operations exactly, scaled loops and clamping included,
    // when those come from the worker thread.
    void barsFollowTheMonitorFromTheWorker() {
        struct Seen {
            int minimum, maximum, value;
        };
        std::vector<Seen> seen;
        StatusDialog* dialogPointer = nullptr;
        // Reads the task bar on the user-interface thread, between two worker calls.
        auto record = [&] {
            QMetaObject::invokeMethod(dialogPointer, [&] {
                const QProgressBar* bar = dialogPointer->BarWidget(StatusView::Bar::Task);
                seen.push_back({bar->minimum(), bar->maximum(), bar->value()});
            }, Qt::BlockingQueuedConnection);
        };
        StatusDialog dialog([&](StatusView* view) {
            ProgressMonitor::SetView(view);
            ProgressMonitor::BeginSteps(0, 1000, 1);  // scaled: one percent every 11 items
            for (int i = 0; i < 500; ++i) ProgressMonitor::Step();
            record();
            ProgressMonitor::BeginSteps(0, 100, 1);
            ProgressMonitor::SetStepPosition(150);
            record();
            ProgressMonitor::BeginSteps(0, 5, 1);
            for (int i = 0; i < 9; ++i) ProgressMonitor::Step();  // past the end: stays full
            record();
            view->SetBarRange(StatusView::Bar::Task, 0, 8);
            view->SetBarStep(StatusView::Bar::Task, 3);
            view->SetBarPosition(StatusView::Bar::Task, 2);
            view->StepBar(StatusView::Bar::Task);
            view->StepBar(StatusView::Bar::Task);
            record();
            view->SetBarRange(StatusView::Bar::Task, 0, 4);  // the position is kept in range
            record();
            ProgressMonitor::SetMethod(false);
            for (int index : {6, 4, 15, 19, 38, 12, 31, 13, 6}) ProgressMonitor::SetTask(index);
            ProgressMonitor::SetCounters(1234567, 99, 3);
            view->SetFinished();
        });
        dialogPointer = &dialog;
        ShowAndWaitForClose(dialog);
        QCOMPARE(int(seen.size()), 5);
        const int expected[][3] = {{0, 100, 500 / 11}, {0, 100, 100}, {0, 5, 5}, {0, 8, 8}, {0, 4, 4}};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(seen[static_cast<size_t>(i)].minimum, expected[i][0]);
            QCOMPARE(seen[static_cast<size_t>(i)].maximum, expected[i][1]);
            QCOMPARE(seen[static_cast<size_t>(i)].value, expected[i][2]);
        }
        // The progressive milestones (6, 15, 19, 38, 12, 31, 13, then 6 again) leave the
        // overall bar full at 7; 4 is not one of them.
        QCOMPARE(dialog.BarWidget(StatusView::Bar::Overall)->maximum(), 7);
        QCOMPARE(dialog.BarWidget(StatusView::Bar::Overall)->value(), 7);
        QCOMPARE(dialog.ControlText(1009), QStringLiteral("Progressive"));
        QCOMPARE(dialog.ControlText(1013), QStringLiteral("1,234,567"));
        QCOMPARE(dialog.ControlText(1015), QStringLiteral("3"));
        QCOMPARE(dialog.ControlText(1016), QStringLiteral("-"));
        QCOMPARE(dialog.ControlText(1022), QStringLiteral("Loading the scene..."));
    }

    // The quit prompt on a real run, answered while the run waits at one of its updates:
    // cancelled, the run goes on to its clean end; confirmed while loading, it ends with no
    // solution; confirmed while solving, it writes a partial solution.
    void quitPromptOnARealRun_data() {
        QTest::addColumn<QString>("atTask");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled while solving") << QStringLiteral("Rendering...") << false;
        QTest::newRow("confirmed while loading") << QStringLiteral("Loading the scene...") << true;
        QTest::newRow("confirmed while solving") << QStringLiteral("Rendering...") << true;
    }
    void quitPromptOnARealRun() {
        QFETCH(QString, atTask);
        QFETCH(bool, confirm);
        EnterExample("cornell");
        StatusDialog dialog;
        bool asked = false;
        QObject::connect(&dialog, &StatusDialog::controlTextChanged, &dialog, [&](int id, const QString& text) {
            if (asked || id != StatusView::kCurrentTaskText || text != atTask) return;
            asked = true;
            WhenModal([confirm](QWidget* modal) { Click(modal, confirm ? QMessageBox::Ok : QMessageBox::Cancel); });
            dialog.Command(0x8006)->trigger();
        });
        ShowAndWaitForClose(dialog);
        QVERIFY(asked);
        QCOMPARE(RunRequests::quit.load(), confirm);
        QVERIFY(!folder_->Has(ErrorLog::kReportFileName));
        if (!confirm) {
            QCOMPARE(int(RadMain::LastOutcome()), int(RadMain::Outcome::Clean));
            QVERIFY(folder_->Has("cornell_solution.fact"));
            QVERIFY(!folder_->Has("Orvanth.rcn"));
            QVERIFY(QString::fromStdString(RadMain::LastSummary()).startsWith(QStringLiteral("Successful.")));
            return;
        }
        QCOMPARE(int(RadMain::LastOutcome()), int(RadMain::Outcome::Aborted));
        QVERIFY(folder_->Has("Orvanth.rcn"));
        if (atTask.startsWith(QStringLiteral("Loading"))) {
            QVERIFY(!folder_->Has("cornell_solution.fact"));
        } else {
            QVERIFY(folder_->Has("cornell_solution.fact"));
            QVERIFY(QString::fromStdString(RadMain::LastSummary())
                        .startsWith(QStringLiteral("Aborted... Partial solution.")));
        }
    }

    // Pause holds a hierarchical run at its next check, until Continue: no update comes
    // meanwhile and nothing is written; the elapsed time counts the pause.
    void pauseHoldsAHierarchicalRun() {
        EnterExample("cornell");
        StatusDialog dialog;
        int updates = 0;
        bool pausing = false;
        QObject::connect(&dialog, &StatusDialog::controlTextChanged, &dialog, [&](int id, const QString& text) {
            ++updates;
            if (pausing || id != StatusView::kCurrentTaskText || text != QStringLiteral("Setting up the scene...")) return;
            pausing = true;
            // After this update returns: the run goes on to its next check and stops there.
            QTimer::singleShot(0, &dialog, [&] { dialog.Command(0x8004)->trigger(); });
        });
        int heldFrom = -1, heldTo = -1;
        bool writtenWhilePaused = true;
        constexpr int kHoldMs = 700;
        WhenModal([&](QWidget* modal) {
            auto* pause = qobject_cast<PauseDialog*>(modal);
            QVERIFY(pause != nullptr);
            // Time for the worker to reach its check, then a stretch with nothing from it.
            QTimer::singleShot(300, pause, [&] { heldFrom = updates; });
            QTimer::singleShot(300 + kHoldMs, pause, [&, pause] {
                heldTo = updates;
                writtenWhilePaused = folder_->Has("cornell_solution.fact");
                pause->ContinueButton()->click();
            });
        });
        ShowAndWaitForClose(dialog);
        QVERIFY(pausing);
        QVERIFY(heldFrom >= 0);
        QCOMPARE(heldTo, heldFrom);
        QVERIFY(!writtenWhilePaused);
        QCOMPARE(int(RadMain::LastOutcome()), int(RadMain::Outcome::Clean));
        QVERIFY(folder_->Has("cornell_solution.fact"));
        QVERIFY2(ProgressMonitor::Elapsed() >= kHoldMs * 0.001, qPrintable(QString::number(ProgressMonitor::Elapsed())));
    }

    // A progressive solve does not stop for a pause: its progress keeps coming while the
    // pause dialog is up, it writes its solution, and the window closes (and the pause dialog
    // with it) once the run is finished.
    void pauseDoesNotStopAProgressiveSolve() {
        EnterExample("cornell-progressive");
        StatusDialog dialog;
        bool pausing = false;
        int whilePaused = 0;
        QObject::connect(&dialog, &StatusDialog::controlTextChanged, &dialog, [&](int id, const QString& text) {
            if (id != StatusView::kCurrentTaskText) return;
            if (RunRequests::pause.load()) ++whilePaused;
            if (pausing || !text.startsWith(QStringLiteral("Solved:"))) return;
            pausing = true;
            QTimer::singleShot(0, &dialog, [&] { dialog.Command(0x8004)->trigger(); });
        });
        auto paused = std::make_shared<bool>(false);
        WhenModal([](QWidget* modal) { QVERIFY(qobject_cast<PauseDialog*>(modal) != nullptr); }, paused);
        ShowAndWaitForClose(dialog);
        QVERIFY(*paused);
        QVERIFY2(whilePaused > 0, "no progress came while paused");
        QCOMPARE(int(RadMain::LastOutcome()), int(RadMain::Outcome::Clean));
        QVERIFY(folder_->Has("cornell_solution.fact"));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(!RunRequests::pause.load());
    }

    // While the quit prompt waits for the user, the run's updates keep reaching the window.
    void updatesGoOnWhileThePromptIsUp() {
        EnterExample("cornell-progressive");
        StatusDialog dialog;
        bool asking = false;
        int duringPrompt = 0;
        QObject::connect(&dialog, &StatusDialog::controlTextChanged, &dialog, [&](int, const QString& text) {
            if (QApplication::activeModalWidget() != nullptr) ++duringPrompt;
            if (asking || !text.startsWith(QStringLiteral("Solved:"))) return;
            asking = true;
            QTimer::singleShot(0, &dialog, [&] { dialog.Command(0x8005)->trigger(); });
        });
        WhenModal([&](QWidget* modal) {
            // Cancel once some updates came through (or the run ended and took the box away).
            auto* poll = new QTimer(modal);
            QObject::connect(poll, &QTimer::timeout, modal, [&, modal] {
                if (duringPrompt >= 5) Click(modal, QMessageBox::Cancel);
            });
            poll->start(5);
        });
        ShowAndWaitForClose(dialog);
        QVERIFY(asking);
        QVERIFY(duringPrompt >= 5);
        QVERIFY(!RunRequests::quit.load());
        QCOMPARE(int(RadMain::LastOutcome()), int(RadMain::Outcome::Clean));
    }

    // A run that fails shows the error box, modal, owned by the window; the run is finished
    // only after the box is dismissed, and the window then closes by itself.
    void failingRunShowsTheErrorBox() {
        EnterExample(nullptr);
        folder_->Write("Orvanth.rcn", "scene { name { \"broken\" \n");
        StatusDialog dialog;
        bool finishedWhileShown = true;
        auto shown = std::make_shared<bool>(false);
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
            QCOMPARE(box->text(), QStringLiteral("A fatal error has occurred while loading the scene description."));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box->parentWidget(), static_cast<QWidget*>(&dialog));
            QVERIFY(box->isModal());
            // The run waits for the user: still not finished a while later.
            QTest::qWait(600);
            finishedWhileShown = dialog.View()->IsFinished();
            QVERIFY(dialog.isVisible());
            box->button(QMessageBox::Ok)->click();
        }, shown);
        ShowAndWaitForClose(dialog);
        QVERIFY(*shown);
        QVERIFY(!finishedWhileShown);
        QCOMPARE(int(RadMain::LastOutcome()), int(RadMain::Outcome::Failed));
        QVERIFY(folder_->Has(ErrorLog::kReportFileName));
        QVERIFY(folder_->Has("Orvanth.rcn"));
    }

    // The pause dialog and the About box: texts, places, buttons.
    void pauseAndAboutDialogs() {
        PauseDialog pause;
        QCOMPARE(pause.windowTitle(), QStringLiteral("Orvanth"));
        QCOMPARE(pause.font().pointSize(), 8);
        QCOMPARE(pause.PausedLabel()->text(), QStringLiteral("Paused."));
        QCOMPARE(pause.ContinueButton()->text(), QStringLiteral("Continue"));
        QVERIFY(pause.ContinueButton()->isDefault());
        QVERIFY(!(pause.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(pause.windowFlags() & Qt::WindowSystemMenuHint));
        const double unitX = pause.width() / 147.0, unitY = pause.height() / 58.0;
        QVERIFY(std::abs(pause.ContinueButton()->x() - 90 * unitX) <= 1.0);
        QVERIFY(std::abs(pause.ContinueButton()->y() - 37 * unitY) <= 1.0);
        QVERIFY(std::abs(pause.PausedLabel()->x() - 7 * unitX) <= 1.0);
        // Escape continues too.
        QTimer::singleShot(0, &pause, [&] { QTest::keyClick(&pause, Qt::Key_Escape); });
        QCOMPARE(pause.exec(), int(QDialog::Rejected));

        AboutBox about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Orvanth"));
        QCOMPARE(about.font().pointSize(), 8);
        QCOMPARE(about.VersionLabel()->text(), QStringLiteral("Orvanth Version 1.02"));
        QCOMPARE(about.OkButton()->text(), QStringLiteral("OK"));
        QVERIFY(about.OkButton()->isDefault());
        QVERIFY(!about.IconLabel()->pixmap().isNull());
        const double aboutX = about.width() / 235.0, aboutY = about.height() / 55.0;
        QVERIFY(std::abs(about.OkButton()->x() - 178 * aboutX) <= 1.0);
        QVERIFY(std::abs(about.VersionLabel()->x() - 40 * aboutX) <= 1.0);
        QVERIFY(std::abs(about.IconLabel()->y() - 17 * aboutY) <= 1.0);

        // From the status window's Help menu, closed with OK.
        StatusDialog dialog(WaitingBody{});
        dialog.show();
        auto shown = std::make_shared<bool>(false);
        WhenModal([](QWidget* modal) {
            auto* box = qobject_cast<AboutBox*>(modal);
            QVERIFY(box != nullptr);
            box->OkButton()->click();
        }, shown);
        dialog.Command(0x8003)->trigger();
        QVERIFY(*shown);
        QVERIFY(dialog.isVisible());
        RunRequests::quit = true;
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunLimitMs);
    }

    // Shown again after being hidden or minimized, the window starts no second worker.
    void workerStartsOnce() {
        WaitingBody body;
        StatusDialog dialog(body);
        QCOMPARE(dialog.WorkerStarts(), 0);
        dialog.show();
        dialog.hide();
        dialog.show();
        dialog.showMinimized();
        dialog.showNormal();
        QCOMPARE(dialog.WorkerStarts(), 1);
        body.release->store(true);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunLimitMs);
        QVERIFY(!RunRequests::quit.load());
    }

    // A window destroyed while its worker is still sending updates neither hangs nor lets
    // the worker touch it: the run is asked to stop and the worker's calls return at once.
    void destroyedWindowLetsTheWorkerGo() {
        std::atomic<int> calls{0};
        auto dialog = std::make_unique<StatusDialog>([&](StatusView* view) {
            while (!RunRequests::quit.load()) {
                view->SetControlText(StatusView::kRaysText, "1");
                ++calls;
            }
            for (int i = 0; i < 100; ++i) view->SetControlText(StatusView::kRaysText, "2");
            view->SetFinished();
        });
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(calls.load() > 10, kRunLimitMs);
        dialog.reset();
        QVERIFY(RunRequests::quit.load());
    }
};

QTEST_MAIN(StatusDialogTest)
#include "StatusDialogTest.moc"
