// Program entry: the console front end runs one lighting solution in the current folder.
#include "app/ConsoleApp.h"

int main() { return RunConsole(); }
