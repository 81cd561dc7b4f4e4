// ParallelParts.h: work on a long list split into stretches that run at once, one thread each.
//
//   const size_t parts = parallel::partsFor(n, 4096, 4);
//   parallel::runParts(parts, [&](size_t part) { for (size_t i = n * part / parts; i < n * (part + 1) /
//   parts; ++i) ... });
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace parallel
{

// How many threads share n items when each should have at least `perThread`: up to `most`, no
// more than there are processors, at least one.
inline size_t partsFor(size_t n, size_t perThread, size_t most)
{
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min({n / std::max<size_t>(1, perThread), processors, most}));
}

// Calls f(0) to f(parts - 1) at once: f(0) on this thread, the others on threads of their own (on
// this one where no thread is to be had), and returns when all have.
template <typename F> void runParts(size_t parts, const F &f)
{
    std::vector<std::thread> others;
    others.reserve(parts > 0 ? parts - 1 : 0);
    for (size_t part = 1; part < parts; ++part) {
        try {
            others.emplace_back(std::cref(f), part);
        } catch (const std::system_error &) {
            f(part);
        }
    }
    f(0);
    for (std::thread &t : others)
        t.join();
}

} // namespace parallel
