#pragma once
// The compressing workers of kobpack: segments handed in by the main thread
// are compressed on threads of their own and waited for, one by one, in the
// order the main thread writes them.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pack/segment_reader.h"

// A fixed number of threads, each taking the oldest segment handed in.
class Pool {
public:
    explicit Pool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    void submit(Unit* u, int method) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            todo_.push_back({u, method});
        }
        wake_.notify_one();
    }
    void wait(Unit* u) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [u] { return u->done; });
    }

private:
    struct Job {
        Unit* unit;
        int method;
    };
    std::vector<std::thread> workers_;
    std::deque<Job> todo_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    bool stopping_ = false;

    void work();
};
