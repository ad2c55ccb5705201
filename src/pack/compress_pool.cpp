/*
 * Compression and the CRC run outside the mutex; only the queue and the finished result are
 * touched under it, so wait() finds `packed` complete once `done` is set.
 */
#include "pack/compress_pool.h"

#include "archive/crc32.h"
#include "pack/compress.h"

void Pool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
            // Stopping alone does not end a worker: jobs still queued are finished first.
            if (todo_.empty()) return;
            job = todo_.front();
            todo_.pop_front();
        }
        Unit& u = *job.unit;
        PackedBits bits =
            compress_segment(job.method, u.data.data(), u.prefix, u.data.size() - u.prefix);
        // For the segment index; here, on the workers, rather than on the
        // thread that reads and writes.
        u.segment_crc = crc32_of(u.data.data() + u.prefix, u.data.size() - u.prefix);
        std::vector<uint8_t>().swap(u.data);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            u.packed = std::move(bits);
            u.done = true;
        }
        finished_.notify_all();
    }
}
