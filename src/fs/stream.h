#pragma once
// The program's own buffered stream over a host file descriptor: binary and
// text mode (LF written as CR LF; on reading CR dropped and Ctrl-Z ending the
// data), a caller-chosen buffer size, seek and tell. Streams to the terminal
// (standard output and error) turn code page 437 into UTF-8.
//
// Streams are opened by the file-system services (fs/file_services.h);
// this header is what the rest of the program reads and writes them with.
#include <cstddef>
#include <cstdint>

enum : unsigned {
    STREAM_READ = 1,
    STREAM_WRITE = 2,
    STREAM_TEXT = 4,     // LF <-> CR LF, Ctrl-Z ends the data on reading
    STREAM_UTF8 = 8,     // code page 437 written as UTF-8 (terminal output)
    STREAM_APPEND = 16,  // every write goes to the end of the file
    STREAM_DEVICE = 32,  // the descriptor is a character device
    STREAM_NO_OWN = 64,  // closing leaves the descriptor open (standard streams)
    // With STREAM_UTF8: control bytes pass as they are (ANSI comments asked
    // for); otherwise those the program never writes itself are shown as ^X.
    STREAM_RAW_CONTROLS = 128,
    // A terminal: what is written shows at once, write by write. Any other
    // output (a file, a pipe, the null device) goes out in whole buffers.
    STREAM_TERMINAL = 256,
    // The buffer is lent by the caller (stream_lend_buffer): never freed here.
    STREAM_LENT_BUFFER = 512,
    // Opened without following a link and found, or made, a regular file:
    // its times and modes may be set through the descriptor.
    STREAM_PLAIN_FILE = 1024,
    // Created by this open, exclusively: nothing was there before.
    STREAM_FRESH = 2048,
};

struct Stream {
    int fd = -1;
    unsigned flags = 0;
    uint8_t* buffer = nullptr;
    std::size_t capacity = 0;
    // Reading: the unread bytes are next..end. Writing: buffer..next is pending.
    uint8_t* next = nullptr;
    uint8_t* end = nullptr;
    bool writing = false;  // the buffer holds output not yet written
    bool at_eof = false;   // a read found the end of the data
    bool failed = false;   // a read or write failed (the error indicator)
    // A write that the host refused with an error, not one that a device
    // took only in part: a write error even on a device.
    bool write_error = false;
    int64_t buffer_pos = 0;   // file position of buffer[0]
    char dos_path[512] = {};  // for critical-error messages
    Stream* next_open = nullptr;
};

// Standard input, output and error; made by init_std_streams at start-up.
extern Stream* std_in;
extern Stream* std_out;
extern Stream* std_err;
void init_std_streams();

// Wraps an open descriptor (used by the file-system services).
Stream* stream_adopt(int fd, unsigned flags, const char* dos_path);
// The same for a descriptor just opened, of a kind the caller already knows:
// it stands at the start of the file, so neither needs asking.
Stream* stream_adopt_opened(int fd, unsigned flags, const char* dos_path, bool char_device);
// Flushes and closes; 0, or -1 when pending output could not be written.
int stream_close(Stream* s);
// Takes back into `kept` (`room` bytes; the stream's buffer size is always
// enough) what was written to `s` from position `from` on and is still
// pending, as the stream holds it, converted already: the count taken,
// 0 when some of it has gone out.
std::size_t stream_unwrite(Stream* s, int64_t from, uint8_t* kept, std::size_t room);
// Puts `n` bytes taken back where they were taken from, after what is
// pending, which must be no more than what stood before them.
void stream_rewrite(Stream* s, const uint8_t* kept, std::size_t n);
// Frees a stream whose descriptor is closed or handed on elsewhere: no
// byte is written.
void stream_forget(Stream* s);
// Closes every stream still open (the exit handler); standard streams are flushed.
void close_all_streams();
// Closes every stream still open but the standard ones.
void close_file_streams();

std::size_t stream_read(Stream* s, void* data, std::size_t n);         // short at the end
std::size_t stream_write(Stream* s, const void* data, std::size_t n);  // short on failure
int stream_getc(Stream* s);                    // 0..255, or -1 at the end of the data or on failure
int stream_putc(Stream* s, int c);             // c, or -1 on failure
int stream_puts(Stream* s, const char* text);  // 0, or -1 on failure
int stream_printf(Stream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int stream_flush(Stream* s);  // 0 / -1
// origin: 0 start, 1 current, 2 end. 0 / -1. Pending output is written first.
int stream_seek(Stream* s, int64_t offset, int origin);
int64_t stream_tell(Stream* s);
// A fully buffered stream of `size` bytes (at least 1).
void stream_set_buffer(Stream* s, std::size_t size);
// The same with the caller's `size` bytes at `buffer`, which must outlive
// the stream's use of them: one large buffer serves file after file
// without a fresh allocation (which the C library would map and unmap).
void stream_lend_buffer(Stream* s, uint8_t* buffer, std::size_t size);
inline bool stream_error(const Stream* s) {
    return s->failed;
}
inline bool stream_eof(const Stream* s) {
    return s->at_eof;
}

// Points standard output at a DOS device: "NUL" (the null device) or "CON"
// (the terminal; standard error where there is none).
void reopen_std_out(const char* device);
