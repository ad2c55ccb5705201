#include "fs/stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"
#include "fs/critical.h"
#include "fs/late_close.h"
#include "host/descriptor.h"
#include "host/run_end.h"
#include "runtime/format.h"

Stream* std_in = nullptr;
Stream* std_out = nullptr;
Stream* std_err = nullptr;

static Stream* open_streams = nullptr;
// This file is built for speed for the reads and writes of data; what runs
// once a file or a run is marked cold, which builds it for size (the stub
// travels in front of every archive: 1.3 KB).
static constexpr std::size_t DEFAULT_BUFFER = 8192;

static void link_stream(Stream* s) {
    s->next_open = open_streams;
    open_streams = s;
}

static void unlink_stream(Stream* s) {
    for (Stream** p = &open_streams; *p; p = &(*p)->next_open) {
        if (*p == s) {
            *p = s->next_open;
            return;
        }
    }
}

[[gnu::cold]] static Stream* make_stream(int fd, unsigned flags, const char* dos_path,
                                         bool char_device, int64_t position) {
    auto* s = new Stream;
    s->fd = fd;
    s->flags = flags;
    if (char_device) s->flags |= STREAM_DEVICE;
    if (char_device && (flags & STREAM_UTF8) && descriptor_is_terminal(fd))
        s->flags |= STREAM_TERMINAL;
    if (dos_path) {
        std::strncpy(s->dos_path, dos_path, sizeof s->dos_path - 1);
    }
    s->buffer_pos = position;
    stream_set_buffer(s, DEFAULT_BUFFER);
    link_stream(s);
    return s;
}

[[gnu::cold]] Stream* stream_adopt(int fd, unsigned flags, const char* dos_path) {
    bool char_device = descriptor_is_char_device(fd);
    int64_t position = 0;
    if (!(flags & STREAM_APPEND)) {
        int64_t pos = descriptor_seek(fd, 0, 1);
        position = pos < 0 ? 0 : pos;
    }
    return make_stream(fd, flags, dos_path, char_device, position);
}

[[gnu::cold]] Stream* stream_adopt_opened(int fd, unsigned flags, const char* dos_path,
                                          bool char_device) {
    return make_stream(fd, flags, dos_path, char_device, 0);
}

// Gives up the old buffer: pending output written, unread input given back
// to the file.
static void drop_buffer(Stream* s) {
    stream_flush(s);
    if (!s->writing && s->next != s->end) {
        s->buffer_pos += s->next - s->buffer;
        descriptor_seek(s->fd, s->buffer_pos, 0);
    } else if (s->buffer) {
        s->buffer_pos += s->next - s->buffer;
    }
    if (!(s->flags & STREAM_LENT_BUFFER)) far_free(s->buffer);
    s->flags &= ~unsigned(STREAM_LENT_BUFFER);
}

static void take_buffer(Stream* s, uint8_t* buffer, std::size_t size) {
    s->buffer = buffer;
    s->capacity = size;
    s->next = s->end = s->buffer;
    s->writing = false;
}

[[gnu::cold]] void stream_set_buffer(Stream* s, std::size_t size) {
    if (size == 0) size = 1;
    drop_buffer(s);
    take_buffer(s, static_cast<uint8_t*>(far_alloc(size)), size);
}

[[gnu::cold]] void stream_lend_buffer(Stream* s, uint8_t* buffer, std::size_t size) {
    drop_buffer(s);
    take_buffer(s, buffer, size);
    s->flags |= STREAM_LENT_BUFFER;
}

// One host read, with the break poll, signals and critical errors handled.
static std::ptrdiff_t host_read(Stream* s, void* data, std::size_t n) {
    if (s == std_in && std_out) stream_flush(std_out);
    for (;;) {
        poll_break();
        std::ptrdiff_t got = descriptor_read(s->fd, data, n);
        if (got >= 0) return got;
        int error = host_error();
        if (call_interrupted(error)) continue;
        if (critical_retry(error, false, s->dos_path)) continue;
        return -1;
    }
}

// `taken`, when given, counts the bytes written, also of a failed write.
static bool host_write_all(Stream* s, const uint8_t* data, std::size_t n,
                           std::size_t* taken = nullptr) {
    // The data of the files closed on the worker takes its room on the disk
    // first, as it would have: a disk that runs full fails the same file.
    settle_late_closes();
    while (n > 0) {
        poll_break();
        std::ptrdiff_t put = descriptor_write(s->fd, data, n);
        if (put > 0) {
            data += put;
            n -= std::size_t(put);
            if (taken) *taken += std::size_t(put);
            continue;
        }
        int error = put < 0 ? host_error() : 0;
        if (put < 0 && call_interrupted(error)) continue;
        if (put < 0 && critical_retry(error, true, s->dos_path)) continue;
        if (put < 0) s->write_error = true;
        return false;
    }
    return true;
}

// A report that cannot be written (a full disk, a reader that is gone)
// ends the run as a failed write of the output does: the file being written
// is deleted, the status is 5. Once: the fatal message itself goes the same
// way.
[[gnu::cold]] static void write_failed(Stream* s) {
    s->failed = true;
    static bool report_failed = false;
    if ((s == std_out || s == std_err) && !report_failed) {
        report_failed = true;
        report_fatal_message("Kann Datei nicht schreiben. Evtl. Datenträger voll?"_cp);
    }
}

int stream_flush(Stream* s) {
    // What the run reports shows only once the closes handed over before it
    // are done: a failed one still comes first, its report cut back to where
    // it stood.
    if (s && (s->flags & STREAM_UTF8)) settle_late_closes();
    if (!s || !s->writing) return s && s->failed ? -1 : 0;
    std::size_t n = std::size_t(s->next - s->buffer);
    bool ok = host_write_all(s, s->buffer, n);
    s->buffer_pos += int64_t(n);
    s->next = s->end = s->buffer;
    s->writing = false;
    if (!ok) {
        write_failed(s);
        return -1;
    }
    return 0;
}

// Switches a stream that was reading to writing: the file position moves
// back to where the reader stands.
static void begin_writing(Stream* s) {
    if (s->writing) return;
    if (s->next != s->end) {
        s->buffer_pos += s->next - s->buffer;
        descriptor_seek(s->fd, s->buffer_pos, 0);
    } else {
        s->buffer_pos += s->next - s->buffer;
    }
    if (s->flags & STREAM_APPEND) {
        int64_t pos = descriptor_seek(s->fd, 0, 2);
        s->buffer_pos = pos < 0 ? 0 : pos;
    }
    s->next = s->end = s->buffer;
    s->writing = true;
}

static bool fill(Stream* s) {
    if (s->writing && stream_flush(s) != 0) return false;
    s->buffer_pos += s->end - s->buffer;
    s->next = s->end = s->buffer;
    // The end is not sticky: a file that grew, or a terminal after Ctrl-D,
    // gives more data to the next read.
    std::ptrdiff_t got = host_read(s, s->buffer, s->capacity);
    if (got < 0) {
        s->failed = true;
        return false;
    }
    if (got == 0) {
        s->at_eof = true;
        return false;
    }
    s->at_eof = false;
    s->end = s->buffer + got;
    return true;
}

// One byte of the data as the mode presents it: text mode drops CR and ends
// at Ctrl-Z (which stays unread).
int stream_getc(Stream* s) {
    // Pending output sits where unread input would: write it first.
    if (s->writing && stream_flush(s) != 0) return -1;
    for (;;) {
        if (s->next == s->end) {
            s->at_eof = false;
            if (!fill(s)) return -1;
        }
        uint8_t b = *s->next;
        if (s->flags & STREAM_TEXT) {
            if (b == 0x1A) {
                s->at_eof = true;
                return -1;
            }
            if (b == '\r') {
                ++s->next;
                continue;
            }
        }
        ++s->next;
        return b;
    }
}

std::size_t stream_read(Stream* s, void* data, std::size_t n) {
    auto* out = static_cast<uint8_t*>(data);
    if (s->writing && stream_flush(s) != 0) return 0;
    if (s->flags & STREAM_TEXT) {
        std::size_t done = 0;
        while (done < n) {
            int c = stream_getc(s);
            if (c < 0) break;
            out[done++] = uint8_t(c);
        }
        return done;
    }
    std::size_t done = 0;
    std::size_t have = std::size_t(s->end - s->next);
    if (have > 0) {
        std::size_t take = have < n ? have : n;
        std::memcpy(out, s->next, take);
        s->next += take;
        done = take;
    }
    // Large reads bypass the buffer: one copy less on the hot path.
    while (done < n) {
        std::size_t want = n - done;
        if (want >= s->capacity) {
            s->buffer_pos += s->end - s->buffer;
            s->next = s->end = s->buffer;
            std::ptrdiff_t got = host_read(s, out + done, want);
            if (got < 0) {
                s->failed = true;
                break;
            }
            if (got == 0) {
                s->at_eof = true;
                break;
            }
            s->buffer_pos += got;
            done += std::size_t(got);
            continue;
        }
        if (!fill(s)) break;
        std::size_t take = std::size_t(s->end - s->next);
        if (take > want) take = want;
        std::memcpy(out + done, s->next, take);
        s->next += take;
        done += take;
    }
    return done;
}

static bool put_raw(Stream* s, uint8_t b) {
    if (s->next == s->buffer + s->capacity && stream_flush(s) != 0) return false;
    s->writing = true;
    *s->next++ = b;
    return true;
}

// The control bytes that the program's own texts never hold: all but BEL,
// BS, TAB, LF and CR (questions, progress figures, line ends).
static bool terminal_control(uint8_t b) {
    return (b < 0x20 && b != '\a' && b != '\b' && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
}

std::size_t stream_write(Stream* s, const void* data, std::size_t n) {
    if (s->failed) return 0;
    // Standard output and error may share one file or terminal: what one
    // holds goes out before the other adds to it, so that the order stays.
    if (s == std_err && std_out && std_out->writing) stream_flush(std_out);
    if (s == std_out && std_err && std_err->writing) stream_flush(std_err);
    begin_writing(s);
    auto* in = static_cast<const uint8_t*>(data);
    if (!(s->flags & (STREAM_TEXT | STREAM_UTF8))) {
        std::size_t done = 0;
        while (done < n) {
            // A whole buffer's worth or more goes straight to the host, after
            // what is pending: one copy less on the hot path.
            if (n - done >= s->capacity) {
                if (s->next != s->buffer && stream_flush(s) != 0) return done;
                begin_writing(s);
                std::size_t taken = 0;
                if (!host_write_all(s, in + done, n - done, &taken)) {
                    write_failed(s);
                    return done + taken;
                }
                s->buffer_pos += int64_t(n - done);
                return n;
            }
            std::size_t room = std::size_t(s->buffer + s->capacity - s->next);
            if (room == 0) {
                if (stream_flush(s) != 0) return done;
                begin_writing(s);
                continue;
            }
            std::size_t take = n - done < room ? n - done : room;
            std::memcpy(s->next, in + done, take);
            s->next += take;
            s->writing = true;
            done += take;
        }
    } else {
        char seq[3];
        for (std::size_t i = 0; i < n; ++i) {
            uint8_t b = in[i];
            if ((s->flags & STREAM_TEXT) && b == '\n' && !put_raw(s, '\r')) return i;
            std::size_t marked =
                (s->flags & STREAM_UTF8) && b == UTF8_MARK ? marked_length(in + i, n - i) : 0;
            if (marked != 0) {
                for (std::size_t k = 1; k <= marked; ++k)
                    if (!put_raw(s, in[i + k])) return i;
                i += marked;
            } else if ((s->flags & STREAM_UTF8) && b >= 0x80) {
                int len = cp437_byte_to_utf8(b, seq);
                for (int k = 0; k < len; ++k)
                    if (!put_raw(s, uint8_t(seq[k]))) return i;
            } else if ((s->flags & (STREAM_UTF8 | STREAM_RAW_CONTROLS)) == STREAM_UTF8 &&
                       terminal_control(b)) {
                // Text from an archive (a name, a comment line) must not
                // drive the terminal: an escape sequence, a new title.
                if (!put_raw(s, '^') || !put_raw(s, uint8_t(b ^ 0x40))) return i;
            } else if (!put_raw(s, b)) {
                return i;
            }
        }
    }
    // The terminal shows every write at once: questions and progress figures
    // must be seen before the program waits or works. Elsewhere nobody
    // watches the bytes arrive: the report to a file, a pipe or the null
    // device goes out in whole buffers, flushed before every read of
    // standard input, before the other standard stream is written, before a
    // pause and at the end. Six writes a file were two thirds of the system
    // calls of extracting 20,000 small files into the null device.
    if ((s->flags & STREAM_TERMINAL) && stream_flush(s) != 0) return 0;
    return n;
}

int stream_putc(Stream* s, int c) {
    uint8_t b = uint8_t(c);
    return stream_write(s, &b, 1) == 1 ? b : -1;
}

int stream_puts(Stream* s, const char* text) {
    std::size_t n = std::strlen(text);
    return stream_write(s, text, n) == n ? 0 : -1;
}

int stream_printf(Stream* s, const char* format, ...) {
    char local[1024];
    va_list args;
    va_start(args, format);
    int n = format_text_v(local, sizeof local, format, args);
    va_end(args);
    if (n < 0) return -1;
    if (std::size_t(n) < sizeof local)
        return stream_write(s, local, std::size_t(n)) == std::size_t(n) ? n : -1;
    char* big = static_cast<char*>(std::malloc(std::size_t(n) + 1));
    if (!big) return -1;
    va_start(args, format);
    format_text_v(big, std::size_t(n) + 1, format, args);
    va_end(args);
    bool ok = stream_write(s, big, std::size_t(n)) == std::size_t(n);
    std::free(big);
    return ok ? n : -1;
}

[[gnu::cold]] int stream_seek(Stream* s, int64_t offset, int origin) {
    if (stream_flush(s) != 0) return -1;
    int64_t target;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        target = stream_tell(s) + offset;
    } else {
        // The size without moving the descriptor: the buffered bytes stay valid.
        int64_t size = descriptor_size(s->fd);
        if (size < 0) return -1;
        target = size + offset;
    }
    if (target < 0) return -1;
    // A seek inside the bytes already read costs no host call.
    int64_t start = s->buffer_pos;
    if (!s->writing && target >= start && target <= start + (s->end - s->buffer) &&
        s->end != s->buffer) {
        s->next = s->buffer + (target - start);
        s->at_eof = false;
        return 0;
    }
    if (descriptor_seek(s->fd, target, 0) < 0) return -1;
    s->buffer_pos = target;
    s->next = s->end = s->buffer;
    s->at_eof = false;
    return 0;
}

int64_t stream_tell(Stream* s) {
    return s->buffer_pos + (s->next - s->buffer);
}

int stream_close(Stream* s) {
    if (!s) return 0;
    int result = stream_flush(s);
    if (s->failed) result = -1;
    unlink_stream(s);
    if (!(s->flags & STREAM_NO_OWN) && descriptor_close(s->fd) != 0) result = -1;
    if (!(s->flags & STREAM_LENT_BUFFER)) far_free(s->buffer);
    delete s;
    return result;
}

[[gnu::cold]] std::size_t stream_unwrite(Stream* s, int64_t from, uint8_t* kept, std::size_t room) {
    int64_t at = from - s->buffer_pos;
    if (!s->writing || at < 0 || at > s->next - s->buffer) return 0;
    std::size_t n = std::size_t(s->next - s->buffer - at);
    if (n > room) return 0;
    std::memcpy(kept, s->buffer + at, n);
    s->next -= n;
    return n;
}

[[gnu::cold]] void stream_rewrite(Stream* s, const uint8_t* kept, std::size_t n) {
    // They were taken from this buffer, and nothing since has been added
    // that was not written out: they fit.
    begin_writing(s);
    std::memcpy(s->next, kept, n);
    s->next += n;
}

void stream_forget(Stream* s) {
    s->flags |= STREAM_NO_OWN;
    s->next = s->buffer;
    s->writing = false;
    stream_close(s);
}

[[gnu::cold]] static void close_streams(bool flush_standard) {
    Stream* s = open_streams;
    while (s) {
        Stream* next = s->next_open;
        if (s != std_in && s != std_out && s != std_err)
            stream_close(s);
        else if (flush_standard)
            stream_flush(s);
        s = next;
    }
}

void close_all_streams() {
    close_streams(true);
}

void close_file_streams() {
    close_streams(false);
}

[[gnu::cold]] void init_std_streams() {
    if (std_out) return;
    // A standard descriptor that the caller closed would be the number of
    // the next file opened, the archive itself: its bytes would answer the
    // questions and the report would overwrite it.
    fill_standard_descriptors();
    std_in = stream_adopt(0, STREAM_READ | STREAM_NO_OWN, "CON");
    std_out = stream_adopt(1, STREAM_WRITE | STREAM_UTF8 | STREAM_NO_OWN, "CON");
    std_err = stream_adopt(2, STREAM_WRITE | STREAM_UTF8 | STREAM_NO_OWN, "CON");

    // Standard output always counts as the terminal for the flush rule when it is one.
    stream_set_buffer(std_in, 4096);
}

[[gnu::cold]] void reopen_std_out(const char* device) {
    stream_flush(std_out);
    if (!redirect_standard_output(device)) return;
    std_out->flags &= ~unsigned(STREAM_DEVICE | STREAM_TERMINAL);
    if (descriptor_is_char_device(1))
        std_out->flags |= STREAM_DEVICE | (descriptor_is_terminal(1) ? STREAM_TERMINAL : 0u);
}
