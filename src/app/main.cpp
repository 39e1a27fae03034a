// Program entry: starts the console front end, which runs one lighting solution.
#include <cstdio>

int main() {
    std::fputs("Error: the run driver is not built yet.\n", stderr);
    return 1;
}
