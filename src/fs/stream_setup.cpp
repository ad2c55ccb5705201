// Streams made, given their buffers, moved and closed, and the standard
// streams: what runs once a file or once a run. The reads and writes of
// data are in stream.cpp, built for speed; this file is built for size.
#include "fs/stream.h"

#include <cstring>

#include "host/descriptor.h"
#include "host/run_end.h"

Stream* std_in = nullptr;
Stream* std_out = nullptr;
Stream* std_err = nullptr;

static Stream* open_streams = nullptr;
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

static Stream* make_stream(int fd, unsigned flags, const char* dos_path, bool char_device,
                           int64_t position) {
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

Stream* stream_adopt(int fd, unsigned flags, const char* dos_path) {
    bool char_device = descriptor_is_char_device(fd);
    int64_t position = 0;
    if (!(flags & STREAM_APPEND)) {
        int64_t pos = descriptor_seek(fd, 0, 1);
        position = pos < 0 ? 0 : pos;
    }
    return make_stream(fd, flags, dos_path, char_device, position);
}

Stream* stream_adopt_opened(int fd, unsigned flags, const char* dos_path, bool char_device) {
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

void stream_set_buffer(Stream* s, std::size_t size) {
    if (size == 0) size = 1;
    drop_buffer(s);
    take_buffer(s, static_cast<uint8_t*>(far_alloc(size)), size);
}

void stream_lend_buffer(Stream* s, uint8_t* buffer, std::size_t size) {
    drop_buffer(s);
    take_buffer(s, buffer, size);
    s->flags |= STREAM_LENT_BUFFER;
}

// One host read, with the break poll, signals and critical errors handled.
int stream_seek(Stream* s, int64_t offset, int origin) {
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

void stream_forget(Stream* s) {
    s->flags |= STREAM_NO_OWN;
    s->next = s->buffer;
    s->writing = false;
    stream_close(s);
}

static void close_streams(bool flush_standard) {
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

void init_std_streams() {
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

void reopen_std_out(const char* device) {
    stream_flush(std_out);
    if (!redirect_standard_output(device)) return;
    std_out->flags &= ~unsigned(STREAM_DEVICE | STREAM_TERMINAL);
    if (descriptor_is_char_device(1))
        std_out->flags |= STREAM_DEVICE | (descriptor_is_terminal(1) ? STREAM_TERMINAL : 0u);
}
