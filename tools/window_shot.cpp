// Takes a picture of the status window in the middle of a real run: runs the scene in the
// current folder behind the status window and, at the chosen update of one control (the
// worker waits meanwhile, so the picture shows one consistent moment), grabs the window's
// place on the screen into a PNG. Used under a virtual display by tools/window_screenshot.sh.
#include <QApplication>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/window/StatusDialog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: orv_window_shot OUT.png ID [N]\n"
                     "  grabs the status window when the control ID (1013 rays, 1022 current task,\n"
                     "  ...) gets its N-th (default 1) text, while the scene in the current folder\n"
                     "  runs; ID - lists every update instead\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const bool list = std::strcmp(argv[2], "-") == 0;
    const int control = std::atoi(argv[2]);
    const int wanted = argc > 3 ? std::atoi(argv[3]) : 1;

    StatusDialog dialog;
    int seen = 0;
    bool taken = false;
    QObject::connect(&dialog, &StatusDialog::controlTextChanged, &dialog, [&](int id, const QString& text) {
        if (list) {
            std::printf("%d %s\n", id, text.toUtf8().constData());
            return;
        }
        if (taken || id != control) return;
        if (++seen < wanted) return;
        taken = true;
        dialog.repaint();
        QScreen* screen = dialog.screen();
        const QRect frame = dialog.frameGeometry();
        const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (!shot.save(output)) std::fprintf(stderr, "could not write %s\n", argv[1]);
        std::printf("%s: %dx%d, task \"%s\", overall %d/%d\n", argv[1], shot.width(), shot.height(),
                    dialog.ControlText(StatusView::kCurrentTaskText).toUtf8().constData(),
                    dialog.BarWidget(StatusView::Bar::Overall)->value(),
                    dialog.BarWidget(StatusView::Bar::Overall)->maximum());
    });
    dialog.move(40, 40);
    dialog.exec();
    if (!list && !taken) {
        std::fprintf(stderr, "the run ended before control %s got %d texts\n", argv[2], wanted);
        return 1;
    }
    return 0;
}
