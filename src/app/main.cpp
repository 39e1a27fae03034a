// Program entry: reads the command line, enters the run's folder and runs one lighting
// solution there with the console front end.
#include <cstdio>

#include "app/CommandLine.h"
#include "app/ConsoleApp.h"

int main(int argc, char** argv) {
    const CommandLineOptions options = CommandLine::Parse(argc, argv);
    if (options.action != CommandLineOptions::Action::Run) return CommandLine::Answer(options, stdout, stderr);
    if (!CommandLine::EnterFolder(options, stderr)) return CommandLine::kExitUsage;
    return RunConsole(options);
}
