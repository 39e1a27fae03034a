// FrontEnd: which front end a run gets. The console with --no-window, under CI, and where no
// display is named; the window where a display is named and a window can be opened on it.
#pragma once

#include <functional>

#include "app/CommandLine.h"

enum class FrontEnd { Console, Window };

class FrontEndChoice {
public:
    // Reads an environment variable: nullptr when it is not set.
    using Environment = std::function<const char*(const char*)>;

    // Whether a window is worth trying: not --no-window, not CI (CI set to anything but
    // "", "0" or "false"), and DISPLAY or WAYLAND_DISPLAY set and not empty.
    static bool WindowWanted(const CommandLineOptions& options, const Environment& environment);

    // The choice: Window only when wanted and `canOpen` says that a window can be opened.
    static FrontEnd Choose(const CommandLineOptions& options, const Environment& environment,
                           const std::function<bool()>& canOpen);
};
