// Placeholder: replaced by the module's implementation.
#include "output/precheck.h"

#include <cstdlib>

int entry_supported() {
    std::abort();
}
