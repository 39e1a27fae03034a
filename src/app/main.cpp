// Program entry: the subcommands import, export and inspect convert models and solutions;
// otherwise the command line is read, the run's folder entered and one lighting solution run
// there, behind the status window where a display can show it, else on the console.
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/ConsoleApp.h"
#include "app/ConvertCommands.h"
#include "app/FrontEnd.h"
#include "app/window/WindowApp.h"

int main(int argc, char** argv) {
    if (IsConvertCommand(argc, argv)) return RunConvertCommand(argc, argv);
    const CommandLineOptions options = CommandLine::Parse(argc, argv);
    if (options.action != CommandLineOptions::Action::Run) return CommandLine::Answer(options, stdout, stderr);
    if (!CommandLine::EnterFolder(options, stderr)) return CommandLine::kExitUsage;
    const FrontEnd frontEnd = FrontEndChoice::Choose(
        options, [](const char* name) { return std::getenv(name); },
        [argc, argv] { return CanOpenWindow(argc, argv); });
    if (frontEnd == FrontEnd::Window) return RunWindow(options, argc, argv);
    return RunConsole(options);
}
