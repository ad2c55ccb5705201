// What the language needs of a C++ runtime, for the stub that is linked
// statically against the C library alone: the program is built without
// exceptions and RTTI, and uses the standard library's templates only.
//
// Allocation failure and the containers' "cannot happen" errors end the run
// through the program's own fatal path, with its message and exit status:
// a user sees "Nicht genug Speicher" and status 8, never a silent abort.
#include <cstdlib>
#include <new>

#include "host/fatal_messages.h"
#include "host/run_end.h"

void* operator new(std::size_t size) {
    return far_alloc(size ? size : 1);
}
void* operator new[](std::size_t size) {
    return far_alloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace std {
// A length beyond max_size, or an array size that overflows: both are
// requests for more memory than there is.
[[noreturn]] void __throw_bad_alloc() {
    report_fatal(fatal::no_memory);
}
[[noreturn]] void __throw_bad_array_new_length() {
    report_fatal(fatal::no_memory);
}
[[noreturn]] void __throw_length_error(const char*) {
    report_fatal(fatal::no_memory);
}
// A broken invariant of the program itself (a null string, an index past
// the end): no reason to go on writing files.
[[noreturn]] void __throw_logic_error(const char*) {
    report_fatal(fatal::internal_error);
}
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
    report_fatal(fatal::internal_error);
}
}  // namespace std
