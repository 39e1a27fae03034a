// Tests of the console status display: plain task lines (one per change, progress lines
// thinned to about one a second), error lines, the live panel's contents and redraws.
#include "app/ConsoleStatusView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The two temporary files, made before the view that writes into them.
struct TempStreams {
    TempStreams() : outFile(std::tmpfile()), errFile(std::tmpfile()) {}
    ~TempStreams() {
        std::fclose(outFile);
        std::fclose(errFile);
    }
    std::FILE* outFile;
    std::FILE* errFile;
};

// A console view writing into temporary files, with a clock the test sets.
class TestConsoleView : private TempStreams, public ConsoleStatusView {
public:
    explicit TestConsoleView(bool interactive)
        : TempStreams(), ConsoleStatusView(outFile, errFile, interactive) {}
    std::uint64_t Milliseconds() const override { return clock; }

    static std::string Contents(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
        std::fseek(file, 0, SEEK_END);
        return text;
    }
    std::string Out() const { return Contents(outFile); }
    std::string Err() const { return Contents(errFile); }

    std::uint64_t clock = 0;
};

TEST(ConsoleStatusView, PlainModePrintsOneLinePerTaskChange) {
    TestConsoleView view(false);
    struct Update {
        int id;
        const char* text;
        std::uint64_t ms;
    };
    const Update updates[] = {
        {StatusView::kCurrentTaskText, "Loading the scene...", 0},
        {StatusView::kTimeText, "0.1 sec", 100},          // other controls print nothing
        {StatusView::kRaysText, "1,000", 100},
        {StatusView::kCurrentTaskText, "Loading the scene...", 150},  // unchanged: no line
        {StatusView::kCurrentTaskText, "Pre-processing scene...", 200},
        {StatusView::kCurrentTaskText, "Solved: 1.00%", 300},
        {StatusView::kCurrentTaskText, "Solved: 2.00%", 400},   // held back
        {StatusView::kCurrentTaskText, "Solved: 3.00%", 900},   // held back, replaces 2.00
        {StatusView::kCurrentTaskText, "Solved: 4.00%", 1300},  // a second later: printed
        {StatusView::kCurrentTaskText, "Solved: 5.00%", 1400},  // held back
        {StatusView::kCurrentTaskText, "Writing the solution file...", 1500},  // 5.00 first
        {StatusView::kCurrentTaskText, "Done.", 1600},
    };
    for (const Update& u : updates) {
        view.clock = u.ms;
        view.SetControlText(u.id, u.text);
    }
    view.Finish();
    EXPECT_EQ(view.Out(),
              "Loading the scene...\nPre-processing scene...\nSolved: 1.00%\nSolved: 4.00%\n"
              "Solved: 5.00%\nWriting the solution file...\nDone.\n");
    EXPECT_EQ(view.Err(), "");
}

TEST(ConsoleStatusView, HeldBackProgressIsPrintedAtTheEndAndBeforeAnError) {
    TestConsoleView view(false);
    view.SetControlText(StatusView::kCurrentTaskText, "Solved: 10.00%");
    view.SetControlText(StatusView::kCurrentTaskText, "Solved: 20.00%");
    view.ShowErrorMessage("A fatal error has occurred while writing the solution file.");
    EXPECT_EQ(view.Out(), "Solved: 10.00%\nSolved: 20.00%\n");
    EXPECT_EQ(view.Err(), "Error: A fatal error has occurred while writing the solution file.\n");

    TestConsoleView other(false);
    other.SetControlText(StatusView::kCurrentTaskText, "Solved: 10.00%");
    other.SetControlText(StatusView::kCurrentTaskText, "Solved: 20.00%");
    other.Finish();
    EXPECT_EQ(other.Out(), "Solved: 10.00%\nSolved: 20.00%\n");
}

TEST(ConsoleStatusView, PanelShowsEveryValueAndBothBars) {
    ConsoleStatusView::Panel panel;
    panel.texts = {{StatusView::kMethodText, "Hierarchical"}, {StatusView::kGroupsText, "4"},
                   {StatusView::kPolygonsText, "1,234"},      {StatusView::kPointsText, "5,678"},
                   {StatusView::kRaysText, "1,234,567"},       {StatusView::kIterationsText, "3"},
                   {StatusView::kLinksText, "45,678"},         {StatusView::kTimeText, "12.3 sec"},
                   {StatusView::kCurrentTaskText, "Solving for radiosity..."}};
    panel.task = {0, 100, 1, 25};
    panel.overall = {0, 7, 1, 3};
    const std::vector<std::string> lines = ConsoleStatusView::RenderPanel(panel);
    const std::vector<std::string> expected = {
        "Orvanth Status",
        "         Method: Hierarchical         Rays: 1,234,567",
        "  Source Groups: 4              Iterations: 3",
        "Source Polygons: 1,234               Links: 45,678",
        "  Source Points: 5,678                Time: 12.3 sec",
        "           Task: [##########------------------------------]  25%",
        "        Overall: [#################-----------------------] 3/7",
        "   Current Task: Solving for radiosity...",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ConsoleStatusView, PanelBarsStayInsideTheirFrame) {
    struct Case {
        ConsoleStatusView::BarState bar;
        int filled;
        const char* percent;
    };
    const Case cases[] = {
        {{0, 100, 1, 0}, 0, "  0%"},     {{0, 100, 1, 100}, 40, "100%"},
        {{0, 100, 1, 150}, 40, "100%"},  {{0, 100, 1, -5}, 0, "  0%"},
        {{0, 0, 1, 0}, 0, "  0%"},       {{10, 20, 1, 15}, 20, " 50%"},
    };
    for (const Case& c : cases) {
        ConsoleStatusView::Panel panel;
        panel.task = c.bar;
        std::string line = ConsoleStatusView::RenderPanel(panel)[5];
        size_t open = line.find('['), close = line.find(']');
        ASSERT_NE(open, std::string::npos);
        ASSERT_EQ(close - open - 1, 40u) << line;
        std::string drawn = line.substr(open + 1, 40);
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '#'), c.filled) << line;
        EXPECT_EQ(line.substr(close + 2), c.percent) << line;
    }
}

TEST(ConsoleStatusView, PanelLinesNeverExceedTheWidth) {
    ConsoleStatusView::Panel panel;
    panel.texts[StatusView::kCurrentTaskText] = std::string(300, 'x');
    panel.texts[StatusView::kMethodText] = std::string(300, 'm');
    for (const std::string& line : ConsoleStatusView::RenderPanel(panel, 79)) {
        EXPECT_LE(line.size(), 79u);
    }
}

TEST(ConsoleStatusView, LivePanelIsRedrawnInPlaceOnlyWhenChanged) {
    TestConsoleView view(true);
    view.SetControlText(StatusView::kCurrentTaskText, "Loading the scene...");
    view.Redraw();
    const std::string first = view.Out();
    EXPECT_EQ(first.find("\x1b["), first.find("\x1b[2K"));  // no move up before the first frame
    EXPECT_NE(first.find("Current Task: Loading the scene..."), std::string::npos);
    size_t lines = std::count(first.begin(), first.end(), '\n');
    EXPECT_EQ(lines, 8u);

    view.Redraw();  // nothing changed: nothing drawn
    EXPECT_EQ(view.Out(), first);

    view.SetBarPosition(StatusView::Bar::Task, 50);
    view.Redraw();
    const std::string second = view.Out().substr(first.size());
    EXPECT_EQ(second.rfind("\x1b[8A", 0), 0u);  // back up over the 8 panel lines
    EXPECT_NE(second.find(" 50%"), std::string::npos);

    // An error appears below the panel; the panel is not drawn a second time after it.
    view.ShowErrorMessage("Out of memory while setting up the system.");
    view.Finish();
    EXPECT_EQ(view.Err(), "Error: Out of memory while setting up the system.\n");
    EXPECT_EQ(view.Out().substr(first.size()), second);
}

TEST(ConsoleStatusView, StepBarAdvancesByItsStepAndStopsAtTheEnd) {
    TestConsoleView view(true);
    view.SetBarRange(StatusView::Bar::Overall, 0, 7);
    view.SetBarStep(StatusView::Bar::Overall, 1);
    view.SetBarPosition(StatusView::Bar::Overall, 0);
    for (int i = 0; i < 10; ++i) view.StepBar(StatusView::Bar::Overall);
    EXPECT_EQ(view.Snapshot().overall.position, 7);
    view.SetBarRange(StatusView::Bar::Task, 0, 100);
    view.SetBarStep(StatusView::Bar::Task, 30);
    view.SetBarPosition(StatusView::Bar::Task, 0);
    view.StepBar(StatusView::Bar::Task);
    EXPECT_EQ(view.Snapshot().task.position, 30);
}

TEST(ConsoleStatusView, WaitForFinishReturnsWhenTheRunFinishes) {
    TestConsoleView view(false);
    std::thread worker([&] { view.SetFinished(); });
    while (!view.IsFinished()) view.WaitForFinish(std::chrono::milliseconds(100));
    worker.join();
    EXPECT_TRUE(view.IsFinished());
}

}  // namespace
