/*
 * Workers draw indexes from one shared atomic counter, so each index below count is run once, in
 * no fixed order, before the joins let the call return.
 */
#include "support/parallel_runs.h"

#include <atomic>
#include <thread>
#include <vector>

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& run) {
    unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 2;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) run(i);
        });
    for (std::thread& t : pool) t.join();
}
