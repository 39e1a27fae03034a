// Parallel: the solver's parallel loops, on oneTBB. A solve runs inside an arena of the
// settings' thread count; the loops below split their range over that arena's threads. Every
// loop body writes only what belongs to its own index, so that a result never depends on how
// the range was split nor on the number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

namespace parallel {

// Threads for a setting: the setting when above 0, else every core; never more than the
// cores (more threads than cores would only wait for one another).
inline int ThreadCount(int setting) {
    const int cores = std::max(1, tbb::info::default_concurrency());
    return setting > 0 ? std::min(setting, cores) : cores;
}

// Runs f() in an arena of ThreadCount(setting) threads; the parallel loops f starts use them.
template <class F>
void RunWithThreads(int setting, F&& f) {
    tbb::task_arena arena(ThreadCount(setting));
    arena.execute(std::forward<F>(f));
}

// body(i) for every i in [0, n), `grain` indices per task at least; ranges of at most one
// grain run on the calling thread.
template <class F>
void For(std::size_t n, std::size_t grain, F&& body) {
    if (n == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    if (n <= grain) {
        for (std::size_t i = 0; i < n; ++i) body(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain), [&body](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
    });
}

}  // namespace parallel
