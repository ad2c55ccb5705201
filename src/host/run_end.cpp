#include "host/run_end.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "host/fatal_messages.h"
#include "host/process.h"
#include "runtime/format.h"

// What holds before start-up hands down the program's own: no status was
// set, no stream is made, no break is polled.
namespace {
[[noreturn]] void exit_now(int status) {
    std::_Exit(status == 0 ? 2 : status);
}
void fatal_to_standard_error(int /*status*/, const char* text) {
    write_to_standard_error(text, std::strlen(text));
    write_to_standard_error("\n", 1);
    exit_now(2);
}
void no_break_poll() {}
}  // namespace

constinit RunEnd run_end{fatal_to_standard_error, exit_now, no_break_poll};

void report_fatal_at(const Fatal* which, ...) {
    char text[1024];
    va_list args;
    va_start(args, which);
    format_text_v(text, sizeof text, which->format, args);
    va_end(args);
    run_end.fatal(which->status, text);
    std::abort();  // a hook that returns is a fault of the program
}

void end_run(int status) {
    run_end.end(status);
    std::abort();
}

void* near_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) report_fatal(fatal::no_near_memory);
    return p;
}

void* far_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) report_fatal(fatal::no_memory);
    return p;
}

void near_free(void* p) {
    std::free(p);
}
void far_free(void* p) {
    std::free(p);
}
