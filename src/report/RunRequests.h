// RunRequests: the user's quit and pause requests, written by the front end's thread and
// read by the worker between phases and in the solvers' loops. They sit at the bottom
// layer so that progress reporting can honour them; the solver settings expose them too.
#pragma once

#include <atomic>

struct RunRequests {
    static inline std::atomic<bool> quit{false};
    static inline std::atomic<bool> pause{false};

    // Tests only: clear both requests.
    static void ResetForTesting() {
        quit = false;
        pause = false;
    }
};
