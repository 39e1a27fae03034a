// ConvertCommands: the subcommands that bring models in and solutions out —
//   orvanth import MODEL DIR [options]       a model file → a ready scene folder
//   orvanth export SOLUTION.fact OUT.glb|OUT.ply [--scene DIR] [options]
//   orvanth inspect FILE.fact [--json]       groups, offsets, counts, colour statistics
// Each takes --help.
#pragma once

// True when argv[1] names one of the subcommands.
bool IsConvertCommand(int argc, char** argv);

// Runs the subcommand of argv[1] and returns the exit status: 0 done, 1 the input could not
// be converted (the message names the file and the cause), 2 a bad command line.
int RunConvertCommand(int argc, char** argv);
