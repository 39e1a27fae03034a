// ConsoleApp: the console front end. Runs one lighting solution in the current folder on a
// worker thread while the main thread shows its progress and diagnostics and handles Ctrl-C.
#pragma once

#include <cstdio>

#include "app/CommandLine.h"

// Runs the solution and returns the process's exit status: 0 after a clean run (also one
// cut short by the time limit), 1 after an error ending, 130 after the user quit.
int RunConsole(const CommandLineOptions& options);

// After a run, for either front end: the solution's summary and where the file is on `out`
// (unless quiet), where the error report is on `err` after an error ending. Returns the exit
// status of the run's outcome, as RunConsole does.
int ReportRunEnd(const CommandLineOptions& options, std::FILE* out, std::FILE* err);
