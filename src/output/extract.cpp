// Placeholder: replaced by the module's implementation.
#include "output/extract.h"

#include <cstdlib>

bool extract_entry() { std::abort(); }
