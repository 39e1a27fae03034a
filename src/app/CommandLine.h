// CommandLine: the program's options. `orvanth` runs the scene in the current folder,
// `orvanth DIR` the scene in DIR; --help, --version, --no-window, --quiet, --strict,
// --engine grid|embree and --threads N. A
// wrong command line is answered with a message and exit status 2, before anything is
// written anywhere.
#pragma once

#include <cstdio>
#include <string>

struct CommandLineOptions {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::string folder;      // the folder to run in; empty for the current folder
    bool noWindow = false;   // the console front end even where a window could be shown
    bool quiet = false;      // no progress, no summary: only warnings and errors
    bool strict = false;     // warnings about the scene description fail the run
    int engine = 0;          // visibility engine: 0 the default, 1 the grid, 2 Embree
    int threads = 0;         // solver threads; 0 for every core
    std::string problem;     // for Action::Usage: what is wrong with the command line
};

class CommandLine {
public:
    // Exit statuses of the program.
    static constexpr int kExitClean = 0;
    static constexpr int kExitError = 1;
    static constexpr int kExitUsage = 2;
    static constexpr int kExitQuit = 130;

    static constexpr const char* kVersion = "0.1.0";

    static CommandLineOptions Parse(int argc, const char* const* argv);

    // Answers --help, --version and a wrong command line (on `out` or `err`); returns the
    // exit status. Not for Action::Run.
    static int Answer(const CommandLineOptions& options, std::FILE* out, std::FILE* err);

    // Enters the run's folder when one was given; false, after saying why on `err`, when it
    // is not a folder that can be entered.
    static bool EnterFolder(const CommandLineOptions& options, std::FILE* err);

    static std::string HelpText();
};
