#include "fs/stream.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "fs/critical.h"
#include "fs/host_calls.h"
#include "fs/late_close.h"
#include "host/descriptor.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "runtime/cp437.h"
#include "runtime/format.h"

// After a failed host call of `s`: whether to make it again, cut short by a
// signal or answered with retry as a critical error.
static bool again_for(Stream* s, bool is_write) {
    int error = host_error();
    return call_interrupted(error) || critical_retry(error, is_write, s->dos_path);
}

static std::ptrdiff_t host_read(Stream* s, void* data, std::size_t n) {
    if (s == std_in && std_out) stream_flush(std_out);
    for (;;) {
        poll_break();
        std::ptrdiff_t got = gate_read(s->fd, data, n);
        if (got >= 0) return got;
        if (!again_for(s, false)) return -1;
    }
}

// `taken`, when given, counts the bytes written, also of a failed write.
static bool host_write_all(Stream* s, const uint8_t* data, std::size_t n,
                           std::size_t* taken = nullptr) {
    while (n > 0) {
        poll_break();
        std::ptrdiff_t put = gate_write(s->fd, data, n);
        if (put > 0) {
            data += put;
            n -= std::size_t(put);
            if (taken) *taken += std::size_t(put);
            continue;
        }
        if (put < 0 && again_for(s, true)) continue;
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
        report_fatal(fatal::cannot_write);
    }
}

int stream_flush(Stream* s) {
    if (s && (s->flags & STREAM_UTF8)) settle_before_report();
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

int64_t stream_tell(Stream* s) {
    return s->buffer_pos + (s->next - s->buffer);
}

std::size_t stream_unwrite(Stream* s, int64_t from, uint8_t* kept, std::size_t room) {
    int64_t at = from - s->buffer_pos;
    if (!s->writing || at < 0 || at > s->next - s->buffer) return 0;
    std::size_t n = std::size_t(s->next - s->buffer - at);
    if (n > room) return 0;
    std::memcpy(kept, s->buffer + at, n);
    s->next -= n;
    return n;
}

void stream_rewrite(Stream* s, const uint8_t* kept, std::size_t n) {
    // They were taken from this buffer, and nothing since has been added
    // that was not written out: they fit.
    begin_writing(s);
    std::memcpy(s->next, kept, n);
    s->next += n;
}
