// Program entry: the console front end runs one lighting solution in the current folder; the
// subcommands import, export and inspect convert models and solutions instead.
#include "app/ConsoleApp.h"
#include "app/ConvertCommands.h"

int main(int argc, char** argv) {
    if (IsConvertCommand(argc, argv)) return RunConvertCommand(argc, argv);
    return RunConsole();
}
