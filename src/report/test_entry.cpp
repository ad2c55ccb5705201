// Placeholder: replaced by the module's implementation.
#include "report/test_entry.h"

#include <cstdlib>

int test_entry() { std::abort(); }
