#pragma once
// Many independent runs at once: `count` calls of `run(i)` spread over a
// pool of threads, one per processor. Each call must work on its own files.
#include <cstddef>
#include <functional>

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& run);
