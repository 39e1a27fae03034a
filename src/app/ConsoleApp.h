// ConsoleApp: the console front end. Runs one lighting solution in the current folder on a
// worker thread while the main thread shows its progress and diagnostics and handles Ctrl-C.
#pragma once

#include "app/CommandLine.h"

// Runs the solution and returns the process's exit status: 0 after a clean run (also one
// cut short by the time limit), 1 after an error ending, 130 after the user quit.
int RunConsole(const CommandLineOptions& options);
