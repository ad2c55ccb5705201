// Placeholder: replaced by the module's implementation.
#include "output/output_writer.h"

#include <cstdlib>

int write_output(const void*, std::size_t) {
    std::abort();
}
