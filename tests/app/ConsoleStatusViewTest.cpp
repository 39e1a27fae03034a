// Tests of the console status display: plain task lines (one per change with the run's time,
// progress lines thinned to about one a second, the solver's counters every few seconds),
// error lines, the live panel's contents, its fit to narrow terminals, redraws and the cursor.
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
    // Opens two anonymous temporary files. TestConsoleView lists TempStreams as its first base, so
    // these pointers are set before the ConsoleStatusView base receives them in its constructor.
    TempStreams() : outFile(std::tmpfile()), errFile(std::tmpfile()) {}
    // Bases are destroyed in reverse order, so this runs after the ConsoleStatusView destructor,
    // and anything the view writes while being destroyed still reaches an open file.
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
    // `interactive` selects the live panel (true) or plain time-stamped task lines (false), as the
    // tests below show.
    explicit TestConsoleView(bool interactive)
        : TempStreams(), ConsoleStatusView(outFile, errFile, interactive) {}
    // The test-set clock replaces real time, so time stamps and the thinning of lines depend only
    // on the values each test assigns.
    std::uint64_t Milliseconds() const override { return clock; }
    // The view asks for the terminal width here; tests change `width` to exercise narrow layouts.
    int Width() const override { return width; }

    // Static, so tests can also read files the view did not make. It flushes first, so that output
    // still buffered in the FILE is included. It then rewinds and reads everything in 4096-byte
    // chunks.
    static std::string Contents(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
        // The C standard requires a positioning call between a read and a following write on the
        // same stream. Seeking to the end also makes the view's later output append after what was
        // read.
        std::fseek(file, 0, SEEK_END);
        return text;
    }
    std::string Out() const { return Contents(outFile); }
    std::string Err() const { return Contents(errFile); }

    // Starts at 0, so the first task line of a test is stamped "0.0 s" unless the test moves the
    // clock first.
    std::uint64_t clock = 0;
    int width = 79;
};

// Trace of the thinning: 1.00% at 300 is printed. 2.00% at 400 is held back, and 3.00% at 900
// replaces it unprinted. 4.00% at 1300 is a second after 300, so it is printed. 5.00% at 1400 is
// held back, then printed with its own 1.4 s stamp when "Writing..." arrives at 1500.
TEST(ConsoleStatusView, PlainModePrintsOneLinePerTaskChange) {
    TestConsoleView view(false);
    // One call: the control id, its text, and the clock value in milliseconds at which it is set.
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
    // The clock is set before each update, so each printed line's stamp is that update's time.
    for (const Update& u : updates) {
        view.clock = u.ms;
        view.SetControlText(u.id, u.text);
    }
    // Finish would print any held-back progress line; none is pending after "Done.".
    view.Finish();
    // Each line carries the time since the first one; a held-back line the time it was set.
    EXPECT_EQ(view.Out(),
              "[0.0 s] Loading the scene...\n[0.2 s] Pre-processing scene...\n[0.3 s] Solved: 1.00%\n"
              "[1.3 s] Solved: 4.00%\n[1.4 s] Solved: 5.00%\n[1.5 s] Writing the solution file...\n"
              "[1.6 s] Done.\n");
    EXPECT_EQ(view.Err(), "");
}

// Both lines are set at clock 0, so 20.00% is held back. ShowErrorMessage must print it to Out
// before the error goes to Err.
TEST(ConsoleStatusView, HeldBackProgressIsPrintedAtTheEndAndBeforeAnError) {
    TestConsoleView view(false);
    view.SetControlText(StatusView::kCurrentTaskText, "Solved: 10.00%");
    view.SetControlText(StatusView::kCurrentTaskText, "Solved: 20.00%");
    view.ShowErrorMessage("A fatal error has occurred while writing the solution file.");
    EXPECT_EQ(view.Out(), "[0.0 s] Solved: 10.00%\n[0.0 s] Solved: 20.00%\n");
    EXPECT_EQ(view.Err(), "Error: A fatal error has occurred while writing the solution file.\n");

    // The same held-back line, released by Finish instead of by an error.
    TestConsoleView other(false);
    other.SetControlText(StatusView::kCurrentTaskText, "Solved: 10.00%");
    other.SetControlText(StatusView::kCurrentTaskText, "Solved: 20.00%");
    other.Finish();
    EXPECT_EQ(other.Out(), "[0.0 s] Solved: 10.00%\n[0.0 s] Solved: 20.00%\n");
}

// Worked bars at the default width: task 25 on 0..100 fills 10 of 40 cells and shows "25%".
// Overall 3 on 0..7 fills 3*40/7 = 17.1, drawn as 17 cells, and shows "3/7" rather than a
// percentage.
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
    // A position above the range clamps to a full bar, and one below it to an empty bar. An empty
    // range 0..0 gives 0%. Position 15 on 10..20 is half, so 20 cells and " 50%".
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
        // `close + 2` skips the "]" and the following space.
        EXPECT_EQ(line.substr(close + 2), c.percent) << line;
    }
}

// Values of 300 characters must be cut so no line exceeds the width of 79.
TEST(ConsoleStatusView, PanelLinesNeverExceedTheWidth) {
    ConsoleStatusView::Panel panel;
    panel.texts[StatusView::kCurrentTaskText] = std::string(300, 'x');
    panel.texts[StatusView::kMethodText] = std::string(300, 'm');
    for (const std::string& line : ConsoleStatusView::RenderPanel(panel, 79)) {
        EXPECT_LE(line.size(), 79u);
    }
}

// In live mode, frames go to Out. The first frame hides the cursor, then begins each line with a
// carriage return and an erase-line escape. It holds 8 newline-ended panel lines.
TEST(ConsoleStatusView, LivePanelIsRedrawnInPlaceOnlyWhenChanged) {
    TestConsoleView view(true);
    view.SetControlText(StatusView::kCurrentTaskText, "Loading the scene...");
    view.Redraw();
    const std::string first = view.Out();
    // The cursor is hidden first; no move up before the first frame.
    EXPECT_EQ(first.rfind("\x1b[?25l\r\x1b[2K", 0), 0u);
    EXPECT_NE(first.find("Current Task: Loading the scene..."), std::string::npos);
    size_t lines = std::count(first.begin(), first.end(), '\n');
    EXPECT_EQ(lines, 8u);

    // The panel is unchanged since the last frame, so this Redraw writes nothing.
    view.Redraw();  // nothing changed: nothing drawn
    EXPECT_EQ(view.Out(), first);

    view.SetBarPosition(StatusView::Bar::Task, 50);
    view.Redraw();
    const std::string second = view.Out().substr(first.size());
    // Each later frame starts by moving the cursor up 8 lines so it overwrites the previous frame.
    EXPECT_EQ(second.rfind("\x1b[8A", 0), 0u);  // back up over the 8 panel lines
    EXPECT_NE(second.find(" 50%"), std::string::npos);

    // An error appears below the panel; the panel is not drawn a second time after it.
    view.ShowErrorMessage("Out of memory while setting up the system.");
    view.Finish();
    EXPECT_EQ(view.Err(), "Error: Out of memory while setting up the system.\n");
    // ... and the cursor comes back at the end.
    EXPECT_EQ(view.Out().substr(first.size()), second + "\x1b[?25h");
}

// Ten steps of 1 on 0..7 stop at 7 rather than reaching 10. A step of 30 from 0 gives 30.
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

// SetFinished runs on another thread. The loop re-checks IsFinished after each wait of up to 100
// ms, so a wait that returns on its timeout only repeats.
TEST(ConsoleStatusView, WaitForFinishReturnsWhenTheRunFinishes) {
    TestConsoleView view(false);
    std::thread worker([&] { view.SetFinished(); });
    while (!view.IsFinished()) view.WaitForFinish(std::chrono::milliseconds(100));
    worker.join();
    EXPECT_TRUE(view.IsFinished());
}

// Every line fits the width, down to 40 columns and below; from 40 on both bars keep their
// frame and their count, and every value is shown whole.
TEST(ConsoleStatusView, PanelFitsNarrowTerminals) {
    ConsoleStatusView::Panel panel;
    panel.texts = {{StatusView::kMethodText, "Hierarchical"}, {StatusView::kGroupsText, "1,234"},
                   {StatusView::kPolygonsText, "1,234,567"},  {StatusView::kPointsText, "2,345,678"},
                   {StatusView::kRaysText, "1,234,567,890"},  {StatusView::kIterationsText, "12"},
                   {StatusView::kLinksText, "45,678,901"},    {StatusView::kTimeText, "12,345.6 sec"},
                   {StatusView::kCurrentTaskText, "Solving for radiosity..."}};
    panel.task = {0, 100, 1, 50};
    panel.overall = {0, 7, 1, 7};
    // Widths below 40 are checked only for fitting. From 40 up, the values and both bars must also
    // survive.
    for (int width : {20, 30, 39, 40, 41, 50, 63, 64, 70, 79, 120, 200}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = ConsoleStatusView::RenderPanel(panel, width);
        std::string all;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << line;
            all += line + "\n";
        }
        if (width < 40) continue;
        for (const auto& [id, value] : panel.texts) EXPECT_NE(all.find(value), std::string::npos) << value;
        EXPECT_NE(all.find("] 7/7\n"), std::string::npos) << all;
        EXPECT_NE(all.find("]  50%\n"), std::string::npos) << all;
        // Exactly two "[" means both bar frames are drawn and no value or label was cut into an
        // extra bracket.
        EXPECT_EQ(std::count(all.begin(), all.end(), '['), 2);
    }
}

// At 40 columns the long task text makes the panel take 12 lines instead of 8.
TEST(ConsoleStatusView, LivePanelFollowsTheTerminalWidth) {
    TestConsoleView view(true);
    view.width = 40;
    view.SetControlText(StatusView::kCurrentTaskText, "Creating nested visibility grids...");
    view.Redraw();
    const std::string out = view.Out();
    std::size_t start = 0;
    int lines = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = out.substr(start, end - start);
        // Each line's visible text follows its last erase-line escape, which is 4 characters long,
        // hence the `- 4`.
        const std::size_t text = line.rfind("\x1b[2K");
        ASSERT_NE(text, std::string::npos) << line;
        EXPECT_LE(line.size() - text - 4, 40u) << line;
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, 12);
}

// Plain output shows the solver's counters when they change, at most every five seconds.
TEST(ConsoleStatusView, PlainModePrintsCountersEveryFewSeconds) {
    // Trace: counters are set at 1000 but the Redraw there prints nothing. At 5000 they are
    // printed. The change at 6000 comes within five seconds of that, so it waits until 10000. At
    // 20000 nothing has changed. Links are never set and show as "-".
    TestConsoleView view(false);
    view.SetControlText(StatusView::kCurrentTaskText, "Rendering...");
    view.clock = 1000;
    view.SetControlText(StatusView::kRaysText, "1,000");
    view.SetControlText(StatusView::kIterationsText, "0");
    view.Redraw();  // too early: nothing
    view.clock = 5000;
    view.Redraw();
    view.clock = 6000;
    view.SetControlText(StatusView::kRaysText, "2,000");
    view.Redraw();  // changed, but too soon after the last
    view.clock = 10000;
    view.Redraw();
    view.clock = 20000;
    view.Redraw();  // unchanged: nothing
    EXPECT_EQ(view.Out(), "[0.0 s] Rendering...\n[5.0 s] rays 1,000, iterations 0, links -\n"
                          "[10.0 s] rays 2,000, iterations 0, links -\n");

}

TEST(ConsoleStatusView, QuietShowsOnlyErrorsAndNotes) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    {
        // The fourth argument turns on quiet mode. Even with interactive set, Out stays empty and
        // only the note and the error reach Err.
        ConsoleStatusView view(out, err, true, true);
        view.SetControlText(StatusView::kCurrentTaskText, "Loading the scene...");
        view.SetControlText(StatusView::kRaysText, "1,000");
        view.Redraw();
        view.Note("Orvanth.rcn:1:1: warning: something");
        view.ShowErrorMessage("The scene description file is invalid.");
        view.Finish();
    }
    // The view's scope has ended, so anything it wrote on destruction is included in these reads.
    EXPECT_EQ(TestConsoleView::Contents(out), "");
    EXPECT_EQ(TestConsoleView::Contents(err),
              "Orvanth.rcn:1:1: warning: something\nError: The scene description file is invalid.\n");
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
