#include "pack/segment_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/crc32.h"
#include "pack/lz_match.h"

bool StoredStream::open(const std::string& path, bool text) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    host_size_ = fd_ >= 0 && fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
    text_ = text;
    mark_ = {};
    at_ = end_ = 0;
    eof_ = false;
    hole_end_ = data_end_ = 0;
    return fd_ >= 0;
}

void StoredStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool StoredStream::seek(const Mark& m) {
    if (fd_ < 0 || m.host > uint64_t(INT64_MAX)) return false;
    mark_ = m;
    at_ = end_ = 0;
    eof_ = false;
    hole_end_ = data_end_ = 0;
    return true;
}

long StoredStream::read(uint8_t* out, std::size_t n) {
    std::size_t o = 0;
    while (o < n) {
        if (at_ == end_) {
            if (!refill()) return -1;
            if (at_ == end_) {
                if (mark_.pending_cr) {  // a CR that ends the file stays
                    out[o++] = '\r';
                    mark_.pending_cr = false;
                    ++mark_.stored;
                }
                break;
            }
        }
        if (!text_) {
            std::size_t take = n - o < end_ - at_ ? n - o : end_ - at_;
            std::memcpy(out + o, buffer_.data() + at_, take);
            at_ += take, o += take;
            mark_.host += take, mark_.stored += take;
            continue;
        }
        // Byte by byte, so that every stored byte has its mark.
        uint8_t c = buffer_[at_];
        if (mark_.pending_cr) {
            mark_.pending_cr = false;
            if (c != '\n') {
                out[o++] = '\r';
                ++mark_.stored;
                continue;
            }
        } else if (c == '\r') {
            mark_.pending_cr = true;
            ++at_, ++mark_.host;
            continue;
        }
        out[o++] = c;
        ++at_, ++mark_.host, ++mark_.stored;
    }
    return long(o);
}

bool StoredStream::refill() {
    at_ = end_ = 0;
    // The buffer is used up: the next byte to read is the one at mark_.host.
    uint64_t at = mark_.host;
    if (!eof_ && at >= data_end_) {
        off_t data = lseek(fd_, off_t(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            // A hole up to the end, or the end itself.
            hole_end_ = host_size_;
            data_end_ = UINT64_MAX;
        } else if (data < 0) {
            // A file system that cannot tell holds data everywhere.
            hole_end_ = at;
            data_end_ = UINT64_MAX;
        } else {
            hole_end_ = uint64_t(data);
            off_t hole = lseek(fd_, data, SEEK_HOLE);
            data_end_ = hole < 0 ? UINT64_MAX : uint64_t(hole);
        }
    }
    if (!eof_ && at < hole_end_) {
        uint64_t zeros = hole_end_ - at;
        end_ = zeros < buffer_.size() ? std::size_t(zeros) : buffer_.size();
        std::memset(buffer_.data(), 0, end_);
        return true;
    }
    while (!eof_) {
        ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) eof_ = true;
        end_ = std::size_t(got);
        break;
    }
    return true;
}

long read_stream(void* context, uint8_t* buffer, std::size_t n) {
    return static_cast<StoredStream*>(context)->read(buffer, n);
}

bool SegmentReader::next(Unit& u) {
    u.start = stream_.mark();
    u.prefix = segment_primed(independent_log2_, segment_++) ? window_.size() : 0;
    // Reserved whole: grown step by step it would be copied, and its
    // pages touched twice.
    uint64_t left = stream_.left();
    u.left = left;
    u.data.reserve(u.prefix + (left < SEGMENT_BYTES ? std::size_t(left) : SEGMENT_BYTES));
    u.data.assign(window_.end() - std::ptrdiff_t(u.prefix), window_.end());
    uint8_t chunk[1 << 16];
    for (std::size_t left = SEGMENT_BYTES; left > 0;) {
        long got = stream_.read(chunk, left < sizeof chunk ? left : sizeof chunk);
        if (got < 0) return false;
        if (got == 0) break;
        u.data.insert(u.data.end(), chunk, chunk + got);
        left -= std::size_t(got);
    }
    u.count = u.data.size() - u.prefix;
    crc_ = crc32_continue(crc_, u.data.data() + u.prefix, u.count);
    u.crc = crc_;
    // The window for the next segment: the last bytes read so far, whether
    // this segment was primed with those before it or not.
    std::size_t keep = u.count < DISTANCE_MAX ? u.count : DISTANCE_MAX;
    if (keep == DISTANCE_MAX) window_.clear();
    window_.insert(window_.end(), u.data.end() - std::ptrdiff_t(keep), u.data.end());
    if (window_.size() > DISTANCE_MAX)
        window_.erase(window_.begin(), window_.end() - std::ptrdiff_t(DISTANCE_MAX));
    int end = stream_.at_end();
    u.last = end == 1;
    return end >= 0;
}
