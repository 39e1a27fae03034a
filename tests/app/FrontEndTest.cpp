// The front-end choice: the window only where a display is named, not refused by --no-window
// or CI, and only when a window can really be opened there; the console otherwise.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/FrontEnd.h"

namespace {

TEST(FrontEndChoice, WindowOnlyWhereADisplayIsNamedAndCanBeOpened) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        bool noWindow;
        bool canOpen;
        FrontEnd expected;
    };
    const Case cases[] = {
        {"X display", {{"DISPLAY", ":0"}}, false, true, FrontEnd::Window},
        {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, false, true, FrontEnd::Window},
        {"no display", {}, false, true, FrontEnd::Console},
        {"empty display names", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false, true, FrontEnd::Console},
        {"--no-window", {{"DISPLAY", ":0"}}, true, true, FrontEnd::Console},
        {"CI", {{"DISPLAY", ":0"}, {"CI", "true"}}, false, true, FrontEnd::Console},
        {"CI=1", {{"DISPLAY", ":0"}, {"CI", "1"}}, false, true, FrontEnd::Console},
        {"CI=false", {{"DISPLAY", ":0"}, {"CI", "false"}}, false, true, FrontEnd::Window},
        {"CI=0", {{"DISPLAY", ":0"}, {"CI", "0"}}, false, true, FrontEnd::Window},
        {"CI empty", {{"DISPLAY", ":0"}, {"CI", ""}}, false, true, FrontEnd::Window},
        {"display that cannot be opened", {{"DISPLAY", ":99"}}, false, false, FrontEnd::Console},
    };
    for (const Case& c : cases) {
        CommandLineOptions options;
        options.noWindow = c.noWindow;
        int probes = 0;
        const FrontEnd chosen = FrontEndChoice::Choose(
            options,
            [&c](const char* name) -> const char* {
                auto it = c.environment.find(name);
                return it == c.environment.end() ? nullptr : it->second.c_str();
            },
            [&] {
                ++probes;
                return c.canOpen;
            });
        EXPECT_EQ(chosen, c.expected) << c.what;
        // The display is only tried when a window is wanted at all.
        const bool wanted = c.expected == FrontEnd::Window || !c.canOpen;
        EXPECT_EQ(probes, wanted ? 1 : 0) << c.what;
    }
}

}  // namespace
