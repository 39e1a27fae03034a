// FrontEnd: the front end chosen from the options and the environment.
#include "app/FrontEnd.h"

#include <cstring>

namespace {

// A variable that is unset (nullptr) and one set to "" are both treated as not named.
bool Named(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

bool FrontEndChoice::WindowWanted(const CommandLineOptions& options, const Environment& environment) {
    if (options.noWindow) return false;
    const char* ci = environment("CI");
    // Only "0" and "false" leave CI off; any other non-empty value, such as "1" or "true", sends
    // the run to the console.
    if (Named(ci) && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0) return false;
    return Named(environment("DISPLAY")) || Named(environment("WAYLAND_DISPLAY"));
}

FrontEnd FrontEndChoice::Choose(const CommandLineOptions& options, const Environment& environment,
                                const std::function<bool()>& canOpen) {
    if (!WindowWanted(options, environment)) return FrontEnd::Console;
    // canOpen is called only after the environment says a window is wanted; an empty std::function
    // counts as unable to open.
    return canOpen && canOpen() ? FrontEnd::Window : FrontEnd::Console;
}
