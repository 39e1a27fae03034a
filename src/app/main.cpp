// Program entry: the subcommands import, export and inspect convert models and solutions;
// otherwise the command line is read, the run's folder entered and one lighting solution run
// there with the console front end.
#include <cstdio>

#include "app/CommandLine.h"
#include "app/ConsoleApp.h"
#include "app/ConvertCommands.h"

int main(int argc, char** argv) {
    if (IsConvertCommand(argc, argv)) return RunConvertCommand(argc, argv);
    const CommandLineOptions options = CommandLine::Parse(argc, argv);
    if (options.action != CommandLineOptions::Action::Run) return CommandLine::Answer(options, stdout, stderr);
    if (!CommandLine::EnterFolder(options, stderr)) return CommandLine::kExitUsage;
    return RunConsole(options);
}
