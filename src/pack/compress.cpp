// Placeholder: replaced by the module's implementation.
#include "pack/compress.h"

#include <cstdlib>

std::vector<uint8_t> compress(int, const uint8_t*, std::size_t) { return {}; }
