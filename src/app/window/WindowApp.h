// WindowApp: the window front end. Runs one lighting solution in the current folder behind
// the status window, and the check that a window can be opened at all.
#pragma once

#include "app/CommandLine.h"

// Whether the window system named by the environment accepts a window: a child process tries
// to start the toolkit on it (the toolkit ends a process that cannot), within a few seconds.
bool CanOpenWindow(int argc, char** argv);

// Runs the solution with the status window and returns the process's exit status, as the
// console front end does: 0 clean, 1 error ending, 130 quit by the user.
int RunWindow(const CommandLineOptions& options, int argc, char** argv);
